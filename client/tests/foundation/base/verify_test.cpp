/*
 * Checks that format_panic_report names the file, line and column before the message, and that a
 * failed QX_VERIFY_MSG on a thread marked as main ends the process with PANIC_EXIT_STATUS and that
 * report.
 */
#include "base/verify.h"

#include <gtest/gtest.h>
#include <source_location>

namespace quellix::base {
namespace {

TEST(Verify, ReportNamesTheLocationAndTheMessage)
{
    auto const location = std::source_location::current();
    auto const report = format_panic_report(location, "event loop should run");
    auto const expected_prefix = std::string("panicked at ") + location.file_name() + ":"
        + std::to_string(location.line()) + ":" + std::to_string(location.column()) + ":\n";
    EXPECT_EQ(report, expected_prefix + "event loop should run");
    // With an empty message the trailing colon and line break are dropped too, so the report ends
    // at the column.
    EXPECT_EQ(format_panic_report(location, ""), expected_prefix.substr(0, expected_prefix.size() - 2));
}

TEST(VerifyDeathTest, ACrashOnTheMainThreadEndsTheProgramWithAFailureStatus)
{
    EXPECT_EXIT(
        {
            mark_main_thread();
            QX_VERIFY_MSG(false, "broken invariant");
        },
        testing::ExitedWithCode(PANIC_EXIT_STATUS), "panicked at .*verify_test.cpp:[0-9]+:[0-9]+:\nbroken invariant");
}

}
}
