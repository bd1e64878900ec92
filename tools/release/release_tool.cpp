// Publishing releases. Every file of the feed is written beside its final name and renamed into place, so that a
// client reading the folder meanwhile sees the old file or the new one; the package comes first and the signed
// list last, so nothing is listed before it can be fetched. Between the policy and the list a client may see a
// new policy beside the old list: it refuses the pair (their serials differ) and reads them at its next start.
#include "release_tool.h"

#include "base/hex.h"
#include "platform/file_io.h"
#include "update/installation.h"
#include "update/package.h"
#include "update/release_feed.h"
#include "update/release_source.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>

namespace quellix::release_tool {

namespace {

base::Result<std::string, std::string> read_text(std::filesystem::path const& path, std::size_t max_bytes)
{
    auto text = platform::read_file(path, max_bytes);
    if (!text)
        return base::Unexpected(fmt::format("{}: {}", path.string(), text.error().message()));
    return std::move(*text);
}

base::Result<void, std::string> write_text(std::filesystem::path const& path, std::string_view text, unsigned mode)
{
    if (auto written = platform::replace_file(path, text, mode); !written)
        return base::Unexpected(fmt::format("{}: {}", path.string(), written.error().message()));
    return {};
}

/// A signed file and its ".sig".
base::Result<void, std::string> write_signed(update::ReleaseSigningKey const& key, std::filesystem::path const& folder,
    std::string const& name, std::string const& content)
{
    if (content.size() > update::MAX_UPDATE_FILE_BYTES)
        return base::Unexpected(fmt::format("{} would be larger than clients read", name));
    TRY(write_text(folder / name, content, 0644));
    return write_text(folder / (name + ".sig"), update::sign_release_file(key, name, content), 0644);
}

}

base::Result<void, std::string> make_key_pair(
    std::filesystem::path const& secret_key_file, std::filesystem::path const& public_key_file)
{
    std::error_code error;
    if (std::filesystem::exists(secret_key_file, error))
        return base::Unexpected(fmt::format("{} exists already; it is not replaced", secret_key_file.string()));
    auto const key = update::generate_signing_key();
    TRY(write_text(secret_key_file, update::seed_text(key) + "\n", 0600));
    return write_text(public_key_file, base::hex_lower(key.public_key) + "\n", 0644);
}

base::Result<std::string, std::string> publish_release(PublishOptions const& options)
{
    auto const version = update::parse_semver(options.version);
    if (!version)
        return base::Unexpected(version.error());
    auto const key = TRY(update::signing_key_from_seed_text(TRY(read_text(options.secret_key_file, 4096))));

    std::error_code error;
    std::filesystem::create_directories(options.feed_folder, error);
    if (error)
        return base::Unexpected(fmt::format("{}: {}", options.feed_folder.string(), error.message()));

    auto const package_name = fmt::format("quellix-{}-full.tar.gz", options.version);
    auto const package = options.feed_folder / package_name;
    auto partial = package;
    partial += ".part";
    TRY(update::write_package(options.game_folder, partial, update::VERSION_FILE_NAME, options.version));
    std::filesystem::rename(partial, package, error);
    if (error)
        return base::Unexpected(fmt::format("{}: {}", package.string(), error.message()));

    update::ReleaseAsset asset;
    asset.package_id = "quellix";
    asset.version = options.version;
    asset.type = std::string(update::FULL_PACKAGE);
    asset.file_name = package_name;
    asset.sha256 = TRY(update::file_sha256_text(package));
    asset.size = std::filesystem::file_size(package, error);
    if (error)
        return base::Unexpected(fmt::format("{}: {}", package.string(), error.message()));

    auto const feed_name = fmt::format("releases.{}.json", options.channel);
    auto const policy_name = fmt::format("policy.{}.json", options.channel);
    update::ReleaseFeed feed;
    if (std::filesystem::exists(options.feed_folder / feed_name, error)) {
        auto const text = TRY(read_text(options.feed_folder / feed_name, update::MAX_UPDATE_FILE_BYTES));
        auto existing = update::parse_release_feed(text);
        if (!existing)
            return base::Unexpected(fmt::format("{}: {}", feed_name, existing.error()));
        feed = std::move(*existing);
    }
    std::erase_if(feed.assets,
        [&](update::ReleaseAsset const& old) { return old.version == asset.version && old.type == asset.type; });
    feed.assets.push_back(asset);

    // The existing policy gives its minimum (unless a new one is given) and its serial.
    update::Policy policy { update::SemVer {} };
    if (std::filesystem::exists(options.feed_folder / policy_name, error)) {
        auto existing
            = update::parse_policy(TRY(read_text(options.feed_folder / policy_name, update::MAX_UPDATE_FILE_BYTES)));
        if (existing)
            policy = std::move(*existing);
        else if (!options.minimum_version)
            return base::Unexpected(fmt::format("{}: {}", policy_name, existing.error()));
    }
    if (options.minimum_version) {
        auto minimum = update::parse_semver(*options.minimum_version);
        if (!minimum)
            return base::Unexpected(minimum.error());
        policy.minimum_version = std::move(*minimum);
    }

    // One serial for both files, above every earlier one: clients refuse a feed older than one they have seen
    // and a policy and list of two publications. The publishing time in seconds keeps the order even for a feed
    // folder started anew; a clock behind the last serial still gives a higher one.
    auto const now_seconds
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    uint64_t const previous = std::max(policy.feed_serial, feed.feed_serial);
    uint64_t const serial = std::max(now_seconds > 0 ? static_cast<uint64_t>(now_seconds) : 0, previous + 1);
    policy.feed_serial = serial;
    feed.feed_serial = serial;

    TRY(write_signed(key, options.feed_folder, policy_name, update::write_policy(policy)));
    TRY(write_signed(key, options.feed_folder, feed_name, update::write_release_feed(feed)));
    return package_name;
}

}
