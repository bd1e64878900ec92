// Starting programs: their arguments and working folder as given, how they ended as seen without collecting them,
// the system's reason when one cannot start, and this process's own arguments as the system keeps them.
#include "platform/process.h"

#include "support/process_end.h"
#include "support/step_until.h"
#include "support/temp_dir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace quellix::platform {
namespace {

TEST(Process, StartsAProgramWithItsArgumentsInItsWorkingFolder)
{
    test::TempDir dir;
    auto const out = dir.path() / "out";
    // The shell writes its working folder and its two arguments, then exits with a status of its own.
    char const* const arguments[]
        = { "-c", "pwd > out; printf '%s|%s' \"$0\" \"$1\" >> out; exit 7", "two words", "\xFF" };
    auto const started = spawn_process("/bin/sh", arguments, dir.path());
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ(test::exit_status_of(*started), 7);
    EXPECT_EQ(test::read_text_file(out), dir.path().string() + "\ntwo words|\xFF");
    // Once collected it is no child any more: it tells no status.
    auto const collected = peek_process_end(*started);
    ASSERT_TRUE(collected.has_value());
    EXPECT_EQ(collected->exit_status, std::nullopt);
}

TEST(Process, PeeksAtHowAProgramEndedWithoutCollectingIt)
{
    test::TempDir dir;
    struct Case {
        char const* name;
        char const* script;
        std::optional<int> status;
    };
    Case const cases[] = {
        { "an exit", "exit 5", 5 },
        { "a signal", "kill -9 $$", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.path() / "go");
        // The program runs until the test lets it go on.
        std::string const script = std::string("while [ ! -e go ]; do sleep 0.01; done; ") + c.script;
        char const* const arguments[] = { "-c", script.c_str() };
        auto const started = spawn_process("/bin/sh", arguments, dir.path());
        ASSERT_TRUE(started.has_value()) << started.error();
        EXPECT_EQ(peek_process_end(*started), std::nullopt);
        test::write_text_file(dir.path() / "go", "");
        std::optional<ProcessEnd> ended;
        ASSERT_TRUE(test::step_until(
            [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return true;
            },
            [&] { return (ended = peek_process_end(*started)).has_value(); }, 4000));
        EXPECT_EQ(ended->exit_status, c.status);
        // Still there to be waited for.
        EXPECT_EQ(peek_process_end(*started)->exit_status, c.status);
        EXPECT_EQ(test::exit_status_of(*started), c.status);
    }
}

TEST(Process, GivesTheSystemsReasonWhenAProgramCannotStart)
{
    test::TempDir dir;
    test::write_text_file(dir.path() / "text", "not a program");
    struct Case {
        char const* name;
        std::filesystem::path program;
        std::filesystem::path folder;
        std::string error;
    };
    Case const cases[] = {
        { "a missing program", dir.path() / "missing", dir.path(), "No such file or directory" },
        { "a file that may not run", dir.path() / "text", dir.path(), "Permission denied" },
        { "a missing working folder", "/bin/sh", dir.path() / "missing", "No such file or directory" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto const started = spawn_process(test.program, {}, test.folder);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error(), test.error);
    }
}

TEST(Process, KnowsItsOwnArguments)
{
    auto const all = testing::internal::GetArgvs();
    EXPECT_EQ(own_arguments(), std::vector<std::string>(all.begin() + 1, all.end()));
}

}
}
