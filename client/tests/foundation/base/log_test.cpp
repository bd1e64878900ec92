/*
 * Checks the logging path from record to line. format_log_line builds one line from a time, a
 * level, a target and a message. log_passes picks a level threshold for a target, and LogTarget
 * formats only the records that pass while a sink is installed. LogFolder counts repeats of one
 * target and format string, writes the first ones and reports the rest as one fold line. Several
 * tests act on the process-wide sink and folds, which reach the sink only through flush_log_folds
 * or a sink change, so each test flushes or removes its sink before reading lines.
 */
#include "base/log.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace quellix::base {
namespace {

using namespace std::chrono;

TEST(Log, LineFormat)
{
    auto const time = sys_days { year { 2026 } / 12 / 13 } + hours { 5 } + minutes { 24 } + seconds { 20 };
    // The level name is padded to five characters, so WARN and INFO are followed by two spaces and
    // ERROR or TRACE by one, keeping the target in one column.
    EXPECT_EQ(format_log_line(time, LogLevel::Warn, "quellix::net::connection", "lost"),
        "[2026-12-13T05:24:20Z WARN  quellix::net::connection] lost\n");
    EXPECT_EQ(
        format_log_line(time, LogLevel::Error, "quellixclient", "x"), "[2026-12-13T05:24:20Z ERROR quellixclient] x\n");
    // Each newline inside the message starts a continuation line indented by four spaces, and a
    // single newline ends the record.
    EXPECT_EQ(format_log_line(time, LogLevel::Info, "quellix", "first\nsecond\nthird"),
        "[2026-12-13T05:24:20Z INFO  quellix] first\n    second\n    third\n");
    EXPECT_EQ(format_log_line(sys_seconds {}, LogLevel::Trace, "t", ""), "[1970-01-01T00:00:00Z TRACE t] \n");
}

TEST(Log, ThresholdsByLongestTargetPrefix)
{
    struct Case {
        LogLevel level;
        char const* target;
        bool passes;
    };
    // Read together, the rows show that the longest matching prefix wins: quellix::net::connection
    // stops Debug, quellix::audio::bank lets it through, and plain quellix stops Trace. The match
    // is case-sensitive, so Quellix fails Info.
    constexpr Case cases[] = {
        { LogLevel::Info, "quellixclient", true },
        { LogLevel::Info, "quellix", true },
        { LogLevel::Info, "quellix::net::connection", true },
        { LogLevel::Debug, "quellix::net::connection", false },
        { LogLevel::Debug, "quellix::audio::bank", true },
        { LogLevel::Trace, "quellix::audio::bank", false },
        { LogLevel::Trace, "quellix", false },
        { LogLevel::Info, "wgpu_core", false },
        { LogLevel::Warn, "wgpu_core", true },
        { LogLevel::Error, "", true },
        { LogLevel::Info, "Quellix", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << level_name(c.level) << " " << c.target);
        EXPECT_EQ(log_passes(c.level, c.target), c.passes);
    }
}

TEST(Log, TargetsFormatOnlyWhatPassesAndDropWithoutASink)
{
    constexpr LogTarget module { "quellix::sim_host" };
    constexpr LogTarget foreign { "some_library" };
    std::vector<std::string> lines;
    {
        test::LogCapture capture;
        module.info("stepped {} times", 3);
        // Debug is below this target's threshold, so the record is dropped before formatting; the
        // foreign target's Info below is dropped the same way.
        module.debug("never {}", 1);
        foreign.info("not shown");
        foreign.warn("shown");
        lines = capture.lines();
    }
    // With no sink installed, even Error reports disabled, so enabled weighs the sink as well as
    // the threshold, and the error call after it writes nothing.
    EXPECT_FALSE(module.enabled(LogLevel::Error)) << "without a sink records are dropped";
    module.error("dropped");

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" INFO  quellix::sim_host] stepped 3 times\n")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" WARN  some_library] shown\n")) << lines[1];
}

using Clock = steady_clock;

// A source is a target and a format string: each folds on its own, ten lines a second, and once its second is over
// the next record of any source brings the line that tells how many were left out, before that record.
TEST(Log, RepeatedLinesOfOneSourceAreFoldedAfterTenASecond)
{
    LogFolder folder;
    std::vector<LogFold> due;
    Clock::time_point const start { seconds { 100 } };
    // Every record here is a Warn; admit returns whether the record's own line is written and
    // appends any folds that fall due to `due`.
    auto const admit
        = [&](std::string_view target, std::string_view source, std::string_view message, Clock::duration after) {
              return folder.admit(LogLevel::Warn, target, source, message, start + after, due);
          };

    std::size_t written = 0;
    for (int i = 0; i < 25; ++i)
        written += admit("quellix::client", "bad player id {}", fmt::format("bad player id {}", i), milliseconds { i })
            ? 1
            : 0;
    // Twenty-five records arrive within 25 ms: the first ten, ids 0 to 9, are written and the
    // other fifteen are counted.
    EXPECT_EQ(written, LOG_LINES_PER_SOURCE_SECOND);
    EXPECT_TRUE(admit("quellix::client", "other {}", "other 1", milliseconds { 30 })) << "another format string";
    EXPECT_TRUE(admit("quellix::net", "bad player id {}", "bad player id 1", milliseconds { 30 }))
        << "the same format string of another target";
    EXPECT_TRUE(admit("quellix::net", "x", "x", milliseconds { 999 }));
    // The first source's second began at 0 ms and ends at 1000 ms, so nothing is due at 999 ms.
    EXPECT_TRUE(due.empty()) << "the second is not over";

    // The first record a second after the source's first line brings the fold, the first line left out quoted.
    EXPECT_TRUE(admit("quellix::net", "x", "x", milliseconds { 1000 }));
    // Exactly 1000 ms already counts as over: 25 - 10 = 15 are left out and id 10, the eleventh
    // record, is quoted. The fold keeps the level and target of the folded source, not of the
    // record that brought it.
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].level, LogLevel::Warn);
    EXPECT_EQ(due[0].target, "quellix::client");
    EXPECT_EQ(due[0].message, "left out 15 more lines like this one: bad player id 10");
    due.clear();

    // A new second writes ten again; a single line left out is told in the singular, by the source itself.
    for (int i = 0; i < 11; ++i)
        admit("quellix::client", "bad player id {}", "again", milliseconds { 1500 });
    // The earlier second is over, so a new one starts at 1500 ms: ten of the eleven pass and the
    // eleventh, "again", waits in the count.
    EXPECT_TRUE(due.empty());
    // At 2500 ms the fold is due, and the source's own record is still written, starting a new
    // second with one line already counted.
    EXPECT_TRUE(admit("quellix::client", "bad player id {}", "later", milliseconds { 2500 }));
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].message, "left out 1 more line like this one: again");
    due.clear();

    // What is still counting when the sink changes is told then; a source with nothing left out says nothing.
    for (int i = 0; i < 12; ++i)
        admit("quellix::client", "bad player id {}", std::string(300, 'z'), milliseconds { 2600 });
    // The 2500 ms record used one of the ten, so of twelve records at 2600 ms nine are written and
    // three counted; flush hands that fold over before its second ends.
    folder.flush(due);
    ASSERT_EQ(due.size(), 1u);
    // The quoted line keeps LOG_FOLD_EXAMPLE_BYTES of its 300 bytes and is followed by a
    // three-byte UTF-8 mark.
    EXPECT_EQ(due[0].message,
        "left out 3 more lines like this one: " + std::string(LOG_FOLD_EXAMPLE_BYTES, 'z') + "\xE2\x80\xA6")
        << "a long line is quoted in part";
    due.clear();
    folder.flush(due);
    EXPECT_TRUE(due.empty());
}

TEST(Log, SourcesPastTheCountedOnesAreWrittenAsTheyCome)
{
    LogFolder folder;
    std::vector<LogFold> due;
    Clock::time_point const now { seconds { 5 } };
    std::vector<std::string> sources;
    for (std::size_t i = 0; i <= LOG_FOLD_SOURCES; ++i)
        sources.push_back(fmt::format("source {}", i));
    for (std::size_t i = 0; i < LOG_FOLD_SOURCES; ++i)
        ASSERT_TRUE(folder.admit(LogLevel::Info, "t", sources[i], "m", now, due));
    for (uint32_t i = 0; i < 3 * LOG_LINES_PER_SOURCE_SECOND; ++i)
        EXPECT_TRUE(folder.admit(LogLevel::Info, "t", sources.back(), "m", now, due));
    EXPECT_TRUE(due.empty());
}

// At the program's end the folds still counting are told, so the log accounts for every line.
TEST(Log, TheFoldsStillCountingAreToldAtTheEnd)
{
    test::LogCapture capture;
    constexpr LogTarget target { "quellix::client" };
    // Fifteen warnings arrive in one second: ids 100 to 109 are written and the five from 110 on
    // are folded, with 110 quoted.
    for (int i = 0; i < 15; ++i)
        target.warn("bad player id {}", 100 + i);
    flush_log_folds();
    EXPECT_EQ(capture.records(), 15u);
    ASSERT_FALSE(capture.lines().empty());
    EXPECT_TRUE(capture.lines().back().ends_with(
        " WARN  quellix::client] left out 5 more lines like this one: bad player id 110\n"))
        << capture.lines().back();
}

// Many threads logging one line at once: every line is whole, and the lines written and the ones the folds count make
// up every record. The folds still counting reach the sink being replaced.
TEST(Log, LinesOfConcurrentThreadsAreWholeAndEveryOneIsCounted)
{
    std::vector<std::string> lines;
    // write_line pushes onto a plain vector without a lock of its own, so lines stay whole only if
    // the logger hands the sink one line at a time.
    class Sink final : public LogSink {
    public:
        explicit Sink(std::vector<std::string>& lines)
            : m_lines(lines)
        {
        }
        void write_line(std::string_view line) override { m_lines.emplace_back(line); }
        int signal_safe_descriptor() const override { return -1; }

    private:
        std::vector<std::string>& m_lines;
    };
    install_log_sink(std::make_unique<Sink>(lines));
    {
        std::vector<std::thread> writers;
        for (int writer = 0; writer < 4; ++writer) {
            // Four writers of 500 records each, 2000 in all, share one target and one format
            // string and so form one source.
            writers.emplace_back([writer] {
                constexpr LogTarget target { "quellix::test" };
                for (int i = 0; i < 500; ++i)
                    target.warn("writer {} line {}\nwith a second line of {}", writer, i, std::string(40, 'x'));
            });
        }
        for (auto& thread : writers)
            thread.join();
    }
    // Removing the sink sends it the folds still counting first, so the vector then holds every
    // record, written or folded.
    install_log_sink(nullptr);

    std::size_t records = 0;
    std::size_t folds = 0;
    for (auto const& line : lines) {
        auto const head = line.find(" WARN  quellix::test] ");
        ASSERT_NE(head, std::string::npos) << line;
        auto message = line.substr(head + std::string_view(" WARN  quellix::test] ").size());
        constexpr std::string_view FOLD = "left out ";
        if (message.starts_with(FOLD)) {
            // stoul reads the count after "left out " and stops at the following space.
            records += std::stoul(message.substr(FOLD.size()));
            ++folds;
            message = message.substr(message.find(": ") + 2);
        } else {
            ++records;
        }
        EXPECT_TRUE(message.starts_with("writer ")) << line;
        // The second line of each message is indented by four spaces, so a line cut short or mixed
        // with another thread's line fails here.
        EXPECT_TRUE(message.ends_with("\n    with a second line of " + std::string(40, 'x') + "\n")) << line;
    }
    // Written lines plus folded counts must add up to 4 x 500 = 2000.
    EXPECT_EQ(records, 2000u);
    EXPECT_GE(folds, 1u) << "2000 lines of one source come faster than ten a second";
}

}
}
