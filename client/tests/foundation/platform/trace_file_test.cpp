// The trace file: rows whole and in order in a file, and on a named pipe whose reader stops or leaves, a writer
// that is never held nor ended.
#include "platform/trace_file.h"

#include "support/foreign_files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <charconv>
#include <csignal>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace quellix::platform {
namespace {

/// 41 bytes: the buffer holds 199 of them, the pipe 99.
std::string row(int number) { return fmt::format("row {:04},{}\n", number, std::string(30, 'x')); }

/// The numbers of the rows `text` holds, each of which must be a whole row.
std::vector<int> rows_in(std::string_view text)
{
    std::vector<int> numbers;
    while (!text.empty()) {
        auto const end = text.find('\n');
        auto const line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(line.size());
        int number = -1;
        if (line.size() > 8)
            (void)std::from_chars(line.data() + 4, line.data() + 8, number);
        EXPECT_EQ(line, row(number)) << "a whole row";
        numbers.push_back(number);
    }
    return numbers;
}

bool pipe_signal_waiting()
{
    sigset_t pending;
    sigemptyset(&pending);
    return ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

// A reader that stops never holds the writer: the rows the pipe has no room for are left out whole, the log says so
// once and how many once a row goes through again. A reader that leaves does not end the program: the log says so
// once and the trace stops. A file takes every row.
TEST(TraceFile, RowsReachAFileWholeAndAPipeWhoseReaderStopsOrLeavesNeverHoldsOrEndsTheWriter)
{
    enum class Reader : uint8_t {
        None,
        Stops,
        Leaves,
    };
    struct Case {
        char const* what;
        Reader reader;
    };
    Case const cases[] = {
        { "a regular file", Reader::None },
        { "a pipe whose reader stops reading", Reader::Stops },
        { "a pipe whose reader leaves", Reader::Leaves },
    };
    // Ten times what the pipe holds; written out every 50 rows, as a trace flushes every so many frames, and when
    // the buffer is full.
    constexpr int ROWS = 1000;
    constexpr int READ_UNTIL = 400;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        auto const path = dir.path() / "trace.csv";
        std::optional<test::ReadPipe> pipe;
        if (c.reader != Reader::None)
            pipe.emplace(path);
        test::LogCapture log;
        auto created = TraceFile::create(path);
        ASSERT_TRUE(created.has_value()) << created.error().message();
        auto trace = std::move(created.value());
        std::string got;
        for (int number = 0; number < ROWS; ++number) {
            trace->write(row(number));
            if (number % 50 == 49)
                trace->flush();
            if (pipe && number < READ_UNTIL)
                got += pipe->drain();
            if (pipe && number == READ_UNTIL && c.reader == Reader::Leaves)
                pipe->leave();
        }
        trace->flush();
        EXPECT_FALSE(pipe_signal_waiting());

        switch (c.reader) {
        case Reader::None: {
            trace.reset();
            std::string all;
            for (int number = 0; number < ROWS; ++number)
                all += row(number);
            EXPECT_EQ(test::read_text_file(path), all);
            EXPECT_EQ(log.lines().size(), 0u);
            break;
        }
        case Reader::Stops: {
            // The reader catches up: what a row taken in part left goes first, then the next row whole.
            got += pipe->drain();
            trace->write(row(ROWS));
            trace->flush();
            got += pipe->drain();
            auto const numbers = rows_in(got);
            ASSERT_GT(numbers.size(), std::size_t { READ_UNTIL });
            for (int number = 0; number < READ_UNTIL; ++number)
                ASSERT_EQ(numbers[static_cast<std::size_t>(number)], number) << "every row while it read";
            EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
            EXPECT_EQ(numbers.back(), ROWS);
            auto const left_out = ROWS - static_cast<int>(numbers.size() - 1);
            EXPECT_GT(left_out, 0);
            EXPECT_EQ(log.count("quellix::platform",
                          fmt::format("The trace {} is not read as fast as it is written: rows are left out until its "
                                      "reader catches up",
                              path.string())),
                1u);
            EXPECT_EQ(log.count("quellix::platform",
                          fmt::format("{} rows were left out of the trace {} while its reader did not keep up",
                              left_out, path.string())),
                1u);
            EXPECT_EQ(log.lines().size(), 2u);
            break;
        }
        case Reader::Leaves: {
            auto const numbers = rows_in(got);
            ASSERT_GE(numbers.size(), std::size_t { READ_UNTIL });
            EXPECT_EQ(numbers[READ_UNTIL - 1], READ_UNTIL - 1);
            // Nothing more is tried, nor said.
            for (int number = 0; number < ROWS; ++number)
                trace->write(row(number));
            trace.reset();
            EXPECT_FALSE(pipe_signal_waiting());
            EXPECT_EQ(log.count("quellix::platform",
                          fmt::format("The trace {} is no longer read (its reader has gone): nothing more is written "
                                      "to it",
                              path.string())),
                1u);
            EXPECT_EQ(log.lines().size(), 1u);
            break;
        }
        }
    }
}

}
}
