// The control trace: its lazy file, input records and their ticks, forecast results and the key order.
#include "native_latency/control_trace.h"
#include "platform/trace_file.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/umask_guard.h"
#include "support/world_builder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quellix::native_latency {
namespace {

using nlohmann::json;

// The player whose poses the trace follows, checked as the player field in records.
constexpr player::PlayerId OWN = 7;

// Members initialise in declaration order, so dir exists before path and the clock before the
// trace that writes control.jsonl; the clock stays at 250 ms, so every record shows t_ms 250.0.
struct TraceRig {
    test::TempDir dir;
    std::filesystem::path path = dir.path() / "control.jsonl";
    test::ManualClock clock { 250.0 };
    ControlTrace trace { platform::create_trace_file(path.string()), clock };
    test::WorldBuilder builder;
    session::World& world = builder.world();

    // The trace records nothing without a tutorial director, so the rig installs one; the own
    // player flies at 512 * 16 on both axes with the arena at tick 1000.
    TraceRig()
    {
        builder.add_player(OWN, "own", 1, 0, 512 * 16, 512 * 16);
        builder.flying(OWN);
        world.tutorial = tutorial::tutorial_director_new(0);
        world.arena.tick = 1000;
    }

    std::vector<std::string> lines()
    {
        // Flushing first lets buffered records reach the file before it is read.
        trace.flush();
        std::vector<std::string> out;
        std::istringstream in(test::read_text_file(path));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    std::vector<json> records()
    {
        std::vector<json> out;
        for (auto const& line : lines())
            out.push_back(json::parse(line));
        return out;
    }
};

TEST(ControlTrace, OpensOnlyWithTheProbeSwitch)
{
    test::TempDir dir;
    auto const path = (dir.path() / "control.jsonl").string();
    // Without the switch no file is made; with it but no path there is still no trace.
    EXPECT_EQ(open_control_trace_file(false, path), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(open_control_trace_file(true, std::nullopt), nullptr);
    // Its owner's alone, whatever the umask lets other files be.
    test::UmaskGuard permissive(0);
    EXPECT_NE(open_control_trace_file(true, path), nullptr);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(test::permission_bits(path.c_str()), 0600);
}

TEST(ControlTrace, InputsAndTheTicksThatApplyThem)
{
    TraceRig rig;
    // An input that changes nothing is recorded but waits for no tick.
    trace_input_received(rig.trace, rig.world, 240.5, std::pair { uint64_t { 3 }, 239.0 }, 0x02, 0x02);
    // Equal before and after bits, 0x02 to 0x02, leave latest_input_id unset.
    EXPECT_FALSE(rig.world.control_trace.latest_input_id);
    // A change gets the next id and waits for a tick; a press such as 0x00 to 0x20 also becomes
    // the repel input.
    trace_input_received(rig.trace, rig.world, 241.0, std::nullopt, 0x00, 0x20);
    trace_input_received(rig.trace, rig.world, 242.0, std::nullopt, 0x20, 0x00);
    EXPECT_EQ(rig.world.control_trace.repel_input_id, 2u) << "a release does not move the repel input";
    EXPECT_EQ(rig.world.control_trace.latest_input_id, 3u);
    rig.world.arena.tick = 1001;
    // On the next tick the check writes one input_tick record per waiting input and empties the
    // queue.
    trace_forecast_check(rig.trace, rig.world, {});

    auto const records = rig.records();
    // Three input records plus input_tick records for ids 2 and 3.
    ASSERT_EQ(records.size(), 5u);
    // Keys come out sorted, and the 512 * 16 position appears as 8192000 in the pose.
    EXPECT_EQ(rig.lines()[0],
        R"({"after":2,"before":2,"id":1,"kind":"input","pose":{"direction":0,"player":7,"x":8192000,"y":8192000},)"
        R"("posted_ms":239.0,"received_ms":240.5,"source_id":3,"t_ms":250.0,"tick":1000})");
    // Without a source pair, source_id is null.
    EXPECT_EQ(records[1]["source_id"], nullptr);
    EXPECT_EQ(records[3]["kind"], "input_tick");
    EXPECT_EQ(records[3]["id"], 2);
    EXPECT_EQ(records[3]["tick"], 1001);
    EXPECT_EQ(records[3]["latest_input"], 3);
    EXPECT_EQ(records[4]["id"], 3);
    EXPECT_TRUE(rig.world.control_trace.input_ticks_pending.empty());
}

TEST(ControlTrace, The129thWaitingInputEvictsTheOldest)
{
    TraceRig rig;
    // One input more than the queue holds, each changing bit 0 so every one waits.
    for (std::size_t i = 0; i <= CONTROL_TRACE_QUEUE; ++i)
        trace_input_received(rig.trace, rig.world, 0.0, std::nullopt, 0, 1);
    EXPECT_EQ(rig.world.control_trace.input_ticks_pending.size(), CONTROL_TRACE_QUEUE);
    // Id 1 was evicted, so the oldest waiting is 2.
    EXPECT_EQ(rig.world.control_trace.input_ticks_pending.front(), 2u);
    auto const records = rig.records();
    ASSERT_EQ(records.size(), CONTROL_TRACE_QUEUE + 2);
    // The eviction record comes after every input record.
    EXPECT_EQ(records[CONTROL_TRACE_QUEUE + 1], (json { { "id", 1 }, { "kind", "input_evicted" }, { "t_ms", 250.0 } }));
}

TEST(ControlTrace, ForecastResults)
{
    struct Case {
        char const* name;
        uint32_t forecast_tick;
        uint32_t check_tick;
        uint8_t forecast_direction;
        uint8_t actual_direction;
        bool matched;
        int direction_error;
    };
    // Only a check on the tick right after the forecast tick, including the 31-bit wrap to 0,
    // counts as matched; directions wrap, so steps 1 and 39 are 2 apart.
    Case const cases[] = {
        { "next tick", 1000, 1001, 3, 3, true, 0 },
        { "a skipped tick", 1000, 1002, 3, 3, false, 0 },
        { "across the 31-bit wrap", 0x7FFF'FFFF, 0, 3, 3, true, 0 },
        { "steps 1 and 39", 1000, 1001, 1, 39, true, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TraceRig rig;
        rig.builder.player(OWN).rotation = c.actual_direction;
        rig.world.control_trace.forecasts_pending.push_back(PendingForecast {
            std::nullopt, 9, c.forecast_tick, 8192000 + 3000, 8192000 + 4000, OWN, c.forecast_direction, 0 });
        rig.world.arena.tick = c.check_tick;
        trace_forecast_check(rig.trace, rig.world, {});
        auto const lines = rig.lines();
        ASSERT_EQ(lines.size(), 1u);
        auto const record = json::parse(lines[0]);
        EXPECT_EQ(record["matched_tick_and_player"], c.matched);
        EXPECT_EQ(record["unchanged_controls"], true);
        if (c.matched) {
            EXPECT_EQ(record["position_error_px"], 5.0);
            EXPECT_EQ(record["direction_error_steps"], c.direction_error);
        } else {
            EXPECT_EQ(record["position_error_px"], nullptr);
            EXPECT_EQ(record["direction_error_steps"], nullptr);
        }
        // Sorted keys put position_error_px before t_ms and t_ms before tick in the line.
        auto const error_at = lines[0].find("\"position_error_px\"");
        auto const t_at = lines[0].find("\"t_ms\"");
        auto const tick_at = lines[0].find("\"tick\"");
        EXPECT_LT(error_at, t_at);
        EXPECT_LT(t_at, tick_at);
    }
}

TEST(ControlTrace, ForecastRecordsAndTheirCheckpoint)
{
    TraceRig rig;
    input::ActionSets held;
    // Holding MoveForward shows up as control bits 0x04.
    held.held = input::action_bit(input::InputAction::MoveForward);
    ForecastSample const sample { 100, 200, 1100, 2200, 39500, 1000, OWN };
    trace_forecast(rig.trace, rig.world, held, sample, false);
    // A call without a sample is still recorded, with a null endpoint and the next id, but leaves
    // nothing pending.
    trace_forecast(rig.trace, rig.world, held, std::nullopt, false);
    ASSERT_EQ(rig.world.control_trace.forecasts_pending.size(), 1u);
    auto const& pending = rig.world.control_trace.forecasts_pending.front();
    EXPECT_EQ(pending.direction, 0) << "39500 + 1000 wraps to step 0";
    EXPECT_EQ(pending.controls, 0x04);
    EXPECT_EQ(rig.world.control_trace.forecast_checkpoint, (ForecastCheckpoint { 1000, 0x04, std::nullopt }));
    auto const records = rig.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["endpoint"], (json { { "direction", 0 }, { "player", OWN }, { "x", 1100 }, { "y", 2200 } }));
    EXPECT_EQ(records[0]["eligible"], true);
    EXPECT_EQ(records[1]["endpoint"], nullptr);
    EXPECT_EQ(records[1]["id"], 2);
}

TEST(ControlTrace, NothingWithoutTheTutorialOrAnOpenFile)
{
    TraceRig rig;
    // Without the tutorial every entry point is silent: no records and no frame sample.
    rig.world.tutorial.reset();
    trace_input_received(rig.trace, rig.world, 0.0, std::nullopt, 0, 1);
    trace_forecast(rig.trace, rig.world, {}, std::nullopt, false);
    EXPECT_FALSE(trace_frame_sample(rig.trace, rig.world, {}, 0));
    EXPECT_TRUE(rig.lines().empty());

    test::ManualClock clock;
    // A trace on a null file ignores inputs even with the tutorial back, so no id is handed out.
    ControlTrace closed(nullptr, clock);
    rig.world.tutorial = tutorial::tutorial_director_new(0);
    trace_input_received(closed, rig.world, 0.0, std::nullopt, 0, 1);
    EXPECT_FALSE(rig.world.control_trace.latest_input_id);
}

TEST(ControlTrace, SubmittedFrameRecord)
{
    TraceRig rig;
    // A submitted sample sets the rendered pose, and the frame number appears as given.
    auto record = trace_frame_sample(rig.trace, rig.world, { true, 1, 2, OWN, 5 }, 12);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["rendered"], (json { { "direction", 5 }, { "player", OWN }, { "x", 1 }, { "y", 2 } }));
    EXPECT_EQ((*record)["frame"], 12);
    EXPECT_TRUE((*record)["repels"].is_array());
    auto plain = trace_frame_sample(rig.trace, rig.world, {}, 13);
    // A default sample submits nothing of its own, so rendered repeats base.
    EXPECT_EQ((*plain)["rendered"], (*plain)["base"]);
}

}
}
