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

/// The policy of an update channel.
struct Policy {
    /// Installed versions below it may not connect to the zones.
    SemVer minimum_version;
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
};

/// The asset type of a package holding a whole game folder.
inline constexpr std::string_view FULL_PACKAGE = "Full";

/// A JSON object with exactly one `minimum_version` (other members ignored) and nothing but white space after it.
/// The error is the JSON reader's or the version's text.
base::Result<Policy, std::string> parse_policy(std::string_view text);

/// A JSON object whose "Assets" lists the packages. "Version", "FileName" and "Size" are required of each;
/// "SHA256" may be missing or null (the feed's reader then refuses the asset); the other keys may be missing.
base::Result<ReleaseFeed, std::string> parse_release_feed(std::string_view text);

std::string write_policy(Policy const& policy);
std::string write_release_feed(ReleaseFeed const& feed);

/// A name that stands for one file in one folder: not empty, not "." or "..", no "/" or "\", no control
/// characters, at most 255 bytes. Names from a feed are used only when they are plain.
bool is_plain_file_name(std::string_view name);

}
