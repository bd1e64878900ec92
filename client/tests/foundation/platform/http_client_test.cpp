// HTTP requests against our own servers on 127.0.0.1: what is sent, what an answer may make us hold, and which
// failures are told apart.
#include "platform/http_client.h"

#include "support/http_test_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quellix::platform {
namespace {

using test::CannedReply;
using test::HttpTestServer;

// Points the request at the server's path and trusts the server's own authority file, so TLS
// checks pass against the test certificate; callers then change the method, headers, body or
// limits.
HttpRequest get_from(HttpTestServer const& server, std::string const& path)
{
    HttpRequest request;
    request.url = server.url(path);
    request.ca_file = server.ca_file();
    return request;
}

/// A port of 127.0.0.1 on which nothing listens.
uint16_t closed_port()
{
    // The address is zeroed, so port 0 asks the kernel for any free loopback port; getsockname
    // reads back the port it picked. The socket never listens and is closed before returning, so a
    // connection to that port is refused.
    int const fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(HttpClient, APostCarriesItsHeadersAndBodyUnchanged)
{
    HttpTestServer server;
    // The reply fields are status, body, content type, extra headers and a delay in milliseconds;
    // /stall below sets the delay to 1500.
    server.on("/upload", [](auto const&) { return CannedReply { 201, "stored", "text/plain", {}, 0 }; });
    HttpRequest request = get_from(server, "/upload");
    request.method = "POST";
    request.headers = { { "Authorization", "Bearer abc" }, { "Content-Type", "application/octet-stream" } };
    // The length 7 is passed explicitly because the bytes start with a NUL, where a C-string
    // constructor would stop and leave the body empty. The NUL and 0xFF bytes show the body
    // reaches the server byte for byte.
    request.body = std::string("\x00\x01\xFFtail", 7);

    auto const response = http_request(request);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->body, "stored");
    auto const seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].headers.at("Authorization"), "Bearer abc");
    EXPECT_EQ(seen[0].headers.at("Content-Type"), "application/octet-stream");
    EXPECT_EQ(seen[0].body, request.body);
}

TEST(HttpClient, ErrorStatusesAndRedirectsAreAnswersNotFollowed)
{
    HttpTestServer server;
    server.on("/moved", [&](auto const&) {
        return CannedReply { 302, "", "text/plain", { { "Location", server.url("/elsewhere") } }, 0 };
    });
    server.on("/busy", [](auto const&) { return CannedReply { 503, "<html>busy</html>", "text/html", {}, 0 }; });
    // /nothing-here has no handler, so the server's own 404 comes back. All three statuses arrive
    // as responses, not as errors.
    for (auto const& [path, status] : { std::pair { "/moved", 302L }, { "/busy", 503L }, { "/nothing-here", 404L } }) {
        SCOPED_TRACE(path);
        auto const response = http_request(get_from(server, path));
        ASSERT_TRUE(response.has_value()) << response.error().message;
        EXPECT_EQ(response->status, status);
    }
    // No request ever reached /elsewhere, so the 302's Location was not followed.
    for (auto const& request : server.requests())
        EXPECT_NE(request.path, "/elsewhere");
}

TEST(HttpClient, ABodyPastTheCapIsCutInMemoryAndRefusedForAFile)
{
    HttpTestServer server;
    std::string const big(100'000, 'x');
    server.on("/big", [&](auto const&) { return CannedReply { 200, big, "text/plain", {}, 0 }; });

    HttpRequest request = get_from(server, "/big");
    // A 100,000-byte body against a 1000-byte cap: in memory the first 1000 bytes are kept and the
    // response is marked truncated.
    request.max_response_bytes = 1000;
    auto const cut = http_request(request);
    ASSERT_TRUE(cut.has_value()) << cut.error().message;
    EXPECT_TRUE(cut->truncated);
    EXPECT_EQ(cut->body, big.substr(0, 1000));

    // A cap equal to the body's size, 100,000, is not exceeded, so the limit is inclusive.
    request.max_response_bytes = big.size();
    auto const whole = http_request(request);
    ASSERT_TRUE(whole.has_value());
    EXPECT_FALSE(whole->truncated);
    EXPECT_EQ(whole->body.size(), big.size());

    test::TempDir dir;
    request.output_file = dir.path() / "download";
    // With an output file, going past the cap is an error (TooLarge) rather than a cut-short file.
    request.max_response_bytes = 1000;
    auto const refused = http_request(request);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, HttpErrorKind::TooLarge);

    request.max_response_bytes = big.size();
    std::vector<uint64_t> progress;
    // Returning true lets the transfer go on. Only the received count is kept; its last value must
    // equal the full 100,000 bytes.
    request.progress = [&](uint64_t received, uint64_t) {
        progress.push_back(received);
        return true;
    };
    auto const saved = http_request(request);
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    // The data went to the file, so the in-memory body stays empty while received_bytes still
    // counts every byte.
    EXPECT_TRUE(saved->body.empty());
    EXPECT_EQ(saved->received_bytes, big.size());
    EXPECT_EQ(test::read_text_file(request.output_file), big);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), big.size());
}

TEST(HttpClient, FailuresWithoutAnAnswerAreToldApart)
{
    HttpTestServer server;
    server.on("/stall", [](auto const&) { return CannedReply { 200, "late", "text/plain", {}, 1500 }; });
    server.on("/ok", [](auto const&) { return CannedReply { 200, "fine", "text/plain", {}, 0 }; });

    struct Case {
        char const* what;
        HttpRequest request;
        HttpErrorKind kind;
    };
    HttpRequest stalled = get_from(server, "/stall");
    // The server waits 1500 ms before answering, five times this 300 ms timeout.
    stalled.timeout = std::chrono::milliseconds(300);
    HttpRequest untrusted = get_from(server, "/ok");
    // With no authority file, nothing vouches for the test server's certificate, so the handshake
    // fails as Tls.
    untrusted.ca_file.clear();
    HttpRequest refused;
    // https to a port nothing listens on gives Unreachable, not Timeout.
    refused.url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/";
    HttpRequest other_scheme;
    other_scheme.url = "ftp://127.0.0.1/file";
    HttpRequest file_scheme;
    file_scheme.url = "file:///etc/passwd";
    HttpRequest split_header = get_from(server, "/ok");
    // The CR LF would start a second header line, Injected: yes. It must be refused before
    // anything is sent.
    split_header.headers = { { "X-Note", "a\r\nInjected: yes" } };
    HttpRequest cancelled = get_from(server, "/ok");
    // A progress callback that returns false ends the transfer as Cancelled.
    cancelled.progress = [](uint64_t, uint64_t) { return false; };

    Case const cases[] = {
        { "an answer later than the timeout", stalled, HttpErrorKind::Timeout },
        { "a certificate nobody vouches for", untrusted, HttpErrorKind::Tls },
        { "a closed port", refused, HttpErrorKind::Unreachable },
        { "another scheme", other_scheme, HttpErrorKind::InvalidRequest },
        { "a local file", file_scheme, HttpErrorKind::InvalidRequest },
        { "a line break in a header", split_header, HttpErrorKind::InvalidRequest },
        { "a progress callback that stops", cancelled, HttpErrorKind::Cancelled },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const result = http_request(c.request);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
    }
}

// Collects the TLS library's info lines through keep_info_line. The mutex guards both the
// appending and the reading in the authority test.
std::mutex g_info_mutex;
std::vector<std::string> g_info_lines;

void keep_info_line(std::string_view line)
{
    std::lock_guard lock(g_info_mutex);
    g_info_lines.emplace_back(line);
}

TEST(HttpClient, AnAuthorityFileIsTheOnlyAuthorityTrusted)
{
    HttpTestServer server;
    server.on("/ok", [](auto const&) { return CannedReply { 200, "fine", "text/plain", {}, 0 }; });
    // Cleared first so only this request's lines are counted.
    g_info_lines.clear();
    auto request = get_from(server, "/ok");
    request.info_trace = keep_info_line;
    auto const response = http_request(request);
    ASSERT_TRUE(response.has_value()) << response.error().message;

    // The TLS library names the file and the folder of authorities it loads: the test's file, and no folder of
    // the system's authorities beside it, which would let any of them vouch for the server.
    std::lock_guard lock(g_info_mutex);
    // Of all the info lines, only the ones naming the authority file and folder are kept. Exactly
    // two are expected, file then folder, and the folder must be none.
    std::vector<std::string> authority_lines;
    for (auto const& line : g_info_lines) {
        if (line.find("CAfile:") != std::string::npos || line.find("CApath:") != std::string::npos)
            authority_lines.push_back(line);
    }
    ASSERT_EQ(authority_lines.size(), 2u);
    EXPECT_NE(authority_lines[0].find("CAfile: " + server.ca_file().string()), std::string::npos) << authority_lines[0];
    EXPECT_NE(authority_lines[1].find("CApath: none"), std::string::npos) << authority_lines[1];
}

TEST(HttpClient, PlainHttpToALoopbackServer)
{
    // A plain-HTTP server. The request sets no authority file and still succeeds, since no TLS
    // takes place.
    HttpTestServer server(HttpTestServer::Scheme::Http);
    server.on("/feed", [](auto const&) { return CannedReply { 200, "feed", "text/plain", {}, 0 }; });
    HttpRequest request;
    request.url = server.url("/feed");
    auto const response = http_request(request);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->body, "feed");
}

}
}
