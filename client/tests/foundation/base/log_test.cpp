#include "base/log.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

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
    EXPECT_EQ(format_log_line(time, LogLevel::Warn, "quellix::net::connection", "lost"),
        "[2026-12-13T05:24:20Z WARN  quellix::net::connection] lost\n");
    EXPECT_EQ(
        format_log_line(time, LogLevel::Error, "quellixclient", "x"), "[2026-12-13T05:24:20Z ERROR quellixclient] x\n");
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
        module.debug("never {}", 1);
        foreign.info("not shown");
        foreign.warn("shown");
        lines = capture.lines();
    }
    EXPECT_FALSE(module.enabled(LogLevel::Error)) << "without a sink records are dropped";
    module.error("dropped");

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" INFO  quellix::sim_host] stepped 3 times\n")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" WARN  some_library] shown\n")) << lines[1];
}

TEST(Log, FileSinkIsEmptiedAtEveryStart)
{
    test::TempDir dir;
    auto const path = (dir.path() / "quellix.log").string();
    constexpr LogTarget target { "quellixclient" };

    install_log_sink(FileLogSink::adopt(std::fopen(path.c_str(), "wb")));
    target.info("first start");
    install_log_sink(nullptr);
    EXPECT_NE(test::read_text_file(path).find("first start"), std::string::npos);

    install_log_sink(FileLogSink::adopt(std::fopen(path.c_str(), "wb")));
    target.info("second start");
    install_log_sink(nullptr);
    auto const content = test::read_text_file(path);
    EXPECT_EQ(content.find("first start"), std::string::npos);
    EXPECT_NE(content.find("second start"), std::string::npos);

    EXPECT_EQ(FileLogSink::adopt(std::fopen((dir.path() / "missing" / "quellix.log").c_str(), "wb")), nullptr);
}

}
}

namespace quellix::base {
namespace {

TEST(Log, LinesOfConcurrentThreadsNeverInterleave)
{
    test::TempDir dir;
    auto const path = (dir.path() / "quellix.log").string();
    install_log_sink(FileLogSink::adopt(std::fopen(path.c_str(), "wb")));
    {
        std::vector<std::thread> writers;
        for (int writer = 0; writer < 4; ++writer) {
            writers.emplace_back([writer] {
                constexpr LogTarget target { "quellix::test" };
                for (int i = 0; i < 500; ++i)
                    target.warn("writer {} line {}\nwith a second line of {}", writer, i, std::string(40, 'x'));
            });
        }
        for (auto& thread : writers)
            thread.join();
    }
    install_log_sink(nullptr);

    auto const content = test::read_text_file(path);
    std::size_t records = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        auto const first_end = content.find('\n', start);
        ASSERT_NE(first_end, std::string::npos);
        auto const second_end = content.find('\n', first_end + 1);
        ASSERT_NE(second_end, std::string::npos);
        auto const first = content.substr(start, first_end - start);
        auto const second = content.substr(first_end + 1, second_end - first_end - 1);
        ASSERT_TRUE(first.find(" WARN  quellix::test] writer ") != std::string::npos) << first;
        ASSERT_EQ(second, "    with a second line of " + std::string(40, 'x'));
        ++records;
        start = second_end + 1;
    }
    EXPECT_EQ(records, 2000u);
}

}
}
