// The frame trace and the draw trace on recorded frames.
#include "render/frame_trace.h"

#include "platform/trace_file.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/umask_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace quellix::render {
namespace {

// Reads the whole file and splits it on newlines. The last line needs no trailing newline to be
// kept.
std::vector<std::string> trace_lines(std::filesystem::path const& path)
{
    std::vector<std::string> lines;
    std::istringstream in(test::read_text_file(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The rows are unquoted CSV, so a row of 38 columns has exactly 37 commas.
std::size_t commas(std::string const& line)
{
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
}

TEST(FrameTrace, RowsHaveThirtyEightColumnsAndCarryTheirControlRecord)
{
    test::TempDir dir;
    auto const path = (dir.path() / "frames.csv").string();
    // This opens the main file at the path and a second file at the path with ".presented.csv"
    // appended.
    auto [main, presented] = open_frame_trace_files(path);
    ASSERT_TRUE(main && presented);
    test::ManualClock clock(1000.0);
    std::vector<nlohmann::json> control;
    // Control records reach the callback as JSON, one per row that was begun with one.
    FrameTrace trace(std::move(main), std::move(presented), clock,
        [&](nlohmann::json record) { control.push_back(std::move(record)); });

    FrameTraceRow row;
    row.sim_tick = 42;
    row.base_direction = 7;
    // The control record's empty "repels" array is where trace_repel adds an entry: player 3,
    // spawn tick 40, animation frame 2.
    trace.begin_row(row, nlohmann::json { { "kind", "submitted_frame" }, { "repels", nlohmann::json::array() } });
    trace.trace_repel(3, 40, 2);
    clock.advance_ms(4.0);
    // The row ends 4 ms after it began, so its end time is 1004.000. Present id 17 follows, and
    // the three vblank columns stay empty because no timing is given.
    trace.end_row(17, true, std::nullopt);

    // Two starts without a present: only the second row is written, with every optional group filled.
    clock.advance_ms(12.5);
    // This row, index 1, begins at 1016.5 and is never ended. The next begin_row drops it.
    trace.begin_row(row, std::nullopt);
    clock.advance_ms(3.0);
    row.acquire_stamps = std::array { 1.0, 2.0, 3.0, 4.0 };
    row.jit_wait = std::pair { 10.0, 14.5 };
    row.input_received_ms = 5.0;
    row.local_preview_active = true;
    row.local_preview_direction = 8;
    // Row index 2 begins at 1000 + 4 + 12.5 + 3 = 1019.5, with every optional group set.
    trace.begin_row(row, std::nullopt);
    // The vblank timing fills the last three columns: 1.500, 16.6667 and 99.
    trace.end_row(18, false, VblankTiming { 1.5, 16.6667, 99 });
    // No row is open at this point, so this end writes nothing, which is why the file has only
    // three lines.
    trace.end_row(19, false, std::nullopt);
    // The event for 17 was presented at 1020.25. The event for 18 was not, so its time column is
    // left empty.
    PresentEvent const events[] = { { true, 1020.25, 17 }, { false, 0.0, 18 } };
    trace.write_presented_rows(events);
    trace.flush();

    auto const lines = trace_lines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(commas(lines[0]), 37u);
    for (auto const& line : lines)
        EXPECT_EQ(commas(line), 37u) << line;
    // The first row starts with index 0, begin time 1000.000 and sim tick 42. Fields the test did
    // not set take their zero defaults, and "spectator" appears where no local preview is active.
    EXPECT_TRUE(lines[1].starts_with("0,1000.000,42,0,0.0000,0,0.0000,0.0000,0,0,spectator,0.000,")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(",1004.000,true,17,,,")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("2,1019.500,")) << "the unfinished row 1 was dropped: " << lines[2];
    EXPECT_NE(lines[2].find(",1.000,2.000,3.000,4.000,10.000,14.500,4.500,"), std::string::npos) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(",false,18,1.500,16.6667,99")) << lines[2];
    EXPECT_EQ(trace_lines(path + ".presented.csv"),
        (std::vector<std::string> { "present_id,presented_ms", "17,1020.250", "18," }));

    // Only row 0 was begun with a control record, and the record carries that row's index as
    // "frame".
    ASSERT_EQ(control.size(), 1u);
    EXPECT_EQ(control[0]["frame"], 0);
    EXPECT_EQ(control[0]["repels"],
        (nlohmann::json::array({ { { "animation_frame", 2 }, { "player", 3 }, { "spawn_tick", 40 } } })));
}

TEST(FrameTrace, ClosedWhenEitherFileCannotBeMade)
{
    test::TempDir dir;
    // The parent folder does not exist, so the file cannot be created.
    auto [main, presented] = open_frame_trace_files((dir.path() / "missing" / "frames.csv").string());
    EXPECT_FALSE(main);
    test::ManualClock clock;
    // A trace built with no files reports itself closed. Every call below must then do nothing,
    // with no crash.
    FrameTrace trace(nullptr, nullptr, clock, {});
    EXPECT_FALSE(trace.open());
    trace.begin_row({}, std::nullopt);
    trace.trace_repel(1, 2, 3);
    trace.end_row(1, true, std::nullopt);
}

TEST(FrameTrace, TheProcessTracesAreTheirOwnersOnly)
{
    // The only use of the process's traces in this program, so they open here, as the entry opens them; also files
    // an earlier run left readable to everybody.
    test::UmaskGuard permissive(0);
    test::TempDir dir;
    auto const frames = dir.path() / "frames.csv";
    auto const presented = dir.path() / "frames.csv.presented.csv";
    auto const draws = dir.path() / "draws.csv";
    // The presented file already exists with mode 0666, so opening must both narrow its mode and
    // truncate its old contents.
    test::write_text_file(presented, "earlier run");
    ::chmod(presented.c_str(), 0666);
    ASSERT_TRUE(open_process_traces(frames.string(), draws.string(), {}));
    // The process traces open only once, and a second call returns false.
    EXPECT_FALSE(open_process_traces(std::nullopt, std::nullopt, {})) << "opened once";
    EXPECT_TRUE(process_frame_trace().open());
    EXPECT_TRUE(process_draw_trace().open());
    process_frame_trace().flush();
    process_draw_trace().flush();
    for (auto const& path : { frames, presented, draws }) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(test::permission_bits(path.c_str()), 0600);
    }
    EXPECT_EQ(test::read_text_file(presented).find("earlier run"), std::string::npos);
}

TEST(DrawTrace, RowsPerDrawnPlayerAndFramesFromOne)
{
    test::TempDir dir;
    auto const path = dir.path() / "draw.csv";
    test::ManualClock clock(50.0);
    // The draw trace writes to a file created at the given path and stamps rows with the manual
    // clock.
    DrawTrace trace(platform::create_trace_file(path.string()), clock);
    // After one end_frame, the rows below carry frame 1.
    trace.end_frame();
    DrawnPlayer shown { 4, true, true, 16000, 32000, 1, 2, 3, 4, 5, 6, 16, 32, std::nullopt };
    trace.write_row(shown, 100, 0.5);
    DrawnPlayer hidden = shown;
    // A player whose position is not valid gets no row, which is why the file has three lines.
    hidden.position_valid = false;
    trace.write_row(hidden, 100, 0.5);
    // Setting bounce_tick fills the last column, which stays empty while it is nullopt. Clearing
    // is_self turns the sixth column to false.
    shown.bounce_tick = 99;
    shown.is_self = false;
    trace.write_row(shown, 100, 0.5);
    trace.flush();
    auto const lines = trace_lines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0] + "\n", DRAW_TRACE_HEADER);
    EXPECT_EQ(lines[1], "1,50.000,100,0.5000,4,true,16000,32000,1,2,3,4,5,6,16,32,");
    EXPECT_EQ(lines[2], "1,50.000,100,0.5000,4,false,16000,32000,1,2,3,4,5,6,16,32,99");
}

}
}
