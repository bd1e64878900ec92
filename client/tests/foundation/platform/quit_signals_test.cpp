// The quit signals: SIGINT and SIGTERM sent to the process reach the quit handler on the signal thread, the
// interrupt even when the process started with it ignored, and a signal that came before any handler waits for
// the first one set.
#include "platform/quit_signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <unistd.h>

namespace quellix::platform {
namespace {

/// Counts the quit handler's calls and waits for them.
class QuitCounter {
public:
    std::function<void()> handler()
    {
        return [this] {
            std::lock_guard lock(m_mutex);
            ++m_calls;
            m_changed.notify_all();
        };
    }

    /// Waits (at most ten seconds) until the handler has run `calls` times; returns the count then.
    int wait_for(int calls)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_calls >= calls; });
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls { 0 };
};

TEST(QuitSignals, EachSignalReachesTheHandlerEvenWhenTheInterruptWasIgnored)
{
    // What a shell does to a job it starts in the background of a script.
    std::signal(SIGINT, SIG_IGN);
    watch_quit_signals();
    QuitCounter counter;
    set_quit_handler(counter.handler());

    struct Case {
        char const* name;
        int number;
    };
    Case const cases[] = { { "SIGINT", SIGINT }, { "SIGTERM", SIGTERM }, { "SIGINT again", SIGINT } };
    int expected = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ++expected;
        ASSERT_EQ(kill(getpid(), c.number), 0);
        EXPECT_EQ(counter.wait_for(expected), expected) << "one call per signal; the process lives on";
    }
    set_quit_handler({});
}

TEST(QuitSignals, ASignalBeforeAnyHandlerReachesTheFirstOneSet)
{
    watch_quit_signals();
    set_quit_handler({});
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    QuitCounter counter;
    set_quit_handler(counter.handler());
    EXPECT_EQ(counter.wait_for(1), 1);
    set_quit_handler({});
}

}
}
