// The client of the sign-in service: one HTTPS POST of a JSON object per request, on a short-lived thread of its
// own, answering the reply's JSON value or an error code; and the texts the player sees for those codes.
#pragma once

#include "base/channel.h"
#include "base/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quellix::identity {

/// A reply's JSON value, or an error code: "unreachable", "bad_reply", "http_<status>", or the code the service
/// put into the member "error" of a failure reply.
using AuthAnswer = base::Result<nlohmann::json, std::string>;

/// Posts one JSON body to a path of the sign-in service and waits for the answer. Shared (by reference count)
/// between the flow and its request threads; it holds nothing that changes.
using AuthPoster = std::function<AuthAnswer(std::string const& path, nlohmann::json const& body)>;
using SharedAuthPoster = std::shared_ptr<AuthPoster const>;

struct AuthPostOptions {
    /// For the whole request.
    std::chrono::milliseconds timeout { 15'000 };
    /// The service's certificate authority instead of the system's: for tests with their own service.
    std::filesystem::path ca_file;
};

/// The most of a reply's body that is read; a longer body counts as unreadable.
inline constexpr std::size_t MAX_AUTH_REPLY_BYTES = 10u << 20;
/// The longest text the flow takes from a reply (a token, a pilot name, a claim): each is saved, sent to the zone
/// or shown every frame, so a longer one counts as missing.
inline constexpr std::size_t MAX_AUTH_TEXT_BYTES = 1024;
/// The longest error code taken from a failure reply; a longer one counts as no usable code ("http_<status>").
inline constexpr std::size_t MAX_AUTH_ERROR_CODE_BYTES = 64;

/// One POST of `body` (as compact JSON) to the base address, with every trailing "/" removed, followed by
/// `path`. Synchronous, on the calling thread.
AuthAnswer post_auth_json(
    std::string_view base_address, std::string_view path, nlohmann::json const& body, AuthPostOptions const& options);

/// The poster of the service at `base_address`.
SharedAuthPoster make_auth_poster(std::string base_address, AuthPostOptions options = {});

/// The reply body as a JSON value; none when it is not JSON.
std::optional<nlohmann::json> read_auth_reply(std::string_view body);

/// The text the player sees for an error code.
std::string sign_in_error_text(std::string_view code);

/// The one message a request thread sends back.
struct AuthReply {
    struct CodeSent {
        std::string email;
    };
    struct Reply {
        nlohmann::json value;
    };
    struct Failed {
        std::string code;
    };
    std::variant<CodeSent, Reply, Failed> value;
};

/// Body of the code request's thread: asks the service to mail a code to `email`.
void request_code_thread(base::Sender<AuthReply> reply, std::string email, SharedAuthPoster poster);
/// Body of the verify and name requests' threads.
void auth_request_thread(base::Sender<AuthReply> reply, std::string path, nlohmann::json body, SharedAuthPoster poster);
/// Body of the log-out thread: gives the token up and drops whatever the service answers.
void logout_thread(std::string token, SharedAuthPoster poster);

/// Runs `body` on a new detached thread. When the system refuses a thread, `body` is dropped unrun, so that a
/// reply sender it holds goes with it and the waiting flow sees its channel close.
void spawn_detached(std::function<void()> body);

}
