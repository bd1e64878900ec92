// Starting other programs, and what a program needs to start itself again.
#pragma once

#include "base/result.h"
#include "platform/folder_lock.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quellix::platform {

/// Starts `program` as a new process and does not wait for it. Its argument list is the program's path followed by
/// `arguments`, passed as they are, with no conversion; its working folder is `working_folder`; it inherits this
/// process's environment and standard streams. Gives the new process's id, or the system's text for why the
/// program could not be started (a missing file, no permission to run it, a folder that cannot be entered).
base::Result<int, std::string> spawn_process(std::filesystem::path const& program,
    std::span<char const* const> arguments, std::filesystem::path const& working_folder);

/// As spawn_process, handing the new process `lock`: it holds the lock too until it lets go or ends, and finds it
/// with FolderLock::take_handed(variable, ...). This process keeps holding it as well.
base::Result<int, std::string> spawn_process_handing(FolderLock const& lock, char const* variable,
    std::filesystem::path const& program, std::span<char const* const> arguments,
    std::filesystem::path const& working_folder);

/// How a process this one started ended.
struct ProcessEnd {
    /// Its exit status; none when it did not exit normally (a signal ended it) or is not a child of this one.
    std::optional<int> exit_status;
};

/// Whether a process this one started has ended, looked at without waiting and without collecting it, so that a
/// later look still sees it: none while it runs.
std::optional<ProcessEnd> peek_process_end(int process_id);

/// Keeps the processes this one starts waiting to be collected once they end, as peek_process_end needs: a
/// program that started this one with the child signal ignored would otherwise have the system collect them at
/// once.
void keep_ended_children();

/// The arguments this process was started with, after the program's own name, as the system keeps them.
std::vector<std::string> own_arguments();

/// Ends the process at once with `status`, without running the exit handlers or destructors, which other threads
/// may still be using.
[[noreturn]] void end_process_now(int status);

}
