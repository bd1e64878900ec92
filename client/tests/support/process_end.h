// Waits for a program a test started to end, as the program's own look at it (peek_process_end) tells, then
// collects it so that it leaves nothing behind.
#pragma once

#include "platform/process.h"

#include <chrono>
#include <optional>
#include <sys/wait.h>
#include <thread>

namespace quellix::test {

/// How the process ended, once it has (at most `limit` later; none when it runs on past that). A process that
/// is not a child of this one ends at once, with no exit status.
inline std::optional<platform::ProcessEnd> wait_for_end(
    int process_id, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (auto const ended = platform::peek_process_end(process_id)) {
            ::waitpid(static_cast<pid_t>(process_id), nullptr, 0);
            return ended;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

/// The exit status of a process that ended normally within the limit; none for any other end.
inline std::optional<int> exit_status_of(int process_id)
{
    auto const ended = wait_for_end(process_id);
    return ended ? ended->exit_status : std::nullopt;
}

}
