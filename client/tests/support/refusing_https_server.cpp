// The refusing server on a plain socket with OpenSSL, one connection at a time on its own thread.
#include "support/refusing_https_server.h"

#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace quellix::test {

namespace {

/// What the server reads of a body before it cuts it off: the client is then surely in the middle of it.
constexpr std::size_t BODY_BYTES_READ = 16 * 1024;
/// The receive buffer of the server's connections: small, so that the client cannot hand its whole body to the
/// system before the reset and is still writing when it comes.
constexpr int RECEIVE_BUFFER_BYTES = 4096;
constexpr std::size_t MAX_HEAD_BYTES = 64 * 1024;

SSL_CTX* context_of(void* context) { return static_cast<SSL_CTX*>(context); }

bool asks_to_wait(std::string head)
{
    std::transform(
        head.begin(), head.end(), head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return head.find("\r\nexpect: 100-continue") != std::string::npos;
}

}

RefusingHttpsServer::RefusingHttpsServer(int status)
    : m_status(status)
{
    m_cert_file = m_dir.path() / "cert.pem";
    m_key_file = m_dir.path() / "key.pem";
    make_self_signed_certificate(m_cert_file, m_key_file);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr || SSL_CTX_use_certificate_file(context, m_cert_file.c_str(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_use_PrivateKey_file(context, m_key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        throw std::runtime_error("refusing server: no TLS context");
    }
    m_context = context;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set on the listener, the buffer size holds for the connections it accepts from their first byte.
    ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &RECEIVE_BUFFER_BYTES, sizeof RECEIVE_BUFFER_BYTES);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 8) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listener);
        SSL_CTX_free(context);
        throw std::runtime_error("refusing server: no socket");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

RefusingHttpsServer::~RefusingHttpsServer()
{
    m_stop.store(true);
    m_thread.join();
    ::close(m_listener);
    SSL_CTX_free(context_of(m_context));
}

std::string RefusingHttpsServer::url(std::string const& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> RefusingHttpsServer::request_heads() const
{
    std::lock_guard lock(m_mutex);
    return m_heads;
}

void RefusingHttpsServer::serve()
{
    while (!m_stop.load()) {
        pollfd waiting { m_listener, POLLIN, 0 };
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        int const connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            answer(connection);
    }
}

void RefusingHttpsServer::answer(int connection)
{
    // A client that stops answering cannot hold the test.
    timeval const timeout { 5, 0 };
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(context_of(m_context));
    SSL_set_fd(ssl, connection);
    std::string received;
    std::size_t head_end = std::string::npos;
    if (SSL_accept(ssl) == 1) {
        char buffer[4096];
        while ((head_end = received.find("\r\n\r\n")) == std::string::npos && received.size() < MAX_HEAD_BYTES) {
            int const got = SSL_read(ssl, buffer, sizeof buffer);
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
    }
    if (head_end != std::string::npos) {
        std::string const head = received.substr(0, head_end);
        {
            std::lock_guard lock(m_mutex);
            m_heads.push_back(head);
        }
        if (asks_to_wait(head)) {
            std::string const refusal
                = "HTTP/1.1 " + std::to_string(m_status) + " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            SSL_write(ssl, refusal.data(), static_cast<int>(refusal.size()));
            SSL_shutdown(ssl);
        } else {
            std::size_t body = received.size() - (head_end + 4);
            char buffer[4096];
            while (body < BODY_BYTES_READ) {
                int const got = SSL_read(ssl, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                body += static_cast<std::size_t>(got);
            }
            // Closed at once, with the rest of the body unread: the system resets the connection.
            linger const reset { 1, 0 };
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
    }
    SSL_free(ssl);
    ::close(connection);
}

}
