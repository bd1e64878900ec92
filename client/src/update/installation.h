// An installed copy of the game on Linux: a game folder holding the launcher, the client programs, the assets and
// a version file, and beside it a staging folder where a downloaded package waits until the launcher swaps it in
// at the next start.
#pragma once

#include "base/result.h"
#include "update/semver.h"

#include <filesystem>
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
/// The update channel an installed copy follows.
inline constexpr std::string_view DEFAULT_CHANNEL = "linux";

struct Installation {
    std::filesystem::path game_folder;
    SemVer version;

    std::filesystem::path staging_folder() const;
};

/// The installation whose game folder is `game_folder`; the error says why it is not one.
base::Result<Installation, std::string> locate_installation(std::filesystem::path const& game_folder);

/// The installation the running program belongs to (its program file's folder).
base::Result<Installation, std::string> locate_running_installation();

/// A package waiting in the staging folder.
struct PendingUpdate {
    std::string version;
    std::string file_name;
};

/// Records a verified package, already in the staging folder, as the one to install next.
base::Result<void, std::string> write_pending_update(Installation const& installation, PendingUpdate const& pending);

/// Installs a waiting package newer than the installed version: unpacks it beside the game folder, checks that it
/// holds the launcher and the version file of the version it claims, swaps it with the game folder in one step
/// and removes the staging folder with the old files. Gives the version installed, or none when nothing newer
/// waits (a stale package is removed). The game folder is left as it was when any step before the swap fails.
base::Result<std::optional<SemVer>, std::string> apply_pending_update(Installation const& installation);

}
