// The upload of an encoded death clip to the address the zone named, with the zone's bearer token: one detached
// thread per clip, up to three attempts with pauses between them, and the clip forgotten afterwards whatever
// happened. Nothing is stored on disk and nobody waits for an upload.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::death_clip {

/// An encoded clip with where it goes. The token is a secret: it is sent only in the Authorization header of
/// an https request and never logged.
struct ClipUpload {
    std::vector<uint8_t> bytes;
    std::string address;
    std::string token;
    bool operator==(ClipUpload const&) const = default;
};

/// The pauses between attempts; one attempt more than there are pauses.
inline constexpr std::chrono::milliseconds CLIP_RETRY_PAUSES[] = { std::chrono::seconds(2), std::chrono::seconds(6) };
/// Each attempt's deadline, connecting included.
inline constexpr std::chrono::milliseconds CLIP_UPLOAD_TIMEOUT = std::chrono::seconds(10);
/// The upload thread's name (the OS keeps a shortened one).
inline constexpr std::string_view CLIP_UPLOAD_THREAD_NAME = "death-clip-upload";

enum class UploadOutcome : uint8_t {
    /// A 2xx answer.
    Delivered,
    /// A 4xx answer: the clip is not wanted, and trying again would not change that.
    Refused,
    /// Every attempt failed (a transport error, a timeout, a 5xx, or an answer that did not take the clip).
    GaveUp,
    /// The address is not one the token may be sent to; nothing was sent.
    Insecure,
};

/// How uploads are made: the defaults are the program's; tests shorten the waits and trust their own server.
struct ClipUploadOptions {
    std::vector<std::chrono::milliseconds> retry_pauses { std::begin(CLIP_RETRY_PAUSES), std::end(CLIP_RETRY_PAUSES) };
    std::chrono::milliseconds timeout { CLIP_UPLOAD_TIMEOUT };
    /// Waits between attempts; empty sleeps the thread.
    std::function<void(std::chrono::milliseconds)> pause;
    /// Certificates to trust instead of the system's (a test server's own).
    std::filesystem::path ca_file;
    /// For tests only: a plain http address is accepted when it names the loopback host. Every other plain
    /// http address is refused, so the token never crosses a network readable.
    bool allow_loopback_http { false };
    /// For tests only: called on the upload thread with the outcome when the upload ends.
    std::function<void(UploadOutcome)> on_finished;
};

/// The attempts, on the calling thread, sleeping between them. Logs a refusal, giving up and an insecure address
/// at warn level under "quellix::death_clip::upload::native"; a success logs nothing.
UploadOutcome upload_death_clip(ClipUpload const& upload, ClipUploadOptions const& options);

/// Starts the upload on a detached thread of its own, which owns the clip, and returns at once. When no thread
/// can be started the clip is dropped with a warning.
void start_clip_upload(ClipUpload upload, ClipUploadOptions options = {});

/// Whether `address` may receive the bearer token: https, or with `allow_loopback_http` plain http to
/// 127.0.0.1, localhost or [::1] (with no user part, which could make another host the one connected to).
bool token_may_go_to(std::string_view address, bool allow_loopback_http);

}
