// An installed copy of the game on Linux: a game folder holding the launcher, the client programs, the assets and
// a version file, and beside it a staging folder where a downloaded package waits until the launcher swaps it in
// at the next start, where the previous game folder waits until the new client has shown its first frame (and
// goes back in place when it cannot get that far), and where a package that could not be installed is recorded so
// that it is neither unpacked nor downloaded again.
#pragma once

#include "base/result.h"
#include "platform/folder_lock.h"
#include "update/semver.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::update {

/// In the game folder: the installed version as text, one line. A folder without it is not an installed copy
/// (a build folder, say), and updates are off there.
inline constexpr std::string_view VERSION_FILE_NAME = "version.txt";
/// In the game folder: the launcher, which the player starts and which applies a waiting update.
inline constexpr std::string_view LAUNCHER_FILE_NAME = "quellix";
/// Beside the game folder, same parent: "<game folder name>.staging".
inline constexpr std::string_view STAGING_SUFFIX = ".staging";
/// In the staging folder: which package waits, written once it is downloaded and verified.
inline constexpr std::string_view PENDING_FILE_NAME = "pending.json";
/// In the staging folder: the game folder as it was before the last update, until the new client has started.
inline constexpr std::string_view PREVIOUS_FOLDER_NAME = "previous";
/// In the staging folder: which update was installed, until its client has started.
inline constexpr std::string_view INSTALLED_FILE_NAME = "installed.json";
/// In the staging folder: the package that could not be installed last.
inline constexpr std::string_view FAILED_FILE_NAME = "failed.json";
/// In the game folder: the client programs; a package holds at least one, as a program that may run.
inline constexpr std::array<std::string_view, 2> CLIENT_FILE_NAMES { "quellix-classic", "quellix-modern" };
/// The update channel an installed copy follows.
inline constexpr std::string_view DEFAULT_CHANNEL = "linux";
/// Names, to the launcher of an update's new files, the staging folder's lock that the program which installed them
/// hands it (platform::spawn_process_handing): nobody else may settle the update before that launcher has started
/// the new client.
inline constexpr char const* STAGING_LOCK_VARIABLE = "QUELLIX_STAGING_LOCK_FD";

struct Installation {
    std::filesystem::path game_folder;
    SemVer version;

    std::filesystem::path staging_folder() const;
};

/// The installation whose game folder is `game_folder`; the error says why it is not one.
base::Result<Installation, std::string> locate_installation(std::filesystem::path const& game_folder);

/// The installation the running program belongs to (its program file's folder). A program whose files an update
/// (or its undoing) moved into the staging folder while it ran belongs to none any more: it is not the installed
/// version.
base::Result<Installation, std::string> locate_running_installation();

/// The game folder whose staging folder holds `folder`, when it lies directly in one: where a program started
/// just before an update was installed (or undone) finds its own files, moved aside.
std::optional<std::filesystem::path> game_folder_moved_from(std::filesystem::path const& folder);

/// A package waiting in the staging folder, or the update installed from it.
struct PendingUpdate {
    std::string version;
    std::string file_name;
    /// The package's SHA-256 as the signed feed gave it; empty when unknown.
    std::string sha256;
    bool operator==(PendingUpdate const&) const = default;
};

/// A package that could not be installed, or whose programs could not start.
struct FailedUpdate {
    std::string version;
    std::string sha256;
    /// Why, for the log.
    std::string error;
    bool operator==(FailedUpdate const&) const = default;
};

/// How long an installer waits for another one to be done with the staging folder: longer than an install and the
/// first start of the new programs take.
inline constexpr std::chrono::seconds STAGING_LOCK_WAIT { 90 };

/// What lock_staging does without a staging folder.
enum class MissingStaging {
    /// Makes it (to put a download there).
    Make,
    /// Gives none: nothing waits to be installed or put back.
    Leave,
};

/// Holds the staging folder for one installer at a time (the launchers, and a client that downloads or installs),
/// open to its owner only. A folder that other users could write to is emptied first, since nothing in it can be
/// trusted. Waits at most `wait` for another holder (polling); none when it still holds the lock then. The error
/// says why the folder cannot be made or locked (one that is not this user's is left alone).
base::Result<std::optional<platform::FolderLock>, std::string> lock_staging(
    Installation const& installation, std::chrono::milliseconds wait, MissingStaging missing);

/// Records a verified package, already in the staging folder, as the one to install next.
base::Result<void, std::string> write_pending_update(Installation const& installation, PendingUpdate const& pending);

/// Installs a waiting package newer than the installed version: checks it against the SHA-256 the signed feed gave
/// (recorded with it) again, unpacks it beside the game folder, checks that it holds the launcher, a client program
/// and the version file of the version it claims, and swaps it with the game folder in one step. A package that
/// does not match its digest, or whose folder, record or file other users could write to, is removed unopened.
/// The previous game folder stays in the staging folder until confirm_update (or goes back with
/// roll_back_update). Gives the version installed, or none when nothing newer waits (a stale package is removed)
/// or an installed update still waits for its client. The game folder is left as it was when any step before the
/// swap fails; the package is then recorded as failed and removed, so it is not unpacked again. The caller holds
/// lock_staging's lock. `before_swap`, when given, runs once the package is unpacked and checked, just before the
/// swap (where a test starts a second installer).
base::Result<std::optional<SemVer>, std::string> apply_pending_update(
    Installation const& installation, std::function<void()> const& before_swap = {});

/// The update installed last whose client has not shown its first frame yet, when there is one and its previous
/// game folder is still there to go back to (in a staging folder only its owner may write to).
std::optional<PendingUpdate> unconfirmed_update(Installation const& installation);

/// The client of the installed version runs: the previous game folder of the last update is removed. Gives the
/// version that was waiting for this, if any. Takes no lock: the launcher that installed the update may hold it
/// while it waits for exactly this.
std::optional<std::string> confirm_update(Installation const& installation);

/// The client's step once its first frame is shown: confirm_update for the installation the running program
/// belongs to (nothing for a copy that is not installed). Until then the launcher may still put the game folder
/// from before the update back.
std::optional<std::string> confirm_running_update();

/// Puts the previous game folder back in place of the installed update, whose programs could not start, and
/// records its package as failed for `reason`. Gives the installation as it is again. The caller holds
/// lock_staging's lock.
base::Result<Installation, std::string> roll_back_update(Installation const& installation, std::string_view reason);

/// The package recorded as failed, when one is.
std::optional<FailedUpdate> failed_update(Installation const& installation);

}
