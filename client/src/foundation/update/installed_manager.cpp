// Choosing, fetching and installing releases for an installed copy.
#include "update/installed_manager.h"

#include "base/unicode.h"
#include "platform/process.h"

#include <fmt/format.h>

namespace quellix::update {

InstalledUpdateManager::InstalledUpdateManager(Installation installation, ReleaseSource source, Restart restart)
    : m_installation(std::move(installation))
    , m_source(std::move(source))
    , m_restart(std::move(restart))
{
}

base::Result<std::unique_ptr<UpdateManager>, std::string> InstalledUpdateManager::for_running_program(
    ReleaseSource source)
{
    auto installation = TRY(locate_running_installation());
    Restart restart { platform::own_arguments, platform::spawn_process, [] { platform::end_process_now(0); } };
    return std::unique_ptr<UpdateManager>(
        std::make_unique<InstalledUpdateManager>(std::move(installation), std::move(source), std::move(restart)));
}

base::Result<std::optional<NewRelease>, std::string> InstalledUpdateManager::check_for_updates()
{
    auto const feed = TRY(fetch_release_feed(m_source, DEFAULT_CHANNEL));
    std::optional<NewRelease> newest;
    std::optional<SemVer> newest_version;
    for (auto const& asset : feed.assets) {
        // Only whole game folders are installed here.
        if (asset.type != FULL_PACKAGE)
            continue;
        auto version = parse_semver(asset.version);
        if (!version)
            return base::Unexpected(fmt::format("releases.{}.json: {}", DEFAULT_CHANNEL, version.error()));
        if (!(m_installation.version < *version) || (newest_version && !(*newest_version < *version)))
            continue;
        newest_version = std::move(*version);
        newest = NewRelease { asset.version, asset };
    }
    return newest;
}

base::Result<void, std::string> InstalledUpdateManager::download_update(
    NewRelease const& release, base::Sender<int16_t> progress)
{
    // A package that could not be installed or whose programs could not start is not fetched again; a new one,
    // even of the same version, is.
    if (auto const failed = failed_update(m_installation); failed && failed->version == release.version
        && !failed->sha256.empty()
        && base::ascii_lowercase(failed->sha256) == base::ascii_lowercase(release.asset.sha256))
        return base::Unexpected(
            fmt::format("{}: this package could not be installed before ({}); it is not fetched again",
                release.asset.file_name, failed->error));
    auto const staging = m_installation.staging_folder();
    std::error_code error;
    std::filesystem::create_directories(staging, error);
    if (error)
        return base::Unexpected(fmt::format("{}: {}", staging.string(), error.message()));
    // Whatever waited before no longer counts until this download is complete.
    std::filesystem::remove(staging / PENDING_FILE_NAME, error);

    auto const& name = release.asset.file_name;
    auto const partial = staging / (name + ".part");
    TRY(download_release(m_source, release.asset, partial, std::move(progress)));
    std::filesystem::rename(partial, staging / name, error);
    if (error)
        return base::Unexpected(fmt::format("{}: {}", (staging / name).string(), error.message()));
    return write_pending_update(m_installation, PendingUpdate { release.version, name, release.asset.sha256 });
}

base::Result<void, std::string> InstalledUpdateManager::apply_and_restart(NewRelease const& release)
{
    auto const installed = TRY(apply_pending_update(m_installation));
    if (!installed)
        return base::Unexpected(fmt::format("no downloaded package of v{} waits", release.version));
    auto const arguments = m_restart.arguments();
    std::vector<char const*> pointers;
    pointers.reserve(arguments.size());
    for (auto const& argument : arguments)
        pointers.push_back(argument.c_str());
    auto const& folder = m_installation.game_folder;
    if (auto started = m_restart.start(folder / LAUNCHER_FILE_NAME, pointers, folder); !started) {
        // The new files cannot even start their launcher: the game goes back to what ran before.
        auto const reason = fmt::format("the launcher could not start: {}", started.error());
        if (auto restored = roll_back_update(m_installation, reason); !restored)
            return base::Unexpected(fmt::format("{}; going back failed too: {}", reason, restored.error()));
        return base::Unexpected(reason);
    }
    m_restart.end_process();
    return {};
}

}
