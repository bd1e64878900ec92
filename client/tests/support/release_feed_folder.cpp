// The test feed folder.
#include "support/release_feed_folder.h"

#include "base/hex.h"

#include <sodium.h>

namespace quellix::test {

ReleaseFeedFolder::ReleaseFeedFolder()
    : m_key(update::generate_signing_key())
{
}

std::string ReleaseFeedFolder::key_text() const { return base::hex_lower(m_key.public_key) + "\n"; }

update::ReleaseSource ReleaseFeedFolder::folder_source() const
{
    update::ReleaseSource source;
    source.base = folder().string();
    source.key = m_key.public_key;
    source.minimum_version = std::make_shared<base::Poisonable<std::optional<update::SemVer>>>();
    return source;
}

void ReleaseFeedFolder::write_file(std::string const& name, std::string const& content) const
{
    write_text_file(folder() / name, content);
}

void ReleaseFeedFolder::write_signed(std::string const& name, std::string const& content) const
{
    write_file(name, content);
    write_file(name + ".sig", update::sign_release_file(m_key, name, content));
}

void ReleaseFeedFolder::write_policy(
    std::string const& minimum_version, uint64_t feed_serial, std::string const& channel) const
{
    std::string const serial = feed_serial == 0 ? "" : ", \"feed_serial\": " + std::to_string(feed_serial);
    write_signed("policy." + channel + ".json", "{\"minimum_version\": \"" + minimum_version + "\"" + serial + "}\n");
}

void ReleaseFeedFolder::write_feed(
    std::vector<update::ReleaseAsset> const& assets, uint64_t feed_serial, std::string const& channel) const
{
    write_signed(
        "releases." + channel + ".json", update::write_release_feed(update::ReleaseFeed { assets, feed_serial }));
}

update::ReleaseAsset ReleaseFeedFolder::add_package(
    std::string const& file_name, std::string const& version, std::string const& content) const
{
    write_file(file_name, content);
    std::array<uint8_t, crypto_hash_sha256_BYTES> digest {};
    crypto_hash_sha256(digest.data(), reinterpret_cast<unsigned char const*>(content.data()), content.size());
    update::ReleaseAsset asset;
    asset.package_id = "quellix";
    asset.version = version;
    asset.type = std::string(update::FULL_PACKAGE);
    asset.file_name = file_name;
    asset.sha256 = base::hex_lower(digest);
    asset.size = content.size();
    return asset;
}

}
