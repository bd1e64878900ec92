// A release feed in a temporary folder, signed with a key pair made for the test: the files a feed serves, each
// written as the test needs it (signed, unsigned, altered after signing).
#pragma once

#include "support/temp_dir.h"
#include "update/release_feed.h"
#include "update/release_source.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quellix::test {

class ReleaseFeedFolder {
public:
    ReleaseFeedFolder();

    std::filesystem::path const& folder() const { return m_dir.path(); }
    update::ReleaseSigningKey const& signing_key() const { return m_key; }
    /// The public key as release-key.pub holds it.
    std::string key_text() const;
    /// A source reading this folder, with a fresh minimum version.
    update::ReleaseSource folder_source() const;

    /// The file as it is, with no signature.
    void write_file(std::string const& name, std::string const& content) const;
    /// The file and its ".sig".
    void write_signed(std::string const& name, std::string const& content) const;
    /// A signed policy with this minimum version and feed serial (0: none, the older form), for the channel.
    void write_policy(
        std::string const& minimum_version, uint64_t feed_serial = 0, std::string const& channel = "linux") const;
    /// A signed release list of the assets with this feed serial (0: none), for the channel.
    void write_feed(std::vector<update::ReleaseAsset> const& assets, uint64_t feed_serial = 0,
        std::string const& channel = "linux") const;
    /// A package file with this content, and the asset that describes it (a full package, lower-case SHA-256).
    update::ReleaseAsset add_package(
        std::string const& file_name, std::string const& version, std::string const& content) const;

private:
    TempDir m_dir;
    update::ReleaseSigningKey m_key;
};

}
