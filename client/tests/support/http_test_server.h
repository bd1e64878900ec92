// A web server on 127.0.0.1 for tests of the online services: HTTPS with a certificate the test makes for itself
// (handed to the client as the one authority it trusts, so verification stays on), or plain HTTP. Handlers are
// given per path; every request is recorded.
#pragma once

#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quellix::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body;
};

struct CannedReply {
    CannedReply(int status_ = 200, std::string body_ = {}, std::string content_type_ = "application/json",
        std::vector<std::pair<std::string, std::string>> headers_ = {}, int delay_ms_ = 0)
        : status(status_)
        , body(std::move(body_))
        , content_type(std::move(content_type_))
        , headers(std::move(headers_))
        , delay_ms(delay_ms_)
    {
    }

    int status;
    std::string body;
    std::string content_type;
    /// Extra headers, such as Location for a redirect.
    std::vector<std::pair<std::string, std::string>> headers;
    /// How long the server waits before answering (a stalled service).
    int delay_ms;
};

class HttpTestServer {
public:
    enum class Scheme { Https, Http };
    using Handler = std::function<CannedReply(RecordedRequest const&)>;

    /// Starts listening on an unused port of 127.0.0.1. An HTTPS server first makes its key and a self-signed
    /// certificate for 127.0.0.1 and "localhost" in a temporary folder.
    explicit HttpTestServer(Scheme scheme = Scheme::Https);
    ~HttpTestServer();
    HttpTestServer(HttpTestServer const&) = delete;
    HttpTestServer& operator=(HttpTestServer const&) = delete;

    /// Answers requests of any method to `path` with the handler; paths without a handler get 404.
    void on(std::string const& path, Handler handler);
    /// Answers with the replies in turn; the last one repeats.
    void on_sequence(std::string const& path, std::vector<CannedReply> replies);

    uint16_t port() const { return m_port; }
    /// "https://127.0.0.1:<port>" (or http), followed by `path`.
    std::string url(std::string const& path = "") const;
    /// The certificate to trust (empty for plain HTTP).
    std::filesystem::path const& ca_file() const { return m_cert_file; }

    std::vector<RecordedRequest> requests() const;

private:
    struct Impl;
    Scheme m_scheme;
    TempDir m_dir;
    std::filesystem::path m_cert_file;
    std::filesystem::path m_key_file;
    std::unique_ptr<Impl> m_impl;
    uint16_t m_port { 0 };
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_handlers;
    std::vector<RecordedRequest> m_requests;
};

/// Writes a fresh EC key and a self-signed certificate for 127.0.0.1 and "localhost" (valid from an hour ago for
/// a day) as PEM files.
void make_self_signed_certificate(std::filesystem::path const& cert_file, std::filesystem::path const& key_file);

}
