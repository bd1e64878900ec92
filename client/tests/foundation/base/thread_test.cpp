/*
 * Tests the thread wrapper. os_thread_name shortens a name to the 15 bytes the OS takes, and
 * Thread::spawn gives the OS that short name. An uncaught exception or a failed QX_VERIFY on a
 * spawned thread is reported through the panic hook with the full name and ends only that thread.
 * Each test marks the main thread, installs counting_hook, resets the count and removes the hook
 * at the end.
 */
#include "base/thread.h"

#include "base/verify.h"

#include <atomic>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdexcept>
#include <string>

namespace quellix::base {
namespace {

TEST(Thread, OsNamesFitFifteenBytes)
{
    struct Case {
        char const* name;
        char const* os_name;
    };
    // A name over 15 bytes has its quellix- prefix shortened to qx-, as with quellix-udp-reader;
    // otherwise it keeps its first 15 bytes, as drawable-acquire does.
    constexpr Case cases[] = {
        { "quellix-sim", "quellix-sim" },
        { "quellix-sim-tick", "qx-sim-tick" },
        { "quellix-udp-reader", "qx-udp-reader" },
        { "drawable-acquire", "drawable-acquir" },
        { "death-clip-upload", "death-clip-uplo" },
        { "update", "update" },
        { "exactly-15-byte", "exactly-15-byte" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(os_thread_name(c.name), c.os_name);
    }
}

// counting_hook writes these on the crashing thread; the string is read only after join.
std::atomic<int> g_reports { 0 };
std::string g_last_report;

void counting_hook(std::string_view report)
{
    g_last_report = std::string(report);
    g_reports.fetch_add(1);
}

// The crash report, the one place the program names a thread in full, keeps the name the OS was given short.
TEST(Thread, KeepsTheFullNameForReportsAndGivesTheOsTheShortOne)
{
    mark_main_thread();
    set_panic_hook(counting_hook);
    g_reports = 0;

    char os_name[32] = {};
    auto thread = Thread::spawn("quellix-udp-reader", [&] {
        // The name is read on the spawned thread itself, before it throws.
        pthread_getname_np(pthread_self(), os_name, sizeof os_name);
        throw std::runtime_error("socket gone");
    });
    ASSERT_TRUE(thread);
    thread->join();
    EXPECT_STREQ(os_name, "qx-udp-reader");
    EXPECT_EQ(g_reports.load(), 1);
    EXPECT_NE(g_last_report.find("uncaught exception in thread 'quellix-udp-reader': socket gone"), std::string::npos)
        << g_last_report;

    set_panic_hook(nullptr);
}

TEST(Thread, ACrashEndsOnlyTheCrashingThread)
{
    mark_main_thread();
    set_panic_hook(counting_hook);
    g_reports = 0;

    std::atomic<bool> unwound { false };
    std::atomic<bool> after_panic { false };
    struct SetOnUnwind {
        std::atomic<bool>& flag;
        ~SetOnUnwind() { flag = true; }
    };
    auto verify_thread = Thread::spawn("verify-crash", [&] {
        // The guard's destructor runs only if the failed check unwinds the stack, and the line
        // after the check must never run.
        SetOnUnwind guard { unwound };
        QX_VERIFY(1 + 1 == 3);
        after_panic = true;
    });
    ASSERT_TRUE(verify_thread);
    verify_thread->join();
    EXPECT_EQ(g_reports.load(), 1);
    EXPECT_TRUE(unwound.load()) << "the crashing thread's stack is unwound";
    EXPECT_FALSE(after_panic.load());
    EXPECT_NE(g_last_report.find("assertion failed: 1 + 1 == 3"), std::string::npos) << g_last_report;

    // A second thread that crashes after the first shows the program keeps going; the count
    // reaches two.
    auto throwing_thread = Thread::spawn("quellix-update", [] { throw std::runtime_error("feed unreachable"); });
    ASSERT_TRUE(throwing_thread);
    throwing_thread->join();
    EXPECT_EQ(g_reports.load(), 2);
    EXPECT_NE(g_last_report.find("uncaught exception in thread 'quellix-update': feed unreachable"), std::string::npos)
        << g_last_report;

    set_panic_hook(nullptr);
}

}
}
