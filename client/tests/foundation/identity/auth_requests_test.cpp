// The sign-in service's requests against our own HTTPS service on 127.0.0.1: addresses, bodies, and how replies
// and failures become a JSON value or an error code.
#include "identity/auth_requests.h"
#include "identity/email_sign_in.h"

#include "support/env_guard.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <thread>

namespace quellix::identity {
namespace {

using nlohmann::json;
using test::CannedReply;
using test::HttpTestServer;

// Each path of the HTTPS test server returns one canned status and body; post_auth_json must turn
// a 200 JSON body into a value and everything else into a short error code.
TEST(AuthRequests, RepliesBecomeValuesOrErrorCodes)
{
    HttpTestServer service;
    service.on("/auth/verify", [](auto const&) { return CannedReply { 200, R"({"token":"t","displayName":"P"})" }; });
    service.on("/auth/wrong", [](auto const&) { return CannedReply { 401, R"({"error":"invalid_code"})" }; });
    service.on("/auth/busy", [](auto const&) { return CannedReply { 503, "<html>busy</html>", "text/html" }; });
    // A 200 with no body is not JSON, so it is bad_reply rather than an empty value.
    service.on("/auth/empty", [](auto const&) { return CannedReply { 200, "" }; });
    // The error field is a number, so no code is taken from it and the status stands: http_400.
    service.on("/auth/not-a-string", [](auto const&) { return CannedReply { 400, R"({"error":7})" }; });
    service.on("/auth/moved", [](auto const&) { return CannedReply { 302, "" }; });
    service.on("/auth/moved-with-token", [](auto const&) {
        return CannedReply { 302, R"({"token":"t","displayName":"P"})", "application/json", { { "Location", "/x" } } };
    });
    service.on("/auth/not-modified", [](auto const&) { return CannedReply { 304, "" }; });
    // A valid value, nested deep, just past the cap: not parsed at all.
    std::size_t const depth = MAX_AUTH_REPLY_BYTES / 2 + 1;
    // Two brackets per level make 2 × (MAX_AUTH_REPLY_BYTES / 2 + 1) bytes, one or two past the
    // cap however the halving rounds, so the size alone decides.
    std::string const nested = std::string(depth, '[') + std::string(depth, ']');
    service.on("/auth/nested", [&](auto const&) { return CannedReply { 200, nested }; });
    service.on("/auth/long-code", [](auto const&) {
        // One byte past MAX_AUTH_ERROR_CODE_BYTES, so the reply's code is dropped and the status
        // gives http_429.
        return CannedReply { 429, "{\"error\":\"" + std::string(MAX_AUTH_ERROR_CODE_BYTES + 1, 'e') + "\"}" };
    });
    // A well-formed JSON string of MAX_AUTH_REPLY_BYTES + 2 bytes, counting its quotes.
    std::string const huge = "\"" + std::string(MAX_AUTH_REPLY_BYTES, 'x') + "\"";
    service.on("/auth/huge", [&](auto const&) { return CannedReply { 200, huge }; });

    struct Case {
        char const* path;
        // Set when a value is expected; otherwise code holds the expected error.
        std::optional<json> value;
        std::string code;
    };
    Case const cases[] = {
        { "/auth/verify", json { { "token", "t" }, { "displayName", "P" } }, "" },
        { "/auth/wrong", std::nullopt, "invalid_code" },
        { "/auth/busy", std::nullopt, "http_503" },
        { "/auth/empty", std::nullopt, "bad_reply" },
        { "/auth/not-a-string", std::nullopt, "http_400" },
        // Only a success is an answer: a redirect is not followed, and a token in its body signs nobody in.
        { "/auth/moved", std::nullopt, "http_302" },
        { "/auth/moved-with-token", std::nullopt, "http_302" },
        { "/auth/not-modified", std::nullopt, "http_304" },
        { "/auth/nested", std::nullopt, "bad_reply" },
        { "/auth/huge", std::nullopt, "bad_reply" },
        // An error code too long to show is no usable code.
        { "/auth/long-code", std::nullopt, "http_429" },
    };
    AuthPostOptions options;
    // The test server's CA file, so the client can verify its HTTPS certificate.
    options.ca_file = service.ca_file();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        // Every case posts the same body, so the check after the loop can compare each request
        // with one literal.
        auto const answer = post_auth_json(service.url("///"), c.path, json { { "email", "a@b" } }, options);
        if (c.value) {
            // ASSERT stops the test here and prints the error code the call returned instead.
            ASSERT_TRUE(answer.has_value()) << answer.error();
            EXPECT_EQ(*answer, *c.value);
        } else {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error(), c.code);
        }
    }
    // Trailing slashes of the base go; every request went to the path itself, as a JSON POST.
    for (auto const& request : service.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.headers.at("Content-Type"), "application/json");
        EXPECT_EQ(request.body, R"({"email":"a@b"})");
        // rfind with position 0 is a starts-with test, so a path with leading doubled slashes
        // fails it.
        EXPECT_EQ(request.path.rfind("/auth/", 0), 0u) << request.path;
    }
}

TEST(AuthRequests, AReplyIsReadOnlyWithinAFewKibibytes)
{
    // A reply is a small object: whatever a service sends beyond the cap, nothing of it is parsed.
    std::string const within = "{\"claim\":\"" + std::string(MAX_AUTH_REPLY_BYTES - 12, 'c') + "\"}";
    // The wrapper adds 12 bytes, ten before the claim and two after, so the reply is exactly
    // MAX_AUTH_REPLY_BYTES long.
    ASSERT_EQ(within.size(), MAX_AUTH_REPLY_BYTES);
    EXPECT_TRUE(read_auth_reply(within).has_value());
    // One trailing space keeps the JSON valid but makes it a byte too long: the cap counts bytes,
    // not content.
    EXPECT_FALSE(read_auth_reply(within + " ").has_value());
    // 5 << 20 is 5,242,880 levels, over ten million bytes in all.
    std::size_t const depth = 5u << 20;
    EXPECT_FALSE(read_auth_reply(std::string(depth, '[') + std::string(depth, ']')).has_value());
}

TEST(AuthRequests, OnlyAnHttpsServiceOrOneOnThisMachineIsSentAnything)
{
    // A plain-HTTP server: only the loopback exception lets a request reach it.
    HttpTestServer http(HttpTestServer::Scheme::Http);
    http.on("/auth/verify", [](auto const&) { return CannedReply { 200, R"({"token":"t","displayName":"P"})" }; });
    auto const port = std::to_string(http.port());
    auto const loopback = "http://127.0.0.1:" + port;
    struct Case {
        std::string base;
        bool sent;
    };
    // In the address with '@', the part before it is user information and the host is localhost;
    // hosts are matched exactly, and the scheme only in lower case.
    Case const cases[] = {
        // Plain http to the loopback address never leaves this machine: a sign-in service run locally.
        { loopback, true },
        { loopback + "/", true },
        // Anywhere else the e-mail address, the code and the token would cross the network in clear.
        { "http://example.org/", false },
        { "http://localhost:" + port, false },
        { "http://127.0.0.1:1@localhost:" + port, false },
        { "http://127.0.0.1.example:" + port, false },
        { "http://127.0.0.10:" + port, false },
        { "HTTP://127.0.0.1:" + port, false },
        { "ftp://127.0.0.1:" + port, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.base);
        // The request count before and after the call shows whether anything left the client.
        auto const before = http.requests().size();
        // A fresh capture per case, so the log check sees only this call's lines.
        test::LogCapture log;
        auto const answer = post_auth_json(c.base, "/auth/verify", json { { "email", "a@b" } }, AuthPostOptions {});
        // A sent case adds exactly one request; a refused one adds none.
        EXPECT_EQ(http.requests().size(), before + (c.sent ? 1 : 0));
        if (c.sent) {
            EXPECT_TRUE(answer.has_value());
        } else {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error(), "insecure_address");
            EXPECT_TRUE(log.contains("the sign-in service's address must begin with https://, or with http:// for "
                                     "this machine (127.0.0.1 or [::1])"));
        }
    }
    // The address rule alone, through is_allowed_auth_address, with no request made.
    struct Address {
        std::string_view base;
        bool allowed;
    };
    Address const addresses[] = {
        { "https://auth.example.org", true },
        { "http://[::1]:8787", true },
        { "http://[::1]", true },
        { "http://127.0.0.1", true },
        { "http://127.0.0.1?x", true },
        { "http://[::1]@example.org", false },
        { "http://[::10]:8787", false },
        { "http://127.0.0.1example.org", false },
        { "http://", false },
        { "", false },
    };
    for (auto const& a : addresses) {
        SCOPED_TRACE(a.base);
        EXPECT_EQ(is_allowed_auth_address(a.base), a.allowed);
    }

    // The address of the command line or the environment goes the same way through the player's flow.
    test::EnvGuard env;
    env.set("QUELLIX_AUTH_URL", "http://127.0.0.1.example:" + port);
    env.set("APPDATA", "");
    env.unset("XDG_DATA_HOME");
    env.unset("HOME");
    // No command-line address, so the environment's one replaces the built-in default.
    auto flow = new_email_sign_in(std::nullopt, "https://built.in");
    flow->submit("pilot@example.org");
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A status is shown while a request is pending; the loop polls until it clears or 20 seconds
    // pass.
    while (flow->view().status && std::chrono::steady_clock::now() < deadline) {
        (void)flow->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The refusal reaches the player as the generic text with its code.
    EXPECT_EQ(flow->view().error, "Sign-in failed (insecure_address).");
    // Still only the two loopback requests from the cases: the flow sent nothing.
    EXPECT_EQ(http.requests().size(), 2u);
}

TEST(AuthRequests, AServiceThatDoesNotAnswerIsUnreachableWithOneWarning)
{
    HttpTestServer service;
    service.on("/auth/request-code", [](auto const&) {
        // The reply is held back by its last field, 1500, so it does not arrive within the 200
        // millisecond timeout set below.
        return CannedReply { 200, "{}", "application/json", {}, 1500 };
    });
    AuthPostOptions options;
    options.ca_file = service.ca_file();
    options.timeout = std::chrono::milliseconds(200);
    test::LogCapture log;
    auto const answer = post_auth_json(service.url(), "/auth/request-code", json::object(), options);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "unreachable");
    EXPECT_EQ(sign_in_error_text(answer.error()), "Could not reach the sign-in service. Check your connection.");
    std::size_t warnings = 0;
    for (auto const& line : log.lines())
        warnings += line.find("quellix::identity] the sign-in service did not answer: ") != std::string::npos ? 1 : 0;
    // One timed-out call logs exactly one matching warning line.
    EXPECT_EQ(warnings, 1u);
}

TEST(AuthRequests, ErrorTextsMatchTheirCodeExactly)
{
    // Known codes get their own text, matched byte for byte, so a code in other case falls back to
    // the generic form.
    EXPECT_EQ(sign_in_error_text("name_taken"), "That name is taken. Choose another.");
    EXPECT_EQ(sign_in_error_text("too_many_attempts"), "Too many wrong codes. Press Esc and ask for a new one.");
    EXPECT_EQ(sign_in_error_text("Name_Taken"), "Sign-in failed (Name_Taken).");
    EXPECT_EQ(sign_in_error_text("http_503"), "Sign-in failed (http_503).");
    // bad_reply, a code the client makes itself, has no text of its own.
    EXPECT_EQ(sign_in_error_text("bad_reply"), "Sign-in failed (bad_reply).");
    // The service's own code is shown with its printable characters only.
    EXPECT_EQ(sign_in_error_text("\x1b]0;title\x07locked\u202eout\n\u2066x\u2069\x7f\u0085"),
        "Sign-in failed (]0;titlelockedoutx).");
    // Accented letters lose their accents instead of being dropped.
    EXPECT_EQ(sign_in_error_text("d\u00e9j\u00e0_vu"), "Sign-in failed (deja_vu).");
}

// An explicit option wins, then a non-empty QUELLIX_AUTH_URL, then the built-in address; an empty
// variable counts as unset.
TEST(AuthRequests, TheServiceAddressComesFromTheCommandLineThenTheEnvironment)
{
    test::EnvGuard env;
    env.unset("QUELLIX_AUTH_URL");
    EXPECT_EQ(sign_in_service_address(std::nullopt, "https://built.in"), "https://built.in");
    env.set("QUELLIX_AUTH_URL", "");
    EXPECT_EQ(sign_in_service_address(std::nullopt, "https://built.in"), "https://built.in");
    env.set("QUELLIX_AUTH_URL", "https://from.environment");
    EXPECT_EQ(sign_in_service_address(std::nullopt, "https://built.in"), "https://from.environment");
    EXPECT_EQ(sign_in_service_address("https://from.option", "https://built.in"), "https://from.option");
}

// The whole flow over real HTTPS: code request, verification, saving, and a logout the service
// answers with 500.
TEST(AuthRequests, TheFlowSignsInThroughTheServiceOnRequestThreads)
{
    HttpTestServer service;
    service.on("/auth/request-code", [](auto const&) { return CannedReply { 200, "{}" }; });
    service.on("/auth/verify", [](auto const&) {
        return CannedReply { 200, R"({"token":"tok-5e1f09","displayName":"Ace"})" };
    });
    service.on("/auth/logout", [](auto const&) { return CannedReply { 500, "" }; });
    test::LogCapture log;
    AuthPostOptions options;
    options.ca_file = service.ca_file();
    std::optional<persistence::SavedSession> saved;
    // The store loads nothing, so the flow starts at the e-mail step, and its save hook records
    // the session.
    EmailSignIn flow(make_auth_poster(service.url("/"), options),
        { [] { return std::nullopt; }, [&](auto const& session) { saved = session; } });

    // Polls every 5 ms until a poll yields a result, done() holds, or 20 seconds pass; returns
    // that result, or none.
    auto poll_until = [&](auto done) {
        std::optional<SignInResult> result;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            result = flow.poll();
            if (result)
                return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return result;
    };
    flow.submit("pilot@example.org");
    // Requests run on their own threads, so the step changes only on a later poll.
    poll_until([&] { return flow.view().step == SignInStep::Code; });
    ASSERT_EQ(flow.view().step, SignInStep::Code);
    flow.submit("123456");
    // A predicate that never holds: only a result or the deadline ends the wait.
    auto const result = poll_until([] { return false; });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (SignInResult { "Ace", "tok-5e1f09" }));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->token, "tok-5e1f09");

    // Giving the token up sends it once more; whatever happens, no log line ever holds it.
    flow.logout();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The logout request runs off this thread, so the test waits for the third request to arrive.
    while (service.requests().size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(service.requests().size(), 3u);
    // The logout carries the token as its body.
    EXPECT_EQ(service.requests().back().body, R"({"token":"tok-5e1f09"})");
    // The capture began before the flow was built, so every line from all three requests is
    // checked.
    for (auto const& line : log.lines())
        EXPECT_EQ(line.find("tok-5e1f09"), std::string::npos) << line;
}

}
}
