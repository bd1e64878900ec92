// The update manager of an installed copy on Linux: the installed version from its version file, the check
// through the signed feed of its channel, the download into the staging folder, and installing with a restart
// when the installed version may no longer connect.
#pragma once

#include "update/installation.h"
#include "update/release_source.h"
#include "update/update_check.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quellix::update {

class InstalledUpdateManager final : public UpdateManager {
public:
    /// How the process starts the game again and ends; tests replace it.
    struct Restart {
        /// The launcher's arguments: those the running program was started with.
        std::function<std::vector<std::string>()> arguments;
        /// Starts the launcher, handing it the staging folder's lock (platform::spawn_process_handing with
        /// STAGING_LOCK_VARIABLE).
        std::function<base::Result<int, std::string>(platform::FolderLock const&, std::filesystem::path const&,
            std::span<char const* const>, std::filesystem::path const&)>
            start;
        /// Ends this process once the launcher runs; returns only in tests.
        std::function<void()> end_process;
    };

    InstalledUpdateManager(Installation installation, ReleaseSource source, Restart restart);

    /// The manager of the installation the running program belongs to, or why it is not an installed copy.
    static base::Result<std::unique_ptr<UpdateManager>, std::string> for_running_program(ReleaseSource source);

    SemVer installed_version() const override { return m_installation.version; }
    /// The newest full package of the channel's feed, when it is newer than the installed version.
    base::Result<std::optional<NewRelease>, std::string> check_for_updates() override;
    /// Into the staging folder, then recorded as the package the launcher installs at the next start. A package
    /// recorded as failed (same version and digest) is not fetched again.
    base::Result<void, std::string> download_update(NewRelease const& release, base::Sender<int16_t> progress) override;
    /// Installs the waiting package now and starts the launcher of the new files with this program's arguments,
    /// handing it the staging folder's lock for the new client's first start; when that launcher cannot start, the
    /// previous files go back in place.
    base::Result<void, std::string> apply_and_restart(NewRelease const& release) override;

private:
    Installation m_installation;
    ReleaseSource m_source;
    Restart m_restart;
};

}
