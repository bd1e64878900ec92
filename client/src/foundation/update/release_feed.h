// The files of a release feed: the policy record and the release list, read from signed text and written by the
// release tool.
#pragma once

#include "base/result.h"
#include "update/semver.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::update {

/// The signed member both files of a feed carry: one publication's place in the order of publications. The
/// release tool gives every publication a serial above all earlier ones and writes it into the policy and the
/// release list alike, which binds the two together and lets a client refuse a feed older than one it has seen.
inline constexpr std::string_view FEED_SERIAL_KEY = "feed_serial";

/// The policy of an update channel.
struct Policy {
    /// Installed versions below it may not connect to the zones.
    SemVer minimum_version;
    /// 0 when the file gives none (a feed of the form written before serials).
    uint64_t feed_serial { 0 };
};

/// One published package.
struct ReleaseAsset {
    std::string package_id;
    /// The release's version as the feed spells it.
    std::string version;
    /// "Full" for a whole game folder; other kinds are not installed by this client.
    std::string type;
    /// The package's name under the feed's base: checked to be a plain file name before use.
    std::string file_name;
    std::string sha1;
    /// 64 hexadecimal digits, either case; empty when the feed gives none.
    std::string sha256;
    /// The package's length in bytes; a download is refused past it.
    uint64_t size { 0 };
    std::string notes_markdown;
    std::string notes_html;
};

struct ReleaseFeed {
    std::vector<ReleaseAsset> assets;
    /// 0 when the file gives none.
    uint64_t feed_serial { 0 };
};

/// The asset type of a package holding a whole game folder.
inline constexpr std::string_view FULL_PACKAGE = "Full";

/// The policy record as persistence::parse_policy reads it (a JSON object with exactly one `minimum_version`, at
/// most one `feed_serial`, an unsigned 64-bit number, other members ignored, and nothing but white space after
/// it), its minimum read as a version. The error is the JSON reader's or the version's text.
base::Result<Policy, std::string> parse_policy(std::string_view text);

/// A JSON object whose "Assets" lists the packages, with at most one `feed_serial`. "Version", "FileName" and
/// "Size" are required of each asset; "SHA256" may be missing or null (the feed's reader then refuses the asset);
/// the other keys may be missing.
base::Result<ReleaseFeed, std::string> parse_release_feed(std::string_view text);

/// The files' text; a `feed_serial` of 0 is left out, as the older form had none.
std::string write_policy(Policy const& policy);
std::string write_release_feed(ReleaseFeed const& feed);

/// A name that stands for one file in one folder: not empty, not "." or "..", no "/" or "\", no control
/// characters, at most 255 bytes. Names from a feed are used only when they are plain.
bool is_plain_file_name(std::string_view name);

}
