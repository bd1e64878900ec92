// The release tool's two jobs: a new release key pair, and publishing a game folder as a release of a feed.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quellix::release_tool {

/// Writes a new key pair: the secret seed (64 hexadecimal digits, readable by the owner only) and the public key
/// in the release-key.pub form that the QUELLIX_RELEASE_KEY build option takes. An existing secret key file is
/// never replaced.
base::Result<void, std::string> make_key_pair(
    std::filesystem::path const& secret_key_file, std::filesystem::path const& public_key_file);

struct PublishOptions {
    /// The game folder to package (an installed one, say); its version.txt is replaced by `version`.
    std::filesystem::path game_folder;
    std::string version;
    std::filesystem::path secret_key_file;
    /// The folder the feed is served from; created when missing.
    std::filesystem::path feed_folder;
    std::string channel { "linux" };
    /// The policy's minimum version; by default the feed's current one, or 0.0.0 for a new feed.
    std::optional<std::string> minimum_version;
};

/// Writes "quellix-<version>-full.tar.gz" into the feed folder, adds it to the channel's release list (replacing
/// an earlier package of the same version), writes the policy, gives both a new feed serial above the folder's
/// last one, and signs both. Gives the package's file name.
base::Result<std::string, std::string> publish_release(PublishOptions const& options);

}
