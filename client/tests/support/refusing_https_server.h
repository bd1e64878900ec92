// An HTTPS server on 127.0.0.1 that refuses every request from its headers alone, as a web service does that
// rejects a token or a size before it reads the body. A request that asks to wait for the go-ahead ("Expect:
// 100-continue") gets the refusal's status before any body is sent, and a clean close. Any other request has its
// body cut off: the server resets the connection once the body has begun, with the rest unread. A client still
// sending when that happens fails on its next write and never reads the answer such a service sends before the
// reset; this server sends none, so that the client has that outcome every time.
//
// The general test server reads every body before it answers, so it cannot stand in for such a service.
#pragma once

#include "support/temp_dir.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quellix::test {

class RefusingHttpsServer {
public:
    explicit RefusingHttpsServer(int status);
    ~RefusingHttpsServer();
    RefusingHttpsServer(RefusingHttpsServer const&) = delete;
    RefusingHttpsServer& operator=(RefusingHttpsServer const&) = delete;

    /// "https://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string const& path) const;
    /// The certificate to trust.
    std::filesystem::path const& ca_file() const { return m_cert_file; }
    /// The head (request line and headers) of every request answered, in order.
    std::vector<std::string> request_heads() const;

private:
    void serve();
    void answer(int connection);

    int m_status;
    TempDir m_dir;
    std::filesystem::path m_cert_file;
    std::filesystem::path m_key_file;
    int m_listener { -1 };
    uint16_t m_port { 0 };
    void* m_context { nullptr };
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_mutex;
    std::vector<std::string> m_heads;
    std::thread m_thread;
};

}
