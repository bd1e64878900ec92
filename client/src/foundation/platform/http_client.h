// One HTTP or HTTPS request at a time, synchronous on the calling thread: the online services (sign-in, update feed,
// death-clip upload) each build on it, never on a socket of their own.
#pragma once

#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::platform {

struct HttpHeader {
    std::string name;
    std::string value;
};

/// What a request sends and how far it may go. Redirects are never followed (a 3xx answer is returned as it came),
/// only http and https are spoken, and an https peer's certificate is always verified.
struct HttpRequest {
    /// "GET" or "POST".
    std::string method { "GET" };
    std::string url;
    std::vector<HttpHeader> headers;
    /// Sent unchanged as the body of a POST.
    std::string body;
    /// For the whole request: connecting, sending and reading the answer.
    std::chrono::milliseconds timeout { 10'000 };
    /// The most of the answer's body that is kept; a server may announce or send any amount.
    std::size_t max_response_bytes { 1u << 20 };
    /// When set, the body is written to this file (created or truncated) instead of being kept in memory, and a
    /// body longer than `max_response_bytes` fails the request with `TooLarge` rather than being cut.
    std::filesystem::path output_file;
    /// The certificates to trust in place of the system's (then no other authority is trusted): for servers
    /// with a certificate of their own making, such as tests'.
    std::filesystem::path ca_file;
    /// Called as the body arrives with the bytes received so far and the announced length (0 when unknown);
    /// returning false cancels the request.
    std::function<bool(uint64_t received, uint64_t total)> progress;
    /// When set, receives the HTTP library's informational lines of this request (the connection, the authorities
    /// loaded for TLS), never its headers or bodies.
    std::function<void(std::string_view line)> info_trace;
};

struct HttpResponse {
    /// The HTTP status, 100 to 599.
    long status { 0 };
    /// The body, or its first `max_response_bytes` when `truncated`; empty when it went to a file.
    std::string body;
    /// The body was longer than the request allowed and what lies beyond was not read.
    bool truncated { false };
    /// Bytes of the body received (written to the file, or kept).
    uint64_t received_bytes { 0 };
};

enum class HttpErrorKind {
    /// The request itself is unusable: an address that is not http or https, or an unknown method.
    InvalidRequest,
    /// No connection: the name does not resolve, the connection is refused or reset.
    Unreachable,
    /// The peer's certificate or the TLS handshake failed.
    Tls,
    Timeout,
    /// A body bound for a file was longer than allowed.
    TooLarge,
    /// The progress callback asked to stop.
    Cancelled,
    /// Anything else on the way (a broken transfer, a file that cannot be written).
    Transfer,
};

struct HttpError {
    HttpErrorKind kind { HttpErrorKind::Transfer };
    /// A short description for logs and messages; never holds the request's headers or body.
    std::string message;
};

/// Sends the request and waits for the whole answer. Any status the server gives, 4xx and 5xx included, is a
/// response; only a request that got no complete answer is an error.
base::Result<HttpResponse, HttpError> http_request(HttpRequest const& request);

}
