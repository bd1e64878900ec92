// The death clip's upload: POST through the shared HTTP client, the attempts and their pauses, and the thread each
// clip gets.
#include "death_clip/upload.h"

#include "base/neutralise.h"
#include "base/thread.h"
#include "death_clip/death_clip_log_targets.h"
#include "platform/http_client.h"

#include <fmt/format.h>
#include <optional>
#include <thread>

namespace quellix::death_clip {

namespace {

constexpr std::string_view HTTPS_PREFIX = "https://";
constexpr std::string_view HTTP_PREFIX = "http://";

bool is_success(long status) { return status >= 200 && status < 300; }
bool is_refusal(long status) { return status >= 400 && status < 500; }

// The host part of a plain http address, when it is plain enough to be read the same way by us and by the HTTP
// client: letters, digits, dots, colons and brackets only, so no user part, escapes or odd separators.
std::optional<std::string_view> plain_host(std::string_view rest)
{
    std::size_t const end = rest.find_first_of("/?#");
    std::string_view const authority = rest.substr(0, end);
    for (char c : authority) {
        bool const plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == ':' || c == '[' || c == ']';
        if (!plain)
            return std::nullopt;
    }
    if (authority.starts_with('[')) {
        std::size_t const close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        std::string_view const after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':'))
            return std::nullopt;
        return authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

platform::HttpRequest request_of(ClipUpload const& upload, ClipUploadOptions const& options)
{
    platform::HttpRequest request;
    request.method = "POST";
    request.url = upload.address;
    // The viewer may refuse the clip from its headers alone (a token it does not know, a clip too large) and
    // close the connection before reading the body: asked to wait for its go-ahead first, the client then gets
    // that refusal as an answer instead of a broken upload it would try again.
    request.headers = { { "Authorization", fmt::format("Bearer {}", upload.token) },
        { "Content-Type", "application/octet-stream" }, { "Expect", "100-continue" } };
    request.body.assign(upload.bytes.begin(), upload.bytes.end());
    request.timeout = options.timeout;
    request.ca_file = options.ca_file;
    // Nobody reads the answer's body: a little of it is enough.
    request.max_response_bytes = 4096;
    return request;
}

void wait(ClipUploadOptions const& options, std::chrono::milliseconds pause)
{
    if (options.pause)
        options.pause(pause);
    else
        std::this_thread::sleep_for(pause);
}

UploadOutcome attempt_all(ClipUpload const& upload, ClipUploadOptions const& options)
{
    if (!token_may_go_to(upload.address, options.allow_loopback_http)) {
        // The address came from the zone; the token must not cross a network readable.
        UPLOAD_LOG.warn("death clip: the upload address is not https; dropping the clip");
        return UploadOutcome::Insecure;
    }
    auto const request = request_of(upload, options);
    std::string last_error;
    std::size_t const attempts = options.retry_pauses.size() + 1;
    for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            wait(options, options.retry_pauses[attempt - 1]);
        auto const answer = platform::http_request(request);
        if (!answer) {
            last_error = answer.error().message;
            continue;
        }
        long const status = answer.value().status;
        if (is_success(status))
            return UploadOutcome::Delivered;
        if (is_refusal(status)) {
            UPLOAD_LOG.warn("death clip: the replay viewer refused the upload ({})", status);
            return UploadOutcome::Refused;
        }
        // A 5xx, or an answer that is neither a success nor a refusal: a redirect is not followed, so the clip
        // did not arrive.
        last_error = fmt::format("the replay viewer answered {}", status);
    }
    UPLOAD_LOG.warn("death clip: upload failed, dropping it: {}", base::Neutralised { last_error });
    return UploadOutcome::GaveUp;
}

}

bool token_may_go_to(std::string_view address, bool allow_loopback_http)
{
    if (address.starts_with(HTTPS_PREFIX))
        return address.size() > HTTPS_PREFIX.size();
    if (!allow_loopback_http || !address.starts_with(HTTP_PREFIX))
        return false;
    auto const host = plain_host(address.substr(HTTP_PREFIX.size()));
    return host && (*host == "127.0.0.1" || *host == "localhost" || *host == "[::1]");
}

UploadOutcome upload_death_clip(ClipUpload const& upload, ClipUploadOptions const& options)
{
    auto const outcome = attempt_all(upload, options);
    if (options.on_finished)
        options.on_finished(outcome);
    return outcome;
}

void start_clip_upload(ClipUpload upload, ClipUploadOptions options)
{
    auto thread = base::Thread::spawn(std::string(CLIP_UPLOAD_THREAD_NAME),
        [upload = std::move(upload), options = std::move(options)] { (void)upload_death_clip(upload, options); });
    if (!thread) {
        UPLOAD_LOG.warn("death clip: could not start the upload thread: {}", base::to_string(thread.error()));
        return;
    }
    // Nobody waits for an upload: the program may end while one runs, and the clip is then lost.
    thread.value().detach();
}

}
