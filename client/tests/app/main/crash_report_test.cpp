/*
 * Tests the crash reporter: the texts it builds for the crash box and for standard error, and what
 * install_crash_report does when a panic, an uncaught exception or a fatal signal happens.
 * recording_box is passed as the box function. It keeps the last caption and text in globals and
 * counts its calls. The death tests crash inside a child process through EXPECT_EXIT and match its
 * exit status and standard error. The signal test then reads the child's log file from the parent.
 */
#include "main/crash_report.h"

#include "base/log.h"
#include "base/thread.h"
#include "base/verify.h"
#include "platform/file_io.h"
#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string>

namespace quellix::main {
namespace {

TEST(CrashReport, BoxTextNamesTheReportAndTheLog)
{
    // The box text is a header line, a blank line, the whole report, a blank line, then "Details
    // are in " and the log path.
    EXPECT_EQ(crash_box_text("panicked at a.cpp:1:2:\nboom", "/data/Zorvane Quellix/quellix.log"),
        "Zorvane: Quellix has stopped.\n\npanicked at a.cpp:1:2:\nboom\n\nDetails are in /data/Zorvane "
        "Quellix/quellix.log");
    // With an empty log path the text still ends with the phrase and nothing after it.
    EXPECT_TRUE(crash_box_text("r", "").ends_with("\n\nDetails are in "));
}

TEST(CrashReport, StandardErrorIsToldTheMessageAndWhereTheLogIs)
{
    struct Case {
        char const* name;
        char const* report;
        char const* summary;
    };
    Case const cases[] = {
        { "the first line of the message",
            "panicked at app.cpp:115:20:\nFailed to create window: no display (neither DISPLAY nor WAYLAND_DISPLAY is "
            "set)\nVulkan support is either not configured in SDL",
            "Zorvane: Quellix has stopped: Failed to create window: no display (neither DISPLAY nor WAYLAND_DISPLAY "
            "is set)\nDetails are in /data/Zorvane Quellix/quellix.log\n" },
        { "a report without a message", "panicked at a.cpp:1:2",
            "Zorvane: Quellix has stopped: panicked at a.cpp:1:2\nDetails are in /data/Zorvane Quellix/quellix.log\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The summary takes only the line after "panicked at …:" as the message, dropping the
        // lines that follow. A one-line report is used whole.
        EXPECT_EQ(crash_summary_text(c.report, "/data/Zorvane Quellix/quellix.log"), c.summary);
    }
}

// These globals are written by recording_box; g_boxes is reset before each use.
std::string g_caption;
std::string g_text;
int g_boxes = 0;

void recording_box(std::string_view caption, std::string_view text)
{
    g_caption = std::string(caption);
    g_text = std::string(text);
    ++g_boxes;
}

TEST(CrashReport, AWorkerCrashIsLoggedAndBoxedAndTheProgramGoesOn)
{
    test::TempDir dir;
    auto const log_path = (dir.path() / "quellix.log").string();
    // Marking this thread as the main one lets the panic on the worker be reported without ending
    // the process.
    base::mark_main_thread();
    // The log rolls to log_path + ".1" past 1 << 20, i.e. 1048576 bytes.
    base::install_log_sink(platform::LogFile::create(log_path, log_path + ".1", 1 << 20).value());
    install_crash_report(log_path, recording_box);
    g_boxes = 0;

    testing::internal::CaptureStderr();
    auto worker = base::Thread::spawn("quellix-sim", [] { base::panic("simulation state broken"); });
    ASSERT_TRUE(worker);
    worker->join();
    auto const told = testing::internal::GetCapturedStderr();

    // The hook and sink are cleared before the expectations, so later tests do not report through
    // them.
    base::set_panic_hook(nullptr);
    base::install_log_sink(nullptr);
    EXPECT_EQ(g_boxes, 1);
    EXPECT_EQ(g_caption, "Zorvane: Quellix");
    EXPECT_TRUE(g_text.starts_with("Zorvane: Quellix has stopped.\n\npanicked at ")) << g_text;
    // The report text ends with ":" after the location, then the panic message on its own line.
    EXPECT_TRUE(g_text.ends_with(":\nsimulation state broken\n\nDetails are in " + log_path)) << g_text;
    auto const log = test::read_text_file(log_path);
    EXPECT_NE(log.find(" ERROR quellixclient] panicked at "), std::string::npos) << log;
    EXPECT_NE(log.find("\n    simulation state broken\n"), std::string::npos) << log;
    // Standard error receives exactly the one-line summary followed by the log path.
    EXPECT_EQ(told, "Zorvane: Quellix has stopped: simulation state broken\nDetails are in " + log_path + "\n");
}

// On the main thread the report is logged and the process then exits with PANIC_EXIT_STATUS. The
// regex escapes the bracket.
TEST(CrashReportDeathTest, AMainThreadCrashEndsTheProgramAfterTheReport)
{
    EXPECT_EXIT(
        {
            base::mark_main_thread();
            base::install_log_sink(std::make_unique<base::StderrLogSink>());
            install_crash_report("", recording_box);
            base::panic("event loop should run: lost");
        },
        testing::ExitedWithCode(base::PANIC_EXIT_STATUS), "ERROR quellixclient\\] panicked at .*event loop should run");
}

// The anchored regex shows that standard error holds only the two summary lines; the panic
// message's second line goes to the log alone.
TEST(CrashReportDeathTest, WithALogFileStandardErrorIsToldInTwoLines)
{
    test::TempDir dir;
    auto const log_path = (dir.path() / "quellix.log").string();
    EXPECT_EXIT(
        {
            base::mark_main_thread();
            base::install_log_sink(platform::LogFile::create(log_path, log_path + ".1", 1 << 20).value());
            install_crash_report(log_path, recording_box);
            base::panic("Failed to create window: no display\nSDL's words");
        },
        testing::ExitedWithCode(base::PANIC_EXIT_STATUS),
        "^Zorvane: Quellix has stopped: Failed to create window: no display\nDetails are in .*quellix.log\n$");
}

// std::terminate without an exception in flight is reported as a panic at an unknown location with
// the message "terminate called".
TEST(CrashReportDeathTest, AnUncaughtExceptionIsReported)
{
    EXPECT_EXIT(
        {
            base::install_log_sink(std::make_unique<base::StderrLogSink>());
            install_crash_report("", recording_box);
            std::terminate();
        },
        testing::ExitedWithCode(base::PANIC_EXIT_STATUS), "panicked at an unknown location:\n    terminate called");
}

// The predicate accepts death by a signal or any non-zero exit, because the earlier handler
// decides how the child ends.
TEST(CrashReportDeathTest, AFatalSignalLeavesALineInTheLog)
{
    test::TempDir dir;
    auto const log_path = (dir.path() / "quellix.log").string();
    EXPECT_EXIT(
        {
            base::install_log_sink(platform::LogFile::create(log_path, log_path + ".1", 1 << 20).value());
            install_crash_report(log_path, recording_box);
            std::raise(SIGSEGV);
        },
        // The signal goes on to the handler that was there before: the system's, or a sanitizer's.
        [](int status) { return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0); }, "");
    // The file is read in the parent after the child has died, so the line was written before the
    // signal was passed on.
    auto const log = test::read_text_file(log_path);
    EXPECT_NE(log.find(" ERROR quellixclient] fatal signal SIGSEGV\n"), std::string::npos) << log;
    // The timestamp is written without the C library's time functions; it must still be the usual form.
    auto const now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto const usual = base::format_log_line(now, base::LogLevel::Error, "quellixclient", "");
    ASSERT_GE(log.size(), usual.size());
    // Only the first 11 characters and the "Z " at positions 20–21 are compared with a freshly
    // formatted line, so the time of day need not match digit for digit.
    EXPECT_EQ(log.substr(0, 11), usual.substr(0, 11)) << "the date";
    EXPECT_EQ(log.substr(20, 2), "Z ");
}

}
}
