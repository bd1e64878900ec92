// What the client remembers of the release feeds it has read: the newest feed serial seen of each channel and
// release key, kept in the data folder between runs, so that a feed older than one seen before (an old one
// served again, hiding an update or lowering the minimum version) is refused.
#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::update {

/// In the data folder.
inline constexpr std::string_view SEEN_FEEDS_FILE_NAME = "quellix_update_feeds.json";
/// The file keeps this many feeds at most, the most recently raised last; a client follows one or two.
inline constexpr std::size_t MAX_SEEN_FEEDS = 16;
inline constexpr std::size_t MAX_SEEN_FEEDS_FILE_BYTES = 16u << 10;

/// The newest serial seen of one feed: its channel and the release key (64 hexadecimal digits) that signs it.
struct SeenFeed {
    std::string channel;
    std::string key;
    uint64_t serial { 0 };
    bool operator==(SeenFeed const&) const = default;
};

/// The file's text: {"feeds": [{"channel", "key", "serial"}, ...]}, at most MAX_SEEN_FEEDS entries; the error is
/// the JSON reader's text.
base::Result<std::vector<SeenFeed>, std::string> parse_seen_feeds(std::string_view text);
std::string write_seen_feeds(std::vector<SeenFeed> const& feeds);

/// The newest serial the file records for the feed; 0 when it records none or there is no file. A file that
/// cannot be read or does not parse is an error (the caller decides what it means).
base::Result<uint64_t, std::string> newest_seen_serial(
    std::filesystem::path const& file, std::string_view channel, std::string_view key);

/// Raises the feed's serial in the file to `serial` (never lowers it), replacing the file in one step; a file
/// that does not read is replaced. The oldest entries go past MAX_SEEN_FEEDS.
base::Result<void, std::string> remember_seen_serial(
    std::filesystem::path const& file, std::string_view channel, std::string_view key, uint64_t serial);

}
