// The test web server on cpp-httplib, and its certificate made with OpenSSL.
#include "support/http_test_server.h"

#include <httplib.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace quellix::test {

namespace {

template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslDeleter<X509_EXTENSION, X509_EXTENSION_free>>;

void require(bool ok, char const* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

void add_extension(X509* cert, int nid, char const* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    require(extension != nullptr, "extension");
    require(X509_add_ext(cert, extension.get(), -1) == 1, "add extension");
}

void write_pem(std::filesystem::path const& path, auto write)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr, "open PEM file");
    bool const written = write(file) == 1;
    std::fclose(file);
    require(written, "write PEM file");
}

void apply_headers(httplib::Response& response, CannedReply const& reply)
{
    for (auto const& [name, value] : reply.headers)
        response.set_header(name, value);
    response.status = reply.status;
    response.set_content(reply.body, reply.content_type.c_str());
}

}

void make_self_signed_certificate(std::filesystem::path const& cert_file, std::filesystem::path const& key_file)
{
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    CertPtr cert(X509_new());
    require(cert != nullptr, "certificate");
    require(X509_set_version(cert.get(), 2) == 1, "version");
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    require(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>("127.0.0.1"), -1, -1, 0);
    require(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
    // Its own authority, so that a client given this file as its CA verifies the server's chain and its name.
    add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(cert.get(), NID_subject_key_identifier, "hash");
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");
    write_pem(cert_file, [&](std::FILE* file) { return PEM_write_X509(file, cert.get()); });
    write_pem(key_file,
        [&](std::FILE* file) { return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
}

struct HttpTestServer::Impl {
    std::unique_ptr<httplib::Server> server;
};

HttpTestServer::HttpTestServer(Scheme scheme)
    : m_scheme(scheme)
    , m_impl(std::make_unique<Impl>())
{
    if (scheme == Scheme::Https) {
        m_cert_file = m_dir.path() / "cert.pem";
        m_key_file = m_dir.path() / "key.pem";
        make_self_signed_certificate(m_cert_file, m_key_file);
        m_impl->server = std::make_unique<httplib::SSLServer>(m_cert_file.c_str(), m_key_file.c_str());
    } else {
        m_impl->server = std::make_unique<httplib::Server>();
    }
    auto& server = *m_impl->server;
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    auto handle = [this](httplib::Request const& request, httplib::Response& response) {
        RecordedRequest recorded { request.method, request.path, {}, request.body };
        for (auto const& [name, value] : request.headers)
            recorded.headers[name] = value;
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(recorded);
            auto const found = m_handlers.find(request.path);
            if (found != m_handlers.end())
                handler = found->second;
        }
        if (!handler) {
            response.status = 404;
            return;
        }
        CannedReply const reply = handler(recorded);
        if (reply.delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
        apply_headers(response, reply);
    };
    server.Get(".*", handle);
    server.Post(".*", handle);
    server.Put(".*", handle);
    int const port = server.bind_to_any_port("127.0.0.1");
    require(port > 0, "bind");
    m_port = static_cast<uint16_t>(port);
    m_thread = std::thread([&server] { server.listen_after_bind(); });
    // cpp-httplib 0.11 has no wait for readiness: the socket already listens, so connections queue until then.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpTestServer::~HttpTestServer()
{
    m_impl->server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void HttpTestServer::on(std::string const& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handlers[path] = std::move(handler);
}

void HttpTestServer::on_sequence(std::string const& path, std::vector<CannedReply> replies)
{
    auto shared = std::make_shared<std::pair<std::mutex, std::vector<CannedReply>>>();
    shared->second = std::move(replies);
    auto next = std::make_shared<std::size_t>(0);
    on(path, [shared, next](RecordedRequest const&) {
        std::lock_guard lock(shared->first);
        auto const& list = shared->second;
        if (list.empty())
            return CannedReply { 404, "", "text/plain", {}, 0 };
        std::size_t const index = *next < list.size() ? *next : list.size() - 1;
        ++*next;
        return list[index];
    });
}

std::string HttpTestServer::url(std::string const& path) const
{
    return std::string(m_scheme == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<RecordedRequest> HttpTestServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

}
