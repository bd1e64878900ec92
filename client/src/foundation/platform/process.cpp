// Processes through posix_spawn, which reports a program that cannot be started (a failed exec) to the caller
// instead of leaving a child that exits with an unexplained status.
#include "platform/process.h"

#include "platform/file_io.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quellix::platform {

namespace {

std::string error_text(int code) { return std::error_code(code, std::generic_category()).message(); }

/// The command line of a process is limited by the system (ARG_MAX, 2 MiB by default); this bounds what is read
/// back of ours.
constexpr std::size_t MAX_COMMAND_LINE_BYTES = 4u << 20;

}

namespace {

/// A descriptor the new process keeps (the rest close at its start), named to it by an environment variable.
struct HandedDescriptor {
    int fd { -1 };
    char const* variable { nullptr };
};

base::Result<int, std::string> spawn(std::filesystem::path const& program, std::span<char const* const> arguments,
    std::filesystem::path const& working_folder, std::optional<HandedDescriptor> handed)
{
    std::string const path = program.string();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (char const* argument : arguments)
        argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (int const code = posix_spawn_file_actions_init(&actions); code != 0)
        return base::Unexpected(error_text(code));
    int code = posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
    char** environment = environ;
    std::vector<std::string> entries;
    std::vector<char*> handed_environment;
    if (handed) {
        // Duplicating a descriptor onto itself clears its close-at-start flag in the new process only.
        if (code == 0)
            code = posix_spawn_file_actions_adddup2(&actions, handed->fd, handed->fd);
        std::string const prefix = std::string(handed->variable) + "=";
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with(prefix))
                entries.emplace_back(*entry);
        }
        entries.push_back(prefix + std::to_string(handed->fd));
        for (auto& entry : entries)
            handed_environment.push_back(entry.data());
        handed_environment.push_back(nullptr);
        environment = handed_environment.data();
    }
    pid_t process_id = 0;
    if (code == 0)
        code = posix_spawn(&process_id, path.c_str(), &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    if (code != 0)
        return base::Unexpected(error_text(code));
    return static_cast<int>(process_id);
}

}

base::Result<int, std::string> spawn_process(std::filesystem::path const& program,
    std::span<char const* const> arguments, std::filesystem::path const& working_folder)
{
    return spawn(program, arguments, working_folder, std::nullopt);
}

base::Result<int, std::string> spawn_process_handing(FolderLock const& lock, char const* variable,
    std::filesystem::path const& program, std::span<char const* const> arguments,
    std::filesystem::path const& working_folder)
{
    return spawn(program, arguments, working_folder, HandedDescriptor { lock.descriptor(), variable });
}

std::optional<ProcessEnd> peek_process_end(int process_id)
{
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(process_id), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR)
            return ProcessEnd {};
    }
    // With WNOHANG a child that still runs leaves the record empty.
    if (info.si_pid == 0)
        return std::nullopt;
    if (info.si_code != CLD_EXITED)
        return ProcessEnd {};
    return ProcessEnd { info.si_status };
}

void keep_ended_children() { ::signal(SIGCHLD, SIG_DFL); }

std::vector<std::string> own_arguments()
{
    std::vector<std::string> arguments;
    auto const line = read_file_prefix("/proc/self/cmdline", MAX_COMMAND_LINE_BYTES);
    if (!line)
        return arguments;
    // The arguments, each ended by a zero byte; the first is the program's own name.
    std::string_view rest = *line;
    bool first = true;
    while (!rest.empty()) {
        auto const end = rest.find('\0');
        auto const argument = rest.substr(0, end);
        if (!first)
            arguments.emplace_back(argument);
        first = false;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return arguments;
}

void end_process_now(int status) { ::_exit(status); }

}
