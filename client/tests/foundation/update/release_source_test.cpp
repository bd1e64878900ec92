// The signed release feed: the release key, fetching from a folder and from our own web servers on 127.0.0.1,
// signatures, the policy and the release list, and package downloads.
#include "update/release_source.h"

#include "base/hex.h"

#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/release_feed_folder.h"
#include "support/temp_dir.h"
#include "update/seen_feeds.h"

#include <gtest/gtest.h>

namespace quellix::update {
namespace {

using test::CannedReply;
using test::HttpTestServer;
using test::ReleaseFeedFolder;

// Reads the minimum version that fetch_release_feed left in the source's shared slot; the tests
// compare it with std::nullopt to show that a refused policy left nothing behind.
std::optional<SemVer> stored_minimum(ReleaseSource const& source) { return **source.minimum_version->lock(); }

/// Serves every file of the feed folder under /game/ (and counts nothing else).
void serve_folder(HttpTestServer& server, ReleaseFeedFolder const& feed)
{
    // Routes are registered once, for the files present now. A file added to the folder later gets
    // no route, but each handler reads its file again on every request, so rewriting a file
    // changes what is served.
    for (auto const& entry : std::filesystem::directory_iterator(feed.folder())) {
        auto const name = entry.path().filename().string();
        auto const path = entry.path();
        // The handler ignores the request and captures the path by value, so it does not depend on
        // the directory entry outliving this loop.
        server.on("/game/" + name, [path](auto const&) {
            return CannedReply { 200, test::read_text_file(path), "application/octet-stream", {}, 0 };
        });
    }
}

// Collects every progress value already queued without blocking; the loop stops at the first
// try_recv that yields nothing, whether the queue is empty or the sender is gone.
std::vector<int16_t> drain_progress(base::Receiver<int16_t>& receiver)
{
    std::vector<int16_t> values;
    while (auto value = receiver.try_recv())
        values.push_back(*value);
    return values;
}

TEST(ReleaseKey, DecodesSixtyFourHexDigitsAndNothingElse)
{
    // The second half of the digits is upper case, so the one lower-case expectation shows that
    // decoding accepts either case and hex_lower prints the 32 bytes back in lower case.
    std::string const digits = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    struct Case {
        std::string text;
        bool valid;
    };
    // Outer white space, including tabs and line breaks, is trimmed and accepted; 62, 63 or 66
    // digits, a non-hex 'g' and a space inside the digits are all refused with the same message.
    Case const cases[] = {
        { digits, true },
        { digits + "\n", true },
        { "  \t" + digits + "\r\n ", true },
        { "", false },
        { digits.substr(0, 62), false },
        { digits.substr(0, 63), false },
        { digits + "00", false },
        { digits.substr(0, 63) + "g", false },
        { digits.substr(0, 32) + " " + digits.substr(32), false },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        auto const key = release_public_key(test.text);
        ASSERT_EQ(key.has_value(), test.valid);
        if (test.valid)
            EXPECT_EQ(base::hex_lower(*key), "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
        else
            EXPECT_EQ(key.error(), "release-key.pub is not a 32-byte hex key");
    }
}

// One feed folder is read through four bases, so the same asset and minimum must come back whether
// the files come from disk, HTTPS or loopback HTTP.
TEST(ReleaseFeed, ReadsThePolicyAndTheListFromEveryKindOfBase)
{
    ReleaseFeedFolder feed;
    feed.write_policy("0.1.6");
    auto const asset = feed.add_package("quellix-0.1.6-full.tar.gz", "0.1.6", "package bytes");
    feed.write_feed({ asset });

    HttpTestServer https;
    serve_folder(https, feed);
    HttpTestServer http(HttpTestServer::Scheme::Http);
    serve_folder(http, feed);

    struct Case {
        char const* name;
        std::string base;
        HttpAccess access;
        /// The request paths the server saw, or none for a folder.
        std::vector<std::string> paths;
    };
    // The exact order of the requests is compared, so a fetch must ask for the policy and its
    // signature before the list and its signature.
    std::vector<std::string> const feed_paths { "/game/policy.linux.json", "/game/policy.linux.json.sig",
        "/game/releases.linux.json", "/game/releases.linux.json.sig" };
    Case const cases[] = {
        { "folder", feed.folder().string(), {}, {} },
        { "https", https.url("/game"), { https.ca_file(), false }, feed_paths },
        // Trailing slashes of the base are removed before "/" and the name are added.
        { "https ending in //", https.url("/game//"), { https.ca_file(), false }, feed_paths },
        { "loopback http through the test seam", http.url("/game/"), { {}, true }, feed_paths },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts from a fresh source so the stored minimum checked below comes from this
        // fetch alone.
        auto source = feed.folder_source();
        source.base = test.base;
        source.http = test.access;
        // Both servers keep their request logs across cases, so only the requests made after these
        // counts belong to this case.
        auto const before_https = https.requests().size();
        auto const before_http = http.requests().size();
        auto const read = fetch_release_feed(source, "linux");
        ASSERT_TRUE(read.has_value()) << read.error();
        ASSERT_EQ(read->assets.size(), 1u);
        EXPECT_EQ(read->assets[0].file_name, asset.file_name);
        EXPECT_EQ(read->assets[0].sha256, asset.sha256);
        EXPECT_EQ(read->assets[0].size, asset.size);
        EXPECT_EQ(stored_minimum(source), parse_semver("0.1.6").value());

        std::vector<std::string> seen;
        auto const https_requests = https.requests();
        auto const http_requests = http.requests();
        // HTTPS requests are listed before HTTP ones; each case uses one base, so the two never
        // mix within a case, and a folder base adds none.
        for (auto i = before_https; i < https_requests.size(); ++i)
            seen.push_back(https_requests[i].path);
        for (auto i = before_http; i < http_requests.size(); ++i)
            seen.push_back(http_requests[i].path);
        EXPECT_EQ(seen, test.paths);
    }
}

TEST(ReleaseFeed, RefusesPlainHttpOutsideTheTestSeamAndAnyOtherHostEvenWithIt)
{
    ReleaseFeedFolder feed;
    feed.write_policy("0.1.6");
    HttpTestServer http(HttpTestServer::Scheme::Http);
    serve_folder(http, feed);
    struct Case {
        std::string base;
        bool allow_loopback_http;
    };
    Case const cases[] = {
        { http.url("/game"), false },
        { "http://localhost:" + std::to_string(http.port()) + "/game", true },
        { "http://127.0.0.1.example:1/game", true },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.base);
        auto source = feed.folder_source();
        source.base = test.base;
        source.http.allow_loopback_http = test.allow_loopback_http;
        auto const read = fetch_release_feed(source, "linux");
        ASSERT_FALSE(read.has_value());
        // The error names the policy because it is the first file a fetch asks for.
        EXPECT_EQ(read.error(), "policy.linux.json: an update address must begin with https://");
    }
    // No request reached the server, so the scheme and host are refused before any connection is
    // made.
    EXPECT_TRUE(http.requests().empty());
}

// Each status is served for the policy alone; the fetch must stop at that first answer and report
// the status, and must not follow the Location header of the 302.
TEST(ReleaseFeed, TakesOnlySuccessfulAnswersAsFiles)
{
    ReleaseFeedFolder feed;
    // A redirect is not followed, and its body (or an error page) is never taken for the file.
    struct Case {
        CannedReply reply;
        std::string error;
    };
    Case const cases[] = {
        { { 302, "moved", "text/plain", { { "Location", "https://elsewhere.example/policy" } }, 0 },
            "policy.linux.json: the server answered 302" },
        { { 404, "not here", "text/plain", {}, 0 }, "policy.linux.json: the server answered 404" },
        { { 503, "busy", "text/plain", {}, 0 }, "policy.linux.json: the server answered 503" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.reply.status);
        HttpTestServer https;
        // The handler captures the case by reference; the server is destroyed at the end of the
        // same loop body, so the reference cannot outlive the case.
        https.on("/game/policy.linux.json", [&](auto const&) { return test.reply; });
        auto source = feed.folder_source();
        source.base = https.url("/game");
        source.http.ca_file = https.ca_file();
        auto const read = fetch_release_feed(source, "linux");
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), test.error);
    }
}

TEST(ReleaseFeed, AcceptsOnlyFilesSignedWithTheReleaseKey)
{
    std::string const policy = "{\"minimum_version\": \"0.1.6\"}";
    ReleaseFeedFolder other;
    // Signed by a different folder's key over the same name and content, so only the key differs
    // from a valid signature.
    auto const other_signature = sign_release_file(other.signing_key(), "policy.linux.json", policy);
    // Signs under the name policy.linux.json with the given feed's own key; the cases then change
    // the content, the key or the name one at a time.
    auto const signature_of = [&](ReleaseFeedFolder const& feed, std::string const& content) {
        return sign_release_file(feed.signing_key(), "policy.linux.json", content);
    };
    struct Case {
        char const* name;
        /// Writes the policy and its signature into the feed.
        std::function<void(ReleaseFeedFolder const&)> write;
        /// Empty when the policy is accepted.
        std::string error;
    };
    Case const cases[] = {
        { "signed, with a trailing line break",
            [&](auto const& feed) { feed.write_signed("policy.linux.json", policy); }, "" },
        { "signature surrounded by white space",
            [&](auto const& feed) {
                feed.write_file("policy.linux.json", policy);
                feed.write_file("policy.linux.json.sig", " \r\n\t" + signature_of(feed, policy) + "\n\n");
            },
            "" },
        { "one byte changed after signing",
            [&](auto const& feed) {
                feed.write_file("policy.linux.json", "{\"minimum_version\": \"0.1.7\"}");
                feed.write_file("policy.linux.json.sig", signature_of(feed, policy));
            },
            "policy.linux.json is not signed with the release key" },
        { "signed by another key",
            [&](auto const& feed) {
                feed.write_file("policy.linux.json", policy);
                feed.write_file("policy.linux.json.sig", other_signature);
            },
            "policy.linux.json is not signed with the release key" },
        { "signed for another file name",
            [&](auto const& feed) {
                feed.write_file("policy.linux.json", policy);
                // Same key and content but another name: refusing it shows that the file name is
                // part of what is signed.
                feed.write_file("policy.linux.json.sig", sign_release_file(feed.signing_key(), "policy.json", policy));
            },
            "policy.linux.json is not signed with the release key" },
        { "a signature of the wrong length",
            [&](auto const& feed) {
                feed.write_file("policy.linux.json", policy);
                // "AAAA" is valid base64 but too short for a signature, so it is reported as
                // unsigned rather than as not base64.
                feed.write_file("policy.linux.json.sig", "AAAA");
            },
            "policy.linux.json is not signed with the release key" },
        { "a signature that is not base64",
            [&](auto const& feed) {
                feed.write_file("policy.linux.json", policy);
                // The '*' is outside the base64 alphabet, which gives its own error instead of the
                // unsigned one.
                feed.write_file("policy.linux.json.sig", "not*base64");
            },
            "the signature of policy.linux.json is not base64" },
        { "a signature that is not text",
            [&](auto const& feed) {
                feed.write_file("policy.linux.json", policy);
                // Bytes that are not valid UTF-8 are rejected as text before any base64 decoding
                // is tried.
                feed.write_file("policy.linux.json.sig", "\xFF\xFE");
            },
            "policy.linux.json.sig is not text" },
        { "a signed file that is not text",
            [&](auto const& feed) { feed.write_signed("policy.linux.json", "{\"minimum_version\": \"\xFF\"}"); },
            "policy.linux.json is not text" },
        { "no signature", [&](auto const& feed) { feed.write_file("policy.linux.json", policy); },
            "policy.linux.json.sig: No such file or directory" },
        { "no policy", [](auto const&) {}, "policy.linux.json: No such file or directory" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh folder per case keeps files written by an earlier case from answering this one.
        ReleaseFeedFolder feed;
        test.write(feed);
        // An empty, validly signed list is written in every case, so success or failure depends
        // only on the policy and its signature.
        feed.write_feed({});
        auto source = feed.folder_source();
        auto const read = fetch_release_feed(source, "linux");
        if (test.error.empty()) {
            EXPECT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(stored_minimum(source), parse_semver("0.1.6").value());
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), test.error);
            // Nothing of an unverified policy is kept.
            EXPECT_EQ(stored_minimum(source), std::nullopt);
        }
    }
}

// One memory file carries state across the steps, so each step runs as a later run of the client
// that remembers the earlier steps.
TEST(ReleaseFeed, RefusesAFeedOlderThanOneSeenAndAPolicyAndListOfTwoPublications)
{
    ReleaseFeedFolder feed;
    test::TempDir data;
    auto const seen_file = data.path() / "quellix_update_feeds.json";
    // The memory is looked up by channel and by this public key in lower-case hex, the same key
    // the fetches below verify against.
    auto const key = base::hex_lower(feed.signing_key().public_key);
    // Each step is the check of one run of the client against what a mirror serves then: the files' serials
    // (0: none, the older form), and what the run takes.
    struct Step {
        char const* name;
        uint64_t policy_serial;
        std::string minimum;
        uint64_t list_serial;
        /// Empty when the feed is read.
        std::string error;
        /// The minimum version the run keeps.
        std::optional<std::string> kept_minimum;
        /// The newest serial remembered after the run.
        uint64_t remembered;
    };
    // Traced: step two remembers 10; serials 0 and 9 are then refused and leave 10. Policy 11 is
    // newer, so it is remembered and its minimum kept, but list 10 does not match. List 12 raises
    // the memory to 12 and drops the policy's minimum. Policy 11 is then older than 12, and only
    // the pair 12/12 is read.
    Step const steps[] = {
        { "the older form while nothing is seen", 0, "0.1.4", 0, "", "0.1.4", 0 },
        { "a publication", 10, "0.1.5", 10, "", "0.1.5", 10 },
        { "the older form served again", 0, "0.1.4", 0,
            "policy.linux.json: its feed_serial (none) is older than 10, the newest seen", std::nullopt, 10 },
        { "an older publication served again", 9, "0.1.4", 9,
            "policy.linux.json: its feed_serial 9 is older than 10, the newest seen", std::nullopt, 10 },
        // A new policy shutting this version out beside the old list, which offers nothing to fetch: the pair
        // is refused, while the newer policy's minimum holds.
        { "a new policy beside an old list", 11, "0.2.0", 10,
            "releases.linux.json: its feed_serial 10 is not the policy's 11", "0.2.0", 11 },
        // An old policy beside a new list: the list shows that the policy no longer holds.
        { "an old policy beside a new list", 11, "0.1.0", 12,
            "releases.linux.json: its feed_serial 12 is not the policy's 11", std::nullopt, 12 },
        { "that old policy again", 11, "0.1.0", 11,
            "policy.linux.json: its feed_serial 11 is older than 12, the newest seen", std::nullopt, 12 },
        { "the newest publication, read whole", 12, "0.2.0", 12, "", "0.2.0", 12 },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        // The same folder is overwritten each step; only the memory file links one step to the
        // next.
        feed.write_policy(step.minimum, step.policy_serial);
        feed.write_feed({}, step.list_serial);
        // A fresh source per step means the kept minimum reflects only this run, never an earlier
        // step's.
        auto source = feed.folder_source();
        source.seen_feeds_file = seen_file;
        auto const read = fetch_release_feed(source, "linux");
        if (step.error.empty()) {
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(read->feed_serial, step.list_serial);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), step.error);
        }
        auto const kept = stored_minimum(source);
        EXPECT_EQ(kept.has_value(), step.kept_minimum.has_value());
        if (kept && step.kept_minimum) {
            EXPECT_EQ(to_string(*kept), *step.kept_minimum);
        }
        // value() also requires the memory file to stay readable after every step, including the
        // refused ones.
        EXPECT_EQ(newest_seen_serial(seen_file, "linux", key).value(), step.remembered);
    }

    // The memory is of this channel and key alone: another key's feed starts from nothing.
    ReleaseFeedFolder other;
    // Serial 0 would be refused under the first feed's key, whose memory is now 12; this other
    // folder is signed with a different key, so its feed is accepted.
    other.write_policy("0.1.4");
    other.write_feed({});
    auto source = other.folder_source();
    source.seen_feeds_file = seen_file;
    EXPECT_TRUE(fetch_release_feed(source, "linux").has_value());
    // With no place to remember, every feed counts as new.
    feed.write_policy("0.1.4", 1);
    feed.write_feed({}, 1);
    EXPECT_TRUE(fetch_release_feed(feed.folder_source(), "linux").has_value());
}

TEST(ReleaseFeed, RefusesASerialFromTheFutureWithoutRememberingIt)
{
    ReleaseFeedFolder feed;
    test::TempDir data;
    auto const seen_file = data.path() / "quellix_update_feeds.json";
    auto const key = base::hex_lower(feed.signing_key().public_key);
    // This computer's clock: 1 January 2027. A publication made with a clock in the year 2056 carries the serial
    // 2744107201.
    constexpr int64_t NOW = 1'798'761'600;
    // One hour before the injected clock, well inside the allowed window.
    constexpr uint64_t HONEST = NOW - 3600;
    constexpr uint64_t FROM_2056 = 2'744'107'201;
    // Exactly one day ahead of the clock, the largest serial still accepted; one second more is
    // refused.
    constexpr uint64_t A_DAY_AHEAD = NOW + 24 * 60 * 60;
    struct Step {
        char const* name;
        uint64_t policy_serial;
        uint64_t list_serial;
        /// Empty when the feed is read.
        std::string error;
        bool minimum_kept;
        uint64_t remembered;
    };
    // A serial past the window is refused and never stored, so the memory stays at the last honest
    // value and later honest feeds are not locked out. In step three the policy, HONEST + 1, is
    // stored and keeps its minimum before the list's future serial is refused.
    Step const steps[] = {
        { "an honest publication", HONEST, HONEST, "", true, HONEST },
        { "a publication with a wrong clock", FROM_2056, FROM_2056,
            "policy.linux.json: its feed_serial 2744107201 lies more than a day past this computer's clock "
            "(1798761600); it is not remembered",
            false, HONEST },
        { "a list with a wrong clock beside an honest policy", HONEST + 1, FROM_2056,
            "releases.linux.json: its feed_serial 2744107201 lies more than a day past this computer's clock "
            "(1798761600); it is not remembered",
            true, HONEST + 1 },
        // Clocks differ by minutes, so up to a day ahead still counts.
        { "a day ahead", A_DAY_AHEAD, A_DAY_AHEAD, "", true, A_DAY_AHEAD },
        { "a day and a second ahead", A_DAY_AHEAD + 1, A_DAY_AHEAD + 1,
            "policy.linux.json: its feed_serial 1798848001 lies more than a day past this computer's clock "
            "(1798761600); it is not remembered",
            false, A_DAY_AHEAD },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        feed.write_policy("0.1.5", step.policy_serial);
        feed.write_feed({}, step.list_serial);
        auto source = feed.folder_source();
        source.seen_feeds_file = seen_file;
        // The clock is injected so the window check is tested against a fixed time, not the
        // machine's own clock.
        source.unix_time_s = [] { return NOW; };
        auto const read = fetch_release_feed(source, "linux");
        if (step.error.empty()) {
            EXPECT_TRUE(read.has_value()) << read.error();
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), step.error);
        }
        EXPECT_EQ(stored_minimum(source).has_value(), step.minimum_kept);
        EXPECT_EQ(newest_seen_serial(seen_file, "linux", key).value(), step.remembered);
    }

    // The honest publications that follow are read as before.
    feed.write_policy("0.1.6", A_DAY_AHEAD + 2);
    feed.write_feed({}, A_DAY_AHEAD + 2);
    auto source = feed.folder_source();
    source.seen_feeds_file = seen_file;
    source.unix_time_s = [] { return NOW + 24 * 60 * 60 + 2; };
    auto const read = fetch_release_feed(source, "linux");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(to_string(stored_minimum(source).value()), "0.1.6");
}

TEST(ReleaseFeed, AMemoryThatCannotBeReadIsLoggedAndReplaced)
{
    ReleaseFeedFolder feed;
    feed.write_policy("0.1.5", 7);
    feed.write_feed({}, 7);
    test::TempDir data;
    auto const seen_file = data.path() / "quellix_update_feeds.json";
    // A truncated JSON document that cannot be parsed as the memory.
    test::write_text_file(seen_file, "{\"feeds\": [");
    auto source = feed.folder_source();
    source.seen_feeds_file = seen_file;
    test::LogCapture log;
    // The unreadable memory does not block the fetch: it is logged, treated as empty, and replaced
    // by a file holding this feed's serial, 7.
    auto const read = fetch_release_feed(source, "linux");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(log.contains("quellix::update] the feeds seen before are unknown: " + seen_file.string()));
    EXPECT_EQ(newest_seen_serial(seen_file, "linux", base::hex_lower(feed.signing_key().public_key)).value(), 7u);
}

TEST(ReleaseFeed, ReadsAtMostOneMebibyteOfAFileSoALargerOneFailsItsSignature)
{
    ReleaseFeedFolder feed;
    feed.write_policy("0.1.5");
    // A valid list padded with white space to 1 MiB + 1 byte, signed whole: the signature covers a byte that is
    // never read.
    auto list = write_release_feed(ReleaseFeed {});
    // The list is valid JSON followed by spaces, so only the unread extra byte keeps the signature
    // from matching what is read.
    list.resize(MAX_UPDATE_FILE_BYTES + 1, ' ');
    feed.write_signed("releases.linux.json", list);
    HttpTestServer https;
    serve_folder(https, feed);

    // The cap applies to the folder reader and the HTTPS reader alike, and both must give the same
    // signature error.
    for (auto const& base : { feed.folder().string(), https.url("/game") }) {
        SCOPED_TRACE(base);
        auto source = feed.folder_source();
        source.base = base;
        source.http.ca_file = https.ca_file();
        auto const read = fetch_release_feed(source, "linux");
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), "releases.linux.json is not signed with the release key");
        // The policy verified before the list failed: its minimum stays known.
        EXPECT_EQ(stored_minimum(source), parse_semver("0.1.5").value());
    }

    // Exactly 1 MiB is read whole.
    list.resize(MAX_UPDATE_FILE_BYTES);
    feed.write_signed("releases.linux.json", list);
    auto source = feed.folder_source();
    // Trailing spaces after the JSON are accepted here, unlike a second value, which the parse
    // cases below refuse as trailing characters.
    EXPECT_TRUE(fetch_release_feed(source, "linux").has_value());
}

TEST(ReleaseFeed, NamesThePolicyOrListThatDoesNotParse)
{
    struct Case {
        char const* name;
        std::string policy;
        std::string list;
        std::string error;
    };
    // Builds a one-asset list with Size 3; the SHA256 member is spliced in as given, so an empty
    // string leaves it out.
    auto const asset_json = [](std::string const& file_name, std::string const& sha256_member) {
        return "{\"Assets\": [{\"Version\": \"0.1.6\", \"Type\": \"Full\", \"FileName\": \"" + file_name
            + "\", \"Size\": 3" + sha256_member + "}]}";
    };
    // Sixty-four hex digits, a digest of the right form for the cases that test other fields.
    std::string const sha = ", \"SHA256\": \"" + std::string(64, 'a') + "\"";
    std::string const good_policy = "{\"minimum_version\": \"0.1.6\"}";
    // A missing, null or three-character SHA256 all give the same "has no SHA-256" error; names
    // with "..", a folder part or only two dots are refused, and a serial matching in both files
    // is accepted because no memory file is given.
    Case const cases[] = {
        { "an extra policy member is ignored", "{\"minimum_version\": \"0.1.6\", \"message\": \"hi\"}",
            asset_json("p.tar.gz", sha), "" },
        { "no minimum_version", "{\"message\": \"hi\"}", "{\"Assets\": []}",
            "policy.linux.json: missing field `minimum_version` at line 1 column 17" },
        { "minimum_version twice", "{\"minimum_version\": \"0.1.6\", \"minimum_version\": \"9.0.0\"}",
            "{\"Assets\": []}", "policy.linux.json: duplicate field `minimum_version` at line 1 column 46" },
        { "a policy that is an array", "[\"0.1.6\"]", "{\"Assets\": []}",
            "policy.linux.json: invalid type: sequence, expected struct Policy at line 1 column 1" },
        { "something after the policy", good_policy + " {}", "{\"Assets\": []}",
            "policy.linux.json: trailing characters at line 1 column 30" },
        { "a minimum that is not a version", "{\"minimum_version\": \"latest\"}", "{\"Assets\": []}",
            "policy.linux.json: \"latest\" is not a semantic version: the minor version number is missing" },
        { "a feed serial in both", "{\"minimum_version\": \"0.1.6\", \"feed_serial\": 7}",
            "{\"feed_serial\": 7, \"Assets\": []}", "" },
        { "a feed serial that is not a number", "{\"minimum_version\": \"0.1.6\", \"feed_serial\": \"7\"}",
            "{\"Assets\": []}", "policy.linux.json: invalid type: string \"7\", expected u64 at line 1 column 47" },
        { "a feed serial below zero", good_policy, "{\"Assets\": [], \"feed_serial\": -7}",
            "releases.linux.json: invalid value: integer `-7`, expected u64 at line 1 column 32" },
        { "a feed serial twice", good_policy, "{\"feed_serial\": 7, \"Assets\": [], \"feed_serial\": 8}",
            "releases.linux.json: duplicate field `feed_serial` at line 1 column 46" },
        { "a list without Assets", good_policy, "{}",
            "releases.linux.json: missing field `Assets` at line 1 column 2" },
        { "an asset without SHA256", good_policy, asset_json("p.tar.gz", ""),
            "releases.linux.json: p.tar.gz has no SHA-256" },
        { "an asset with a null SHA256", good_policy, asset_json("p.tar.gz", ", \"SHA256\": null"),
            "releases.linux.json: p.tar.gz has no SHA-256" },
        { "an asset with a short SHA256", good_policy, asset_json("p.tar.gz", ", \"SHA256\": \"abc\""),
            "releases.linux.json: p.tar.gz has no SHA-256" },
        { "a file name that climbs out of the folder", good_policy, asset_json("../p.tar.gz", sha),
            "releases.linux.json: ../p.tar.gz is not a plain file name" },
        { "a file name with a folder", good_policy, asset_json("bin/p.tar.gz", sha),
            "releases.linux.json: bin/p.tar.gz is not a plain file name" },
        { "a file name of two dots", good_policy, asset_json("..", sha),
            "releases.linux.json: .. is not a plain file name" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        ReleaseFeedFolder feed;
        // Both files are signed with the feed's key, so every failure below comes from parsing,
        // not from the signature.
        feed.write_signed("policy.linux.json", test.policy);
        feed.write_signed("releases.linux.json", test.list);
        auto source = feed.folder_source();
        auto const read = fetch_release_feed(source, "linux");
        if (test.error.empty()) {
            EXPECT_TRUE(read.has_value()) << read.error();
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), test.error);
        }
    }
}

TEST(DownloadRelease, KeepsAPackageOnlyWhenItsLengthAndDigestMatchTheFeed)
{
    std::string const content = "the package's bytes";
    ReleaseFeedFolder feed;
    // A name that is one path segment only when it is percent-encoded in the address.
    auto const good = feed.add_package("quellix 0.1.6 #1?.tar.gz", "0.1.6", content);
    HttpTestServer https;
    serve_folder(https, feed);
    test::TempDir local;

    // The same digest in upper case must still match, so the digest comparison ignores case.
    auto upper_case = good;
    std::transform(upper_case.sha256.begin(), upper_case.sha256.end(), upper_case.sha256.begin(),
        [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    auto wrong_digest = good;
    wrong_digest.sha256 = std::string(64, '0');
    // The content has 19 bytes: declared 18, the download is cut off as too large; declared 20, it
    // ends one byte short, and the two errors give these numbers.
    auto declared_shorter = good;
    declared_shorter.size = content.size() - 1;
    auto declared_longer = good;
    declared_longer.size = content.size() + 1;
    // A name the feed could list but the base does not hold; only the error's prefix is checked,
    // so the case fits both the folder and the HTTPS base.
    auto missing = good;
    missing.file_name = "missing.tar.gz";

    struct Case {
        char const* name;
        ReleaseAsset asset;
        /// Empty when the download is kept; "{local}" stands for the local file's path.
        std::string error;
    };
    Case const cases[] = {
        { "matching", good, "" },
        { "an upper-case digest", upper_case, "" },
        { "another digest", wrong_digest,
            "SHA256 checksum mismatch for file '{local}': expected '" + wrong_digest.sha256 + "', got '" + good.sha256
                + "'" },
        { "more bytes than the feed gives", declared_shorter,
            good.file_name + ": the download is larger than the 18 bytes the feed gives" },
        { "fewer bytes than the feed gives", declared_longer,
            good.file_name + ": the download has 19 bytes, the feed gives 20" },
        { "a package the feed names but the base lacks", missing, "" },
    };
    // Every case runs once against the folder and once against HTTPS with a trailing slash on the
    // base.
    for (auto const& base : { feed.folder().string(), https.url("/game/") }) {
        for (auto const& test : cases) {
            SCOPED_TRACE(base + ": " + test.name);
            auto source = feed.folder_source();
            source.base = base;
            source.http.ca_file = https.ca_file();
            // All cases share one path, so a failing case must remove the package that an earlier
            // matching case left there.
            auto const path = local.path() / "package.part";
            // A fresh channel per case; the sender is moved into the download, and the
            // Disconnected check below shows it is released when the download returns.
            auto [sender, receiver] = base::make_channel<int16_t>();
            auto const downloaded = download_release(source, test.asset, path, std::move(sender));
            if (test.asset.file_name == missing.file_name) {
                ASSERT_FALSE(downloaded.has_value());
                EXPECT_TRUE(downloaded.error().starts_with("missing.tar.gz: ")) << downloaded.error();
                EXPECT_FALSE(std::filesystem::exists(path));
                continue;
            }
            if (test.error.empty()) {
                ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
                EXPECT_EQ(test::read_text_file(path), content);
                auto const progress = drain_progress(receiver);
                ASSERT_FALSE(progress.empty());
                // The last progress value reported for a kept download is 100.
                EXPECT_EQ(progress.back(), 100);
                // The progress channel was given up: nothing more can arrive.
                EXPECT_EQ(receiver.try_recv().error(), base::RecvError::Disconnected);
            } else {
                ASSERT_FALSE(downloaded.has_value());
                auto expected = test.error;
                // "{local}" is seven characters long and is replaced by the real path, which is
                // only known inside the loop.
                if (auto const at = expected.find("{local}"); at != std::string::npos)
                    expected.replace(at, 7, path.string());
                EXPECT_EQ(downloaded.error(), expected);
                // A package that failed a check is deleted.
                EXPECT_FALSE(std::filesystem::exists(path));
            }
        }
    }
    // Downloads ask only for the package itself or the missing name; no feed file is requested
    // while downloading.
    for (auto const& request : https.requests())
        EXPECT_TRUE(request.path == "/game/" + good.file_name || request.path == "/game/missing.tar.gz")
            << request.path;
}

TEST(DownloadRelease, RefusesANameThatIsNotPlainAndASizeBeyondTheCap)
{
    ReleaseFeedFolder feed;
    test::TempDir local;
    // The asset comes from a real one-byte package; each case then overwrites its name and size.
    auto asset = feed.add_package("p.tar.gz", "0.1.6", "x");
    struct Case {
        std::string file_name;
        uint64_t size;
        std::string error;
    };
    // The package exists in the folder with one byte, yet a declared size one past the cap, which
    // the message states as 2147483648 bytes, is refused because of the size in the asset alone.
    Case const cases[] = {
        { "../p.tar.gz", 1, "../p.tar.gz is not a plain file name" },
        { "p.tar.gz", MAX_PACKAGE_BYTES + 1, "p.tar.gz: a package may hold at most 2147483648 bytes" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.file_name);
        asset.file_name = test.file_name;
        asset.size = test.size;
        auto [sender, receiver] = base::make_channel<int16_t>();
        // A folder base is used, so no server is involved; the output path must not exist
        // afterwards, which shows both refusals come before anything is written.
        auto const downloaded = download_release(feed.folder_source(), asset, local.path() / "out", std::move(sender));
        ASSERT_FALSE(downloaded.has_value());
        EXPECT_EQ(downloaded.error(), test.error);
        EXPECT_FALSE(std::filesystem::exists(local.path() / "out"));
    }
}

}
}
