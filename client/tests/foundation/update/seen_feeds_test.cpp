// The file of feed serials seen: raised, never lowered, one entry per channel and key, bounded, private to the
// user, and replaced when it does not read.
#include "update/seen_feeds.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quellix::update {
namespace {

// KEY_A and KEY_B are 64-character keys that differ only in their letter. Under one channel they
// must therefore make separate entries.
std::string const KEY_A(64, 'a');
std::string const KEY_B(64, 'b');

// Tracing the steps: linux/A goes to 10. The 9 is lower, so it is accepted but leaves 10. beta/A
// and linux/B are new entries. The final 12 raises linux/A.
TEST(SeenFeeds, RaisesASerialAndNeverLowersIt)
{
    test::TempDir data;
    auto const file = data.path() / "seen.json";
    // A file that does not exist yet reads as serial 0, not as an error.
    EXPECT_EQ(newest_seen_serial(file, "linux", KEY_A).value(), 0u);

    struct Step {
        char const* channel;
        // A reference is safe here because it binds to the namespace-level KEY_A or KEY_B, which
        // outlive the array.
        std::string const& key;
        uint64_t serial;
    };
    Step const steps[] = {
        { "linux", KEY_A, 10 },
        { "linux", KEY_A, 9 },
        { "beta", KEY_A, 3 },
        { "linux", KEY_B, 1 },
        { "linux", KEY_A, 12 },
    };
    // Every step must succeed, including the attempt to lower linux/A to 9. That attempt is not an
    // error; it only leaves the stored serial unchanged.
    for (auto const& step : steps)
        ASSERT_TRUE(remember_seen_serial(file, step.channel, step.key, step.serial).has_value());
    EXPECT_EQ(newest_seen_serial(file, "linux", KEY_A).value(), 12u);
    EXPECT_EQ(newest_seen_serial(file, "beta", KEY_A).value(), 3u);
    EXPECT_EQ(newest_seen_serial(file, "linux", KEY_B).value(), 1u);
    // beta and KEY_B each have entries, but never together, so the pair reads 0.
    EXPECT_EQ(newest_seen_serial(file, "beta", KEY_B).value(), 0u);
    // The most recently raised last.
    EXPECT_EQ(parse_seen_feeds(test::read_text_file(file)).value(),
        (std::vector<SeenFeed> { { "beta", KEY_A, 3 }, { "linux", KEY_B, 1 }, { "linux", KEY_A, 12 } }));

    struct stat status { };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // Only the permission bits are compared, and they must be owner read and write alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Channels 0 to MAX_SEEN_FEEDS+1 get serials i+1, each raised once in order. The first two raised
// (channel-0 at 1, channel-1 at 2) are pushed out, and channel-2 keeps 3.
TEST(SeenFeeds, KeepsTheMostRecentlyRaisedFeedsOnly)
{
    test::TempDir data;
    auto const file = data.path() / "seen.json";
    for (uint64_t i = 0; i < MAX_SEEN_FEEDS + 2; ++i)
        ASSERT_TRUE(remember_seen_serial(file, "channel-" + std::to_string(i), KEY_A, i + 1).has_value());
    EXPECT_EQ(parse_seen_feeds(test::read_text_file(file)).value().size(), MAX_SEEN_FEEDS);
    // A dropped entry reads as 0, the same as a feed never seen.
    EXPECT_EQ(newest_seen_serial(file, "channel-0", KEY_A).value(), 0u);
    EXPECT_EQ(newest_seen_serial(file, "channel-1", KEY_A).value(), 0u);
    EXPECT_EQ(newest_seen_serial(file, "channel-2", KEY_A).value(), 3u);
}

TEST(SeenFeeds, AFileThatDoesNotReadIsAnErrorAndIsReplaced)
{
    struct Case {
        char const* name;
        std::string content;
    };
    // Each case breaks the file in one way. The last case is valid JSON padded past
    // MAX_SEEN_FEEDS_FILE_BYTES, so only its size can refuse it.
    Case const cases[] = {
        { "cut short", "{\"feeds\": [{\"channel\": \"linux\"" },
        { "a serial that is not a number",
            "{\"feeds\": [{\"channel\": \"linux\", \"key\": \"k\", \"serial\": \"9\"}]}" },
        { "a serial below zero", "{\"feeds\": [{\"channel\": \"linux\", \"key\": \"k\", \"serial\": -1}]}" },
        { "no feeds", "{}" },
        { "not text", "{\"feeds\": [\"\xFF\"]}" },
        { "larger than the cap", "{\"feeds\": []}" + std::string(MAX_SEEN_FEEDS_FILE_BYTES, ' ') },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir data;
        auto const file = data.path() / "seen.json";
        test::write_text_file(file, c.content);
        auto const newest = newest_seen_serial(file, "linux", KEY_A);
        ASSERT_FALSE(newest.has_value());
        // The error names the file first, as "<path>: ".
        EXPECT_TRUE(newest.error().starts_with(file.string() + ": ")) << newest.error();
        // Remembering over the broken file must succeed and start afresh. Reading back gives
        // exactly the 4 just written.
        ASSERT_TRUE(remember_seen_serial(file, "linux", KEY_A, 4).has_value());
        EXPECT_EQ(newest_seen_serial(file, "linux", KEY_A).value(), 4u);
    }
}

}
}
