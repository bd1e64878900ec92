// Choosing, fetching and installing releases for an installed copy.
#include "update/installed_manager.h"

#include "base/unicode.h"
#include "platform/file_io.h"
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
    auto const start = [](platform::FolderLock const& lock, std::filesystem::path const& program,
                           std::span<char const* const> arguments, std::filesystem::path const& folder) {
        return platform::spawn_process_handing(lock, STAGING_LOCK_VARIABLE, program, arguments, folder);
    };
    Restart restart { platform::own_arguments, start, [] { platform::end_process_now(0); } };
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
    auto const& name = release.asset.file_name;
    std::filesystem::path partial;
    {
        auto const lock = TRY(lock_staging(m_installation, STAGING_LOCK_WAIT, MissingStaging::Make));
        if (!lock)
            return base::Unexpected(fmt::format("{}: another program is installing an update", staging.string()));
        // Whatever waited before no longer counts until this download is complete.
        std::error_code error;
        std::filesystem::remove(staging / PENDING_FILE_NAME, error);
        // A file of this check's own: another copy of the game may be downloading the same package.
        auto made = platform::create_unique_private_file(staging / (name + ".part-"));
        if (!made)
            return base::Unexpected(fmt::format("{}: {}", staging.string(), made.error().message()));
        partial = std::move(*made);
    }
    // Not under the lock: a download may take minutes, and the launcher must not wait for it.
    if (auto downloaded = download_release(m_source, release.asset, partial, std::move(progress)); !downloaded) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return base::Unexpected(downloaded.error());
    }
    auto const lock = TRY(lock_staging(m_installation, STAGING_LOCK_WAIT, MissingStaging::Make));
    std::error_code error;
    if (!lock) {
        std::filesystem::remove(partial, error);
        return base::Unexpected(fmt::format("{}: another program is installing an update", staging.string()));
    }
    // The folder may have been emptied meanwhile (its clean-up after an install, or it was open to others).
    std::filesystem::rename(partial, staging / name, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return base::Unexpected(fmt::format("{}: {}", (staging / name).string(), error.message()));
    }
    return write_pending_update(m_installation, PendingUpdate { release.version, name, release.asset.sha256 });
}

base::Result<void, std::string> InstalledUpdateManager::apply_and_restart(NewRelease const& release)
{
    auto const no_package
        = [&] { return base::Unexpected(fmt::format("no downloaded package of v{} waits", release.version)); };
    // Held until this process ends, and handed to the new launcher, which starts the new client with it.
    auto const lock = TRY(lock_staging(m_installation, STAGING_LOCK_WAIT, MissingStaging::Leave));
    std::error_code error;
    if (!lock && std::filesystem::exists(m_installation.staging_folder(), error))
        return base::Unexpected(
            fmt::format("{}: another program is installing an update", m_installation.staging_folder().string()));
    if (!lock)
        return no_package();
    auto const installed = TRY(apply_pending_update(m_installation));
    if (!installed)
        return no_package();
    auto const arguments = m_restart.arguments();
    std::vector<char const*> pointers;
    pointers.reserve(arguments.size());
    for (auto const& argument : arguments)
        pointers.push_back(argument.c_str());
    auto const& folder = m_installation.game_folder;
    if (auto started = m_restart.start(*lock, folder / LAUNCHER_FILE_NAME, pointers, folder); !started) {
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
