// Named threads whose entry reports anything that escapes it as a crash of that thread alone.
#pragma once

#include "base/result.h"

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace quellix::base {

/// The longest thread name the OS keeps (Linux: 15 bytes plus the terminator).
inline constexpr std::size_t MAX_OS_THREAD_NAME_BYTES = 15;

/// The name given to the OS for a thread called `name`: "quellix-" shortens to "qx-", then the name is cut
/// to MAX_OS_THREAD_NAME_BYTES. Crash reports keep the full name.
std::string os_thread_name(std::string_view name);

enum class ThreadError {
    SpawnFailed,
};

std::string_view to_string(ThreadError);

/// A joinable, named thread. Dropping a joinable Thread joins it.
class Thread {
public:
    Thread() = default;
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&& other) noexcept;
    Thread(Thread const&) = delete;
    Thread& operator=(Thread const&) = delete;
    ~Thread();

    /// Starts `entry` on a new thread called `name`. Whatever escapes `entry` is reported as a crash of that
    /// thread, which then ends; the program goes on.
    static Result<Thread, ThreadError> spawn(std::string name, std::function<void()> entry);

    bool joinable() const { return m_thread.joinable(); }
    void join();
    void detach();

private:
    std::thread m_thread;
};

/// Ends the calling thread at once, unwinding its stack. Used by the panic path for worker threads.
[[noreturn]] void end_current_thread();

}
