// Sign-in service requests over the platform's HTTP client.
#include "identity/auth_requests.h"

#include "base/font_text.h"
#include "base/unicode.h"
#include "identity/identity_log_targets.h"
#include "platform/http_client.h"

#include <array>
#include <system_error>
#include <thread>
#include <utility>

namespace quellix::identity {

namespace {

struct ErrorText {
    std::string_view code;
    std::string_view text;
};

constexpr std::array<ErrorText, 11> ERROR_TEXTS { {
    { "name_taken", "That name is taken. Choose another." },
    { "not_invited", "This address has not been invited to the beta." },
    { "unreachable", "Could not reach the sign-in service. Check your connection." },
    { "rate_limited", "Too many attempts. Wait a minute and try again." },
    { "email_failed", "The code could not be sent. Try again." },
    { "invalid_code", "That code is wrong or has expired." },
    { "invalid_name", "Names are up to 20 letters, digits, spaces, _ . - and start with a letter or digit." },
    { "invalid_email", "That is not an email address." },
    { "invalid_claim", "That took too long. Press Esc and sign in again." },
    { "reserved_name", "That name is reserved. Choose another." },
    { "too_many_attempts", "Too many wrong codes. Press Esc and ask for a new one." },
} };

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_success_status(long status) { return status >= 200 && status <= 299; }

}

bool is_allowed_auth_address(std::string_view base_address)
{
    if (starts_with(base_address, "https://"))
        return true;
    constexpr std::string_view HTTP = "http://";
    if (!starts_with(base_address, HTTP))
        return false;
    // The authority ends at the path, query or fragment; a user part ("127.0.0.1:1@elsewhere") would name
    // another host, so none is taken.
    auto const rest = base_address.substr(HTTP.size());
    auto const authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos)
        return false;
    // The host, then nothing or a port.
    for (std::string_view const host : { "127.0.0.1", "[::1]" }) {
        if (starts_with(authority, host) && (authority.size() == host.size() || authority[host.size()] == ':'))
            return true;
    }
    return false;
}

bool is_usable_login_text(std::string_view text)
{
    if (text.empty() || text.size() > MAX_LOGIN_TEXT_BYTES || !base::is_valid_utf8(text))
        return false;
    // Direction controls are invisible and reorder what other players and the log show around the name.
    bool control = false;
    base::for_each_code_point(text, [&control](char32_t code_point) {
        control = control || code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)
            || base::is_bidi_control(code_point);
    });
    return !control;
}

std::optional<nlohmann::json> read_auth_reply(std::string_view body)
{
    // The service's reply is outside input: a body that is not valid JSON (or not text) is no value, never an
    // exception escaping. A reply is a small object; the cap bounds the parser's time and memory, deep nesting
    // included.
    if (body.size() > MAX_AUTH_REPLY_BYTES || !base::is_valid_utf8(body))
        return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

AuthAnswer post_auth_json(
    std::string_view base_address, std::string_view path, nlohmann::json const& body, AuthPostOptions const& options)
{
    std::string_view base = base_address;
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    if (!is_allowed_auth_address(base)) {
        IDENTITY_LOG.warn("the sign-in service's address must begin with https://, or with http:// for this machine "
                          "(127.0.0.1 or [::1]); nothing was sent");
        return base::Unexpected(std::string(INSECURE_ADDRESS_CODE));
    }

    platform::HttpRequest request;
    request.method = "POST";
    request.url = std::string(base) + std::string(path);
    request.headers = { { "Content-Type", "application/json" } };
    // Text the player typed may hold what JSON cannot carry; it is replaced rather than failing the request.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.timeout = options.timeout;
    request.max_response_bytes = MAX_AUTH_REPLY_BYTES;
    request.ca_file = options.ca_file;

    auto const answer = platform::http_request(request);
    if (!answer) {
        IDENTITY_LOG.warn("the sign-in service did not answer: {}", answer.error().message);
        return base::Unexpected(std::string("unreachable"));
    }
    auto const& response = *answer;
    std::optional<nlohmann::json> value;
    if (!response.truncated)
        value = read_auth_reply(response.body);
    // Only a success is an answer: a redirect is not followed, and whatever its body holds is not taken.
    if (is_success_status(response.status)) {
        if (!value)
            return base::Unexpected(std::string("bad_reply"));
        return std::move(*value);
    }
    if (value && value->is_object()) {
        auto const error = value->find("error");
        // The code is shown to the player: a service that sends megabytes of it gets its status shown instead.
        if (error != value->end() && error->is_string()
            && error->get_ref<std::string const&>().size() <= MAX_AUTH_ERROR_CODE_BYTES)
            return base::Unexpected(error->get<std::string>());
    }
    return base::Unexpected("http_" + std::to_string(response.status));
}

SharedAuthPoster make_auth_poster(std::string base_address, AuthPostOptions options)
{
    return std::make_shared<AuthPoster const>(
        [base = std::move(base_address), options = std::move(options)](
            std::string const& path, nlohmann::json const& body) { return post_auth_json(base, path, body, options); });
}

std::string sign_in_error_text(std::string_view code)
{
    for (auto const& entry : ERROR_TEXTS)
        if (entry.code == code)
            return std::string(entry.text);
    // The code is the service's own text: escapes, line breaks and direction overrides in it would be shown as
    // sent, so only its printable characters are.
    return "Sign-in failed (" + base::to_printable_ascii(code) + ").";
}

void request_code_thread(base::Sender<AuthReply> reply, std::string email, SharedAuthPoster poster)
{
    auto answer = (*poster)("/auth/request-code", nlohmann::json { { "email", email } });
    // When the flow no longer waits, the send fails and the message goes with this thread.
    if (answer)
        (void)reply.send(AuthReply { AuthReply::CodeSent { std::move(email) } });
    else
        (void)reply.send(AuthReply { AuthReply::Failed { std::move(answer).error() } });
}

void auth_request_thread(base::Sender<AuthReply> reply, std::string path, nlohmann::json body, SharedAuthPoster poster)
{
    auto answer = (*poster)(path, body);
    if (answer)
        (void)reply.send(AuthReply { AuthReply::Reply { std::move(answer).value() } });
    else
        (void)reply.send(AuthReply { AuthReply::Failed { std::move(answer).error() } });
}

void logout_thread(std::string token, SharedAuthPoster poster)
{
    (void)(*poster)("/auth/logout", nlohmann::json { { "token", std::move(token) } });
}

void spawn_detached(std::function<void()> body)
{
    try {
        std::thread([body = std::move(body)]() mutable {
            try {
                body();
            } catch (std::exception const& error) {
                IDENTITY_LOG.error("a sign-in request failed: {}", error.what());
            }
        }).detach();
    } catch (std::system_error const& error) {
        IDENTITY_LOG.warn("could not start a sign-in request: {}", error.what());
    }
}

}
