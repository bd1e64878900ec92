// The client program's entry: prepares the process in a fixed order, runs the window event loop with the
// window application object, and drops it at the end.
#pragma once

#include "main/build_launch_config.h"
#include "platform/file_lock.h"
#include "session_slot/seams.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace quellix::main {

/// Runs the client; the result is the process's exit status.
int client_main(int argc, char const* const* argv);

/// The folder to make the working folder at start, if any: the executable's folder when the current folder
/// has no entry "www" and the executable's folder has one.
std::optional<std::filesystem::path> choose_working_folder(
    std::filesystem::path const& current, std::optional<std::filesystem::path> const& executable_folder);

/// The subsystems the program's application reaches through its seams. The sheets start loading here, before
/// the window exists, so that decoding them overlaps the window's and the GPU's set-up. The probe's load comes from
/// `launch`.
app::Seams program_seams(app::LaunchConfig const& launch);

/// The process should end with this status before any window exists.
struct StartupExit {
    int status;
};

/// Exit status of a start the program refuses (an option of another build, a malformed bench size).
inline constexpr int REFUSED_EXIT_STATUS = 1;
/// Exit status of a start where no window could be made (no display, no Vulkan driver).
inline constexpr int NO_WINDOW_EXIT_STATUS = 70;
/// Exit status of a start whose data folder another client is using, or whose lock file is not a file the client
/// can lock (as the system's "try again later").
inline constexpr int DATA_FOLDER_IN_USE_EXIT_STATUS = 75;

/// The data folder's lock, held until the process ends, or why there is none although nothing else holds it and
/// nothing but a file stands at its path (the start goes on without it, with a warning).
struct DataFolderLock {
    std::optional<platform::FileLock> held;
    std::string failure;
};
/// The start stops: another client holds the lock, or what stands at the lock's path is not a file of the client's
/// to lock. What the player is told.
struct DataFolderUnavailable {
    std::string text;
};

/// Takes the lock of "quellix.lock" in the data folder, waiting two seconds for a client that an update restarts to
/// end. Before the log is emptied and the config read: both may be another client's.
std::variant<DataFolderLock, DataFolderUnavailable> lock_data_folder();

/// The command-line steps of the start: parse, refuse --editor, build the launch configuration, read the
/// bench size, refuse --capture. Messages go to `out` and `err`; nothing else is set up.
std::variant<LaunchConfig, StartupExit> prepare_launch(
    std::span<char const* const> argv, std::ostream& out, std::ostream& err);

/// Sends log records to "quellix.log" in the data folder (emptied first, an earlier "quellix.log.1" removed; past
/// 8 MiB the file rolls over to "quellix.log.1"), or to standard error when there is no data folder or the file
/// cannot be opened as the client's own file (a link, a file with other names, a pipe are refused, with one line on
/// standard error that says why). Returns the log file's path, empty when the records go to standard error.
std::string start_logging();

}
