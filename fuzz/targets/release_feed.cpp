// The readers of the update feed's files and of what the client keeps of them: the policy and the release list
// (signed, yet read by code that must hold for any text), their detached signatures, and the file of feed serials
// seen. Any text is read or refused with an error; a text that reads writes back to one that reads the same; a
// signature that verifies does so for its content alone.
//
// Input: one byte choosing the file (0 the policy, 1 the release list, 2 the feeds seen, 3 a signature), then
// the file's text.
#include "update/release_feed.h"
#include "base/unicode.h"
#include "support/fuzz_input.h"
#include "support/fuzz_target.h"
#include "update/release_source.h"
#include "update/seen_feeds.h"

#include <string_view>

namespace quellix::fuzz {

namespace {

void policy_file(std::string_view text)
{
    auto const policy = update::parse_policy(text);
    if (!policy) {
        FUZZ_CHECK(!policy.error().empty());
        return;
    }
    auto const again = update::parse_policy(update::write_policy(*policy));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->minimum_version == policy->minimum_version);
    FUZZ_CHECK(again->feed_serial == policy->feed_serial);
}

void release_list(std::string_view text)
{
    auto const feed = update::parse_release_feed(text);
    if (!feed) {
        FUZZ_CHECK(!feed.error().empty());
        return;
    }
    // The client reads only text that is UTF-8 (the signed text is checked first); the writer replaces the rest.
    if (!base::is_valid_utf8(text))
        return;
    auto const written = update::write_release_feed(*feed);
    auto const again = update::parse_release_feed(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->feed_serial == feed->feed_serial);
    FUZZ_CHECK(again->assets.size() == feed->assets.size());
    FUZZ_CHECK(update::write_release_feed(*again) == written);
}

void seen_feeds_file(std::string_view text)
{
    auto const feeds = update::parse_seen_feeds(text);
    if (!feeds) {
        FUZZ_CHECK(!feeds.error().empty());
        return;
    }
    FUZZ_CHECK(feeds->size() <= update::MAX_SEEN_FEEDS);
    auto const again = update::parse_seen_feeds(update::write_seen_feeds(*feeds));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *feeds);
}

/// The key of the signature seeds (made from a fixed seed by the seeds writer).
constexpr std::string_view SIGNATURE_SEED = "7777777777777777777777777777777777777777777777777777777777777777";

void signature(std::string_view text)
{
    static auto const key = update::signing_key_from_seed_text(SIGNATURE_SEED).value();
    auto const verified = update::verify_release_signature(key.public_key, "policy.linux.json", text, "{}");
    if (!verified) {
        FUZZ_CHECK(!verified.error().empty());
        return;
    }
    // Bound to the content and the file's name.
    FUZZ_CHECK(!update::verify_release_signature(key.public_key, "policy.linux.json", text, "{} ").has_value());
    FUZZ_CHECK(!update::verify_release_signature(key.public_key, "releases.linux.json", text, "{}").has_value());
}

}

QUELLIX_FUZZ_TARGET(release_feed)
{
    FuzzInput fuzz(input);
    uint8_t const kind = fuzz.u8() % 4;
    auto const bytes = fuzz.rest();
    std::string_view const text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    switch (kind) {
    case 0:
        policy_file(text);
        break;
    case 1:
        release_list(text);
        break;
    case 2:
        seen_feeds_file(text);
        break;
    default:
        signature(text);
        break;
    }
}

}
