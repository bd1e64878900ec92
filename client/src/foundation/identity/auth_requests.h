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
    /// The one certificate authority the service's certificate must come from, in place of the system's: for a
    /// service with a certificate of its own making (a test's, a local one).
    std::filesystem::path ca_file;
};

/// The most of a reply's body that is read: a reply is a small object, and a longer body (read no further)
/// counts as unreadable, so that parsing costs little whatever the service sends.
inline constexpr std::size_t MAX_AUTH_REPLY_BYTES = 8u << 10;
/// The longest claim the flow takes from a reply; it is only sent back, so a longer one counts as missing.
inline constexpr std::size_t MAX_AUTH_TEXT_BYTES = 1024;
/// The longest error code taken from a failure reply; a longer one counts as no usable code ("http_<status>").
inline constexpr std::size_t MAX_AUTH_ERROR_CODE_BYTES = 64;
/// The pilot name and the token become the zone login's user name and password, fields of 32 bytes each.
inline constexpr std::size_t MAX_LOGIN_TEXT_BYTES = 32;

/// The error code of a request that was not sent because the service's address is neither https nor this machine's.
inline constexpr std::string_view INSECURE_ADDRESS_CODE = "insecure_address";

/// Whether requests may go to `base_address`: an https address, or an http address whose host is the loopback
/// address written out (127.0.0.1 or [::1]). Plain http to any other host is refused, since the e-mail address, the
/// code and the token would cross the network in clear; over the loopback interface they never leave this machine,
/// which is how a sign-in service run locally for development, without a certificate, is reached. A host name, even
/// "localhost", is refused: the resolver could answer with another machine.
bool is_allowed_auth_address(std::string_view base_address);

/// Whether a pilot name or token of a reply can be saved and used for the zone login: 1 to MAX_LOGIN_TEXT_BYTES
/// bytes of UTF-8 without control characters (C0, DEL, C1; NUL among them), which would cut the login's field
/// short or break the saved sign-in, and without direction controls (base::is_bidi_control).
bool is_usable_login_text(std::string_view text);

/// One POST of `body` (as compact JSON) to the base address, with every trailing "/" removed, followed by
/// `path`. Synchronous, on the calling thread. Only a 2xx answer gives a value; an address refused by
/// is_allowed_auth_address gives INSECURE_ADDRESS_CODE without a request.
AuthAnswer post_auth_json(
    std::string_view base_address, std::string_view path, nlohmann::json const& body, AuthPostOptions const& options);

/// The poster of the service at `base_address`.
SharedAuthPoster make_auth_poster(std::string base_address, AuthPostOptions options = {});

/// The reply body as a JSON value; none when it is not JSON or longer than MAX_AUTH_REPLY_BYTES.
std::optional<nlohmann::json> read_auth_reply(std::string_view body);

/// The text the player sees for an error code; a code without a text of its own is shown with its printable ASCII
/// characters only (base::to_printable_ascii).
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
