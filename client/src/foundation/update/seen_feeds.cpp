// The file of feed serials seen. Anyone with access to the data folder may have edited it: it is read with a
// size cap through the persisted records' reader, and a file that does not read counts as an error for the caller
// and is replaced by the next write.
#include "update/seen_feeds.h"

#include "base/unicode.h"
#include "persistence/json_reader.h"
#include "platform/file_io.h"

#include <array>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quellix::update {

namespace {

namespace json = persistence::json;

json::ReadResult<SeenFeed> read_seen_feed(json::Reader& reader)
{
    SeenFeed feed;
    constexpr std::array<std::string_view, 3> keys { "channel", "key", "serial" };
    json::RecordShape const shape { "struct SeenFeed", keys, {}, 0b111 };
    TRY(json::read_record(reader, shape, [&](std::size_t field, json::Reader& in) -> json::ReadResult<void> {
        switch (field) {
        case 0:
            feed.channel = TRY(json::read_string(in));
            break;
        case 1:
            feed.key = TRY(json::read_string(in));
            break;
        default:
            feed.serial = TRY(json::read_unsigned(in, UINT64_MAX, "u64"));
            break;
        }
        return {};
    }));
    return feed;
}

base::Result<std::vector<SeenFeed>, std::string> read_seen_feeds_file(std::filesystem::path const& file)
{
    std::error_code error;
    if (!std::filesystem::exists(file, error) && !error)
        return std::vector<SeenFeed> {};
    auto text = platform::read_file(file, MAX_SEEN_FEEDS_FILE_BYTES);
    if (!text)
        return base::Unexpected(fmt::format("{}: {}", file.string(), text.error().message()));
    auto feeds = parse_seen_feeds(*text);
    if (!feeds)
        return base::Unexpected(fmt::format("{}: {}", file.string(), feeds.error()));
    return std::move(*feeds);
}

}

base::Result<std::vector<SeenFeed>, std::string> parse_seen_feeds(std::string_view text)
{
    if (!base::is_valid_utf8(text))
        return base::Unexpected(std::string("the file is not text"));
    auto reader = json::Reader::from_text(text);
    std::vector<SeenFeed> feeds;
    constexpr std::array<std::string_view, 1> keys { "feeds" };
    json::RecordShape const shape { "struct SeenFeeds", keys, {}, 1 };
    auto const read = [&]() -> json::ReadResult<void> {
        TRY(json::read_record(reader, shape, [&](std::size_t, json::Reader& in) -> json::ReadResult<void> {
            feeds = TRY(json::read_list(in, read_seen_feed));
            return {};
        }));
        return json::expect_end(reader);
    };
    if (auto done = read(); !done)
        return base::Unexpected(json::to_string(done.error()));
    // Only a hand-edited file holds more: the last ones are the most recently raised.
    if (feeds.size() > MAX_SEEN_FEEDS)
        feeds.erase(feeds.begin(), feeds.end() - static_cast<std::ptrdiff_t>(MAX_SEEN_FEEDS));
    return feeds;
}

std::string write_seen_feeds(std::vector<SeenFeed> const& feeds)
{
    auto list = nlohmann::ordered_json::array();
    for (auto const& feed : feeds) {
        nlohmann::ordered_json entry;
        entry["channel"] = feed.channel;
        entry["key"] = feed.key;
        entry["serial"] = feed.serial;
        list.push_back(std::move(entry));
    }
    nlohmann::ordered_json document;
    document["feeds"] = std::move(list);
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

base::Result<uint64_t, std::string> newest_seen_serial(
    std::filesystem::path const& file, std::string_view channel, std::string_view key)
{
    auto const feeds = TRY(read_seen_feeds_file(file));
    for (auto const& feed : feeds) {
        if (feed.channel == channel && feed.key == key)
            return feed.serial;
    }
    return uint64_t { 0 };
}

base::Result<void, std::string> remember_seen_serial(
    std::filesystem::path const& file, std::string_view channel, std::string_view key, uint64_t serial)
{
    // Read again just before writing: another copy of the client may have raised it meanwhile.
    auto feeds = read_seen_feeds_file(file).value_or(std::vector<SeenFeed> {});
    SeenFeed entry { std::string(channel), std::string(key), serial };
    for (auto it = feeds.begin(); it != feeds.end(); ++it) {
        if (it->channel == channel && it->key == key) {
            if (it->serial >= serial)
                return {};
            feeds.erase(it);
            break;
        }
    }
    feeds.push_back(std::move(entry));
    if (feeds.size() > MAX_SEEN_FEEDS)
        feeds.erase(feeds.begin(), feeds.end() - static_cast<std::ptrdiff_t>(MAX_SEEN_FEEDS));
    // Only this user's: the file says which feeds the player's copy follows.
    if (auto written = platform::replace_file(file, write_seen_feeds(feeds), 0600); !written)
        return base::Unexpected(fmt::format("{}: {}", file.string(), written.error().message()));
    return {};
}

}
