// Reading the feed's JSON through the persisted records' reader, which bounds nesting, reports a member given
// twice and names the position of the first fault; the policy is that reader's own record. Both files are at most 1 MiB
// (the fetch caps them), so the reader's token list stays within a few tens of MiB.
#include "update/release_feed.h"

#include "persistence/json_reader.h"
#include "persistence/persisted_config.h"

#include <array>
#include <nlohmann/json.hpp>

namespace quellix::update {

namespace json = persistence::json;

namespace {

// Turns a JSON reader error into its text form so that callers deal in base::Result with a string;
// a void result becomes an empty success.
template <typename T>
base::Result<T, std::string> as_text_error(json::ReadResult<T> result)
{
    if (!result)
        return base::Unexpected(json::to_string(result.error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(result).value();
}

// A value that read_optional reports as absent becomes an empty string, so optional text fields
// never stay unset.
json::ReadResult<std::string> read_optional_text(json::Reader& reader)
{
    auto text = TRY(json::read_optional(reader, json::read_string));
    return text.value_or(std::string {});
}

// The index of each key here is the field number the switch in read_asset receives, so the order
// must match its cases.
constexpr std::array<std::string_view, 9> ASSET_KEYS { "PackageId", "Version", "Type", "FileName", "SHA1", "SHA256",
    "Size", "NotesMarkdown", "NotesHtml" };
// Bits 1, 3 and 6 select Version, FileName and Size, the three fields read without read_optional;
// the mask is 2 + 8 + 64 = 74.
constexpr uint64_t ASSET_REQUIRED = (1u << 1) | (1u << 3) | (1u << 6);

json::ReadResult<ReleaseAsset> read_asset(json::Reader& reader)
{
    TRY(json::expect_object(reader, "struct ReleaseAsset"));
    ReleaseAsset asset;
    json::RecordShape const shape { "struct ReleaseAsset", ASSET_KEYS, {}, ASSET_REQUIRED };
    TRY(json::read_record(reader, shape, [&](std::size_t field, json::Reader& in) -> json::ReadResult<void> {
        switch (field) {
        case 0:
            asset.package_id = TRY(read_optional_text(in));
            break;
        case 1:
            asset.version = TRY(json::read_string(in));
            break;
        case 2:
            asset.type = TRY(read_optional_text(in));
            break;
        case 3:
            asset.file_name = TRY(json::read_string(in));
            break;
        case 4:
            asset.sha1 = TRY(read_optional_text(in));
            break;
        case 5:
            asset.sha256 = TRY(read_optional_text(in));
            break;
        case 6:
            asset.size = TRY(json::read_unsigned(in, UINT64_MAX, "u64"));
            break;
        case 7:
            asset.notes_markdown = TRY(read_optional_text(in));
            break;
        // The last key, NotesHtml (index 8), is the only one left for the default case.
        default:
            asset.notes_html = TRY(read_optional_text(in));
            break;
        }
        return {};
    }));
    return asset;
}

}

// The record is read by the persistence parser first; its minimum_version text must then parse as
// a semantic version, or that parse error is returned.
base::Result<Policy, std::string> parse_policy(std::string_view text)
{
    auto record = TRY(as_text_error(persistence::parse_policy(text)));
    auto version = TRY(parse_semver(record.minimum_version));
    return Policy { std::move(version), record.feed_serial };
}

base::Result<ReleaseFeed, std::string> parse_release_feed(std::string_view text)
{
    auto reader = json::Reader::from_text(text);
    ReleaseFeed feed;
    constexpr std::array<std::string_view, 2> keys { "Assets", FEED_SERIAL_KEY };
    // The mask 1 marks only Assets (bit 0); the feed serial may be absent and then keeps
    // ReleaseFeed's default.
    json::RecordShape const shape { "struct ReleaseFeed", keys, {}, 1 };
    auto const read = [&]() -> json::ReadResult<void> {
        TRY(json::expect_object(reader, "struct ReleaseFeed"));
        TRY(json::read_record(reader, shape, [&](std::size_t field, json::Reader& in) -> json::ReadResult<void> {
            if (field == 0)
                feed.assets = TRY(json::read_list(in, read_asset));
            else
                feed.feed_serial = TRY(json::read_unsigned(in, UINT64_MAX, "u64"));
            return {};
        }));
        // Anything after the closing brace of the object makes the whole feed fail.
        return json::expect_end(reader);
    };
    TRY(as_text_error(read()));
    return feed;
}

// Keys keep insertion order; a serial of 0 is left out, and invalid UTF-8 is replaced rather than
// throwing during the dump, which indents by two spaces and ends with a newline.
std::string write_policy(Policy const& policy)
{
    nlohmann::ordered_json document;
    document["minimum_version"] = to_string(policy.minimum_version);
    if (policy.feed_serial != 0)
        document[std::string(FEED_SERIAL_KEY)] = policy.feed_serial;
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// All nine asset fields are always written, empty strings included; the serial, when not 0, comes
// before Assets.
std::string write_release_feed(ReleaseFeed const& feed)
{
    auto assets = nlohmann::ordered_json::array();
    for (auto const& asset : feed.assets) {
        nlohmann::ordered_json entry;
        entry["PackageId"] = asset.package_id;
        entry["Version"] = asset.version;
        entry["Type"] = asset.type;
        entry["FileName"] = asset.file_name;
        entry["SHA1"] = asset.sha1;
        entry["SHA256"] = asset.sha256;
        entry["Size"] = asset.size;
        entry["NotesMarkdown"] = asset.notes_markdown;
        entry["NotesHtml"] = asset.notes_html;
        assets.push_back(std::move(entry));
    }
    nlohmann::ordered_json document;
    if (feed.feed_serial != 0)
        document[std::string(FEED_SERIAL_KEY)] = feed.feed_serial;
    document["Assets"] = std::move(assets);
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Accepts one path component of 1 to 255 bytes: "." and "..", either slash and control bytes
// (below 0x20 and 0x7F) are refused, while bytes from 0x80 up pass, so UTF-8 names are allowed.
bool is_plain_file_name(std::string_view name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return false;
    for (char c : name) {
        auto const byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

}
