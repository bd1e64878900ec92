// Quit signals. Inside a signal handler only async-signal-safe calls are allowed, so the handler writes one byte
// to a pipe and returns; the thread "quit-signals" reads the pipe and calls the quit handler, which may do
// anything an ordinary thread may (post an event to the window loop).
#include "platform/quit_signals.h"

#include "base/thread.h"
#include "platform/platform_log_targets.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace quellix::platform {

namespace {

constexpr std::array<int, 2> QUIT_SIGNALS { SIGINT, SIGTERM };

struct QuitWatch {
    std::mutex mutex;
    std::function<void()> handler;
    /// Signals read while no handler was set.
    uint32_t pending { 0 };
    bool thread_started { false };
};

// Never destroyed: the signal thread blocks in read(2) until the process ends and may still use it then.
QuitWatch& quit_watch()
{
    static auto* watch = new QuitWatch;
    return *watch;
}

// The pipe's write end, set once before the first handler is installed and never closed.
int g_signal_write_end = -1;

void on_quit_signal(int)
{
    int const saved_errno = errno;
    char const byte = 1;
    // The write end does not block: a pipe too full to take the byte already holds quits the thread has yet to
    // read, so nothing is lost by dropping it.
    [[maybe_unused]] auto const written = write(g_signal_write_end, &byte, 1);
    errno = saved_errno;
}

void deliver_quit()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(quit_watch().mutex);
        if (!quit_watch().handler) {
            ++quit_watch().pending;
            return;
        }
        handler = quit_watch().handler;
    }
    handler();
}

void read_quit_signals(int read_end)
{
    while (true) {
        std::array<char, 16> bytes {};
        auto const count = read(read_end, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            PLATFORM_LOG.error(
                "Quit signals are no longer read: {}", count < 0 ? std::strerror(errno) : "the pipe closed");
            return;
        }
        for (ssize_t index = 0; index < count; ++index)
            deliver_quit();
    }
}

// The pipe and the thread that reads it; false when either cannot be made (the signals then keep their old
// disposition).
bool start_quit_thread()
{
    auto& watch = quit_watch();
    std::lock_guard lock(watch.mutex);
    if (watch.thread_started)
        return true;
    std::array<int, 2> ends {};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        PLATFORM_LOG.error("No pipe for quit signals: {}", std::strerror(errno));
        return false;
    }
    if (fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0)
        PLATFORM_LOG.warn("The quit signals' pipe may block: {}", std::strerror(errno));
    auto thread = base::Thread::spawn("quit-signals", [read_end = ends[0]] { read_quit_signals(read_end); });
    if (!thread) {
        PLATFORM_LOG.error("No thread for quit signals: {}", base::to_string(thread.error()));
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    // It blocks in read(2) for the life of the process.
    thread->detach();
    g_signal_write_end = ends[1];
    watch.thread_started = true;
    return true;
}

}

void watch_quit_signals()
{
    if (!start_quit_thread())
        return;
    for (int const number : QUIT_SIGNALS) {
        struct sigaction action { };
        action.sa_handler = on_quit_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (sigaction(number, &action, nullptr) != 0)
            PLATFORM_LOG.error("Signal {} is not caught: {}", number, std::strerror(errno));
    }
}

void set_quit_handler(std::function<void()> handler)
{
    uint32_t pending = 0;
    {
        std::lock_guard lock(quit_watch().mutex);
        quit_watch().handler = handler;
        if (handler)
            pending = std::exchange(quit_watch().pending, 0);
    }
    for (uint32_t index = 0; index < pending; ++index)
        handler();
}

}
