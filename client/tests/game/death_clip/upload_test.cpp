// The death clip's upload against a web server on 127.0.0.1: what one request carries, which answers count as
// delivered, refused or worth another attempt, the pauses between attempts (handed in, so nothing sleeps), and
// where the token may go.
#include "death_clip/upload.h"

#include "base/thread.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/refusing_https_server.h"
#include "support/thread_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace quellix::death_clip {
namespace {

using namespace std::chrono_literals;
using test::CannedReply;
using test::HttpTestServer;

constexpr char const* UPLOAD_LOG = "quellix::death_clip::upload::native";

// A clip with every byte value, a zero byte first among them: the body must arrive unchanged.
ClipUpload upload_to(std::string address)
{
    ClipUpload upload;
    for (int i = 0; i < 300; ++i)
        upload.bytes.push_back(static_cast<uint8_t>(i % 256));
    upload.address = std::move(address);
    upload.token = "zone-secret";
    return upload;
}

struct PauseRecorder {
    std::vector<std::chrono::milliseconds> pauses;
    ClipUploadOptions options(std::filesystem::path ca_file)
    {
        ClipUploadOptions options;
        options.ca_file = std::move(ca_file);
        options.pause = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
        return options;
    }
};

TEST(DeathClipUpload, AnswersDecideBetweenDeliveredRefusedAndAnotherAttempt)
{
    struct Case {
        char const* what;
        std::vector<int> statuses;
        UploadOutcome outcome;
        std::size_t attempts;
        std::vector<std::chrono::milliseconds> pauses;
        char const* warning;
    };
    Case const cases[] = {
        { "accepted at once", { 200 }, UploadOutcome::Delivered, 1, {}, nullptr },
        { "any 2xx is a delivery", { 204 }, UploadOutcome::Delivered, 1, {}, nullptr },
        { "a 404 is a refusal: no second attempt", { 404 }, UploadOutcome::Refused, 1, {},
            "death clip: the replay viewer refused the upload (404)" },
        { "503, 503, then 200: delivered at the third attempt", { 503, 503, 200 }, UploadOutcome::Delivered, 3,
            { 2s, 6s }, nullptr },
        { "three 500s: given up", { 500 }, UploadOutcome::GaveUp, 3, { 2s, 6s },
            "death clip: upload failed, dropping it: the replay viewer answered 500" },
        { "a redirect is not followed and not a delivery", { 302 }, UploadOutcome::GaveUp, 3, { 2s, 6s },
            "death clip: upload failed, dropping it: the replay viewer answered 302" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        HttpTestServer server;
        std::vector<CannedReply> replies;
        for (int status : c.statuses) {
            CannedReply reply { status, "", "text/plain", {}, 0 };
            if (status == 302)
                reply.headers = { { "Location", server.url("/elsewhere") } };
            replies.push_back(reply);
        }
        server.on_sequence("/clips", replies);
        server.on("/elsewhere", [](test::RecordedRequest const&) {
            return CannedReply { 200, "", "text/plain", {}, 0 };
        });
        PauseRecorder pauses;
        test::LogCapture log;

        auto const outcome = upload_death_clip(upload_to(server.url("/clips")), pauses.options(server.ca_file()));
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(pauses.pauses, c.pauses);
        auto const requests = server.requests();
        ASSERT_EQ(requests.size(), c.attempts) << "nothing goes to the redirect's target";
        for (auto const& request : requests) {
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.path, "/clips");
            EXPECT_EQ(request.headers.at("Authorization"), "Bearer zone-secret");
            EXPECT_EQ(request.headers.at("Content-Type"), "application/octet-stream");
            auto const bytes = upload_to("").bytes;
            EXPECT_EQ(request.body, std::string(bytes.begin(), bytes.end()));
        }
        if (c.warning != nullptr) {
            EXPECT_EQ(log.count(UPLOAD_LOG, c.warning), 1u);
            EXPECT_EQ(log.lines().size(), 1u);
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
        EXPECT_FALSE(log.contains("zone-secret"));
    }
}

TEST(DeathClipUpload, TransportFailuresAreRetriedThenGivenUpWithOneWarning)
{
    struct Case {
        char const* what;
        std::function<std::string(HttpTestServer&)> address;
        bool trust_server;
        std::chrono::milliseconds timeout;
        char const* error;
    };
    Case const cases[] = {
        { "nothing listens on the port",
            [](HttpTestServer&) {
                // A server that has stopped leaves its port closed.
                auto closed = std::make_unique<HttpTestServer>();
                std::string const address = closed->url("/clips");
                closed.reset();
                return address;
            },
            true, 10s, "death clip: upload failed, dropping it: " },
        { "a certificate nobody vouches for", [](HttpTestServer& server) { return server.url("/clips"); }, false, 10s,
            "death clip: upload failed, dropping it: " },
        { "an answer later than the deadline", [](HttpTestServer& server) { return server.url("/slow"); }, true, 150ms,
            "death clip: upload failed, dropping it: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        HttpTestServer server;
        server.on("/clips", [](test::RecordedRequest const&) { return CannedReply { 200, "", "text/plain", {}, 0 }; });
        server.on("/slow", [](test::RecordedRequest const&) { return CannedReply { 200, "", "text/plain", {}, 400 }; });
        PauseRecorder pauses;
        auto options = pauses.options(c.trust_server ? server.ca_file() : std::filesystem::path());
        options.timeout = c.timeout;
        test::LogCapture log;

        EXPECT_EQ(upload_death_clip(upload_to(c.address(server)), options), UploadOutcome::GaveUp);
        EXPECT_EQ(pauses.pauses, (std::vector<std::chrono::milliseconds> { 2s, 6s }));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(c.error), std::string::npos) << log.lines()[0];
        EXPECT_FALSE(log.contains("zone-secret"));
    }
}

TEST(DeathClipUpload, ARefusalFromTheHeadersAloneIsNotTriedAgain)
{
    // A viewer that refuses from the headers (an unknown token, a clip too large) answers without reading the
    // body and closes: a client still sending the clip then sees a broken connection, not the refusal.
    for (int status : { 401, 413 }) {
        SCOPED_TRACE(status);
        test::RefusingHttpsServer server(status);
        PauseRecorder pauses;
        test::LogCapture log;
        auto upload = upload_to(server.url("/clips"));
        upload.bytes.resize(std::size_t { 256 } << 10, 0x5A);

        EXPECT_EQ(upload_death_clip(upload, pauses.options(server.ca_file())), UploadOutcome::Refused);
        EXPECT_EQ(server.request_heads().size(), 1u);
        EXPECT_TRUE(pauses.pauses.empty());
        EXPECT_EQ(
            log.count(UPLOAD_LOG, "death clip: the replay viewer refused the upload (" + std::to_string(status) + ")"),
            1u);
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

TEST(DeathClipUpload, TheTokenGoesOnlyToHttpsOrOnRequestToThisMachine)
{
    struct Case {
        char const* address;
        bool loopback_allowed;
        bool may_go;
    };
    Case const cases[] = {
        { "https://clips.example/up", false, true },
        { "https://", false, false },
        { "http://clips.example/up", true, false },
        { "http://127.0.0.1:8080/up", false, false },
        { "http://127.0.0.1:8080/up", true, true },
        { "http://localhost/up", true, true },
        { "http://[::1]:80/up", true, true },
        { "http://127.0.0.1@clips.example/up", true, false },
        { "http://127.0.0.1.clips.example/up", true, false },
        { "http://localhost%2eclips.example/", true, false },
        { "http://[::1]x/up", true, false },
        { "HTTP://127.0.0.1/up", true, false },
        { "ftp://127.0.0.1/up", true, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.address) + (c.loopback_allowed ? " (loopback allowed)" : ""));
        EXPECT_EQ(token_may_go_to(c.address, c.loopback_allowed), c.may_go);
    }

    // A plain http server on this machine gets the clip only with the test switch; without it nothing is sent.
    HttpTestServer plain(HttpTestServer::Scheme::Http);
    plain.on("/clips", [](test::RecordedRequest const&) { return CannedReply { 200, "", "text/plain", {}, 0 }; });
    PauseRecorder pauses;
    auto options = pauses.options({});
    test::LogCapture log;
    EXPECT_EQ(upload_death_clip(upload_to(plain.url("/clips")), options), UploadOutcome::Insecure);
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_EQ(log.count(UPLOAD_LOG, "death clip: the upload address is not https; dropping the clip"), 1u);
    options.allow_loopback_http = true;
    EXPECT_EQ(upload_death_clip(upload_to(plain.url("/clips")), options), UploadOutcome::Delivered);
    EXPECT_EQ(plain.requests().size(), 1u);
}

TEST(DeathClipUpload, StartingAnUploadReturnsAtOnceAndTheThreadSendsTheClip)
{
    HttpTestServer server;
    server.on("/clips", [](test::RecordedRequest const&) { return CannedReply { 200, "", "text/plain", {}, 0 }; });
    struct Finished {
        std::mutex mutex;
        std::optional<UploadOutcome> outcome;
        std::string thread_name;
    };
    auto finished = std::make_shared<Finished>();
    ClipUploadOptions options;
    options.ca_file = server.ca_file();
    options.on_finished = [finished](UploadOutcome outcome) {
        std::lock_guard lock(finished->mutex);
        finished->outcome = outcome;
        finished->thread_name = test::os_name_of_calling_thread();
    };

    start_clip_upload(upload_to(server.url("/clips")), options);
    auto const deadline = std::chrono::steady_clock::now() + 10s;
    auto const done = [&] {
        std::lock_guard lock(finished->mutex);
        return finished->outcome.has_value();
    };
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    std::lock_guard lock(finished->mutex);
    ASSERT_TRUE(finished->outcome.has_value());
    EXPECT_EQ(*finished->outcome, UploadOutcome::Delivered);
    EXPECT_EQ(finished->thread_name, base::os_thread_name(CLIP_UPLOAD_THREAD_NAME));
    EXPECT_EQ(finished->thread_name, "death-clip-uplo");
    EXPECT_EQ(server.requests().size(), 1u);
}

}
}
