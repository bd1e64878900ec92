// The latency probe's window: its switches, the choice of the largest monitor, focusing, the keys of the desk
// ignored in synthetic-only runs, the log lines of the window's resizes, focus losses and occlusions, and the
// control trace's last records at exit.
#include "app/app_fakes.h"
#include "launch/app_native_probe.h"
#include "native_latency/control_trace.h"
#include "platform/trace_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quellix::app {
namespace {

using test::AppRig;
using ProbeStartFunction = std::function<std::unique_ptr<AppNativeProbe>(EventLoopProxy, LaunchConfig const&)>;

/// The program's probe as the launch starts it, with its CSV and its control trace in a folder of the test's: the
/// CSV is kept by the test rather than installed for the whole process, which takes only one.
struct ProbeFiles {
    // The trace is built from a file at trace_path() and from clock, so folder and clock must stay
    // declared above trace: members initialise in declaration order, and moving trace up would
    // read an unbuilt folder and clock.
    ProbeFiles()
        : trace(platform::create_trace_file(trace_path().string()), clock)
    {
    }
    std::filesystem::path csv_path() const { return folder.path() / "probe.csv"; }
    std::filesystem::path trace_path() const { return folder.path() / "control.jsonl"; }
    /// The control trace's lines as the file holds them.
    std::vector<std::string> trace_lines() const
    {
        // Each call reopens the file and reads it from the start, so it shows what has been
        // flushed so far; a file that is missing or empty gives an empty vector.
        std::ifstream in(trace_path());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    /// Starts the probe: the launch environment names the test's CSV.
    ProbeStartFunction start()
    {
        // The lambda captures this, so the ProbeFiles must outlive every rig that may call it;
        // each test declares it before its rig for that reason.
        return [this](EventLoopProxy proxy, LaunchConfig const& launch) {
            // The launch is copied so that only the probe's start sees the test's CSV path; the
            // caller's launch is left as it was.
            LaunchConfig probed = launch;
            probed.environment.probe.csv_path = csv_path().string();
            native_latency::ProbeStart start;
            start.clock = &clock;
            start.trace = &trace;
            // The made CSV is moved into the test's csv member instead of being installed for the
            // process, and the callback answers true; tests later check csv to see that the probe
            // started.
            start.install = [this](std::unique_ptr<native_latency::ProbeCsv> made) {
                csv = std::move(made);
                return true;
            };
            return start_app_native_probe(std::move(proxy), probed, std::move(start));
        };
    }

    test::TempDir folder;
    test::ManualClock clock { 0.0 };
    native_latency::ControlTrace trace;
    std::unique_ptr<native_latency::ProbeCsv> csv;
};

/// A launch of the tutorial (where the probe runs) whose environment gave the probe these switches.
LaunchConfig probe_launch(ProbeWindowSwitches window = {})
{
    LaunchConfig launch;
    launch.tutorial = true;
    launch.environment.probe.window = window;
    return launch;
}

/// The program's parts with the probe's start.
Seams probe_parts(ProbeStartFunction start)
{
    // Only the probe seam is set; tests pass nullptr here for a run without the probe.
    Seams parts;
    parts.probe = std::move(start);
    return parts;
}

platform::Monitor probe_monitor(std::optional<std::string> name, std::optional<std::pair<int32_t, int32_t>> origin,
    uint32_t width, uint32_t height, double scale = 1.0)
{
    return platform::Monitor { std::move(name), origin, width, height, scale };
}

// Each expected position is the monitor's origin plus 100 on both axes, or (100, 100) when the
// origin is unknown. With equal areas, 1920x1080 and 1080x1920 both give 2073600, so B, listed
// later, wins, and its origin (1920, 0) gives (2020, 100). The far origin 2147483600 plus 100
// passes the int32 maximum, so it is held at 2147483647.
TEST(ProbeWindow, LargestMonitorAndItsPosition)
{
    struct Case {
        char const* what;
        std::vector<platform::Monitor> monitors;
        std::optional<std::string> chosen;
        std::pair<int32_t, int32_t> position;
    };
    Case const cases[] = {
        { "no monitors", {}, std::nullopt, {} },
        { "one", { probe_monitor("A", std::pair { 0, 0 }, 1920, 1080) }, "A", { 100, 100 } },
        { "larger first",
            { probe_monitor("A", std::pair { 0, 0 }, 2560, 1440),
                probe_monitor("B", std::pair { 2560, 0 }, 1920, 1080) },
            "A", { 100, 100 } },
        { "equal areas: the later wins",
            { probe_monitor("A", std::pair { 0, 0 }, 1920, 1080), probe_monitor("B", std::pair { 1920, 0 }, 1080, 1920),
                probe_monitor("C", std::pair { 0, 1080 }, 1280, 1024) },
            "B", { 2020, 100 } },
        { "origin unknown", { probe_monitor("A", std::nullopt, 1920, 1080) }, "A", { 100, 100 } },
        { "negative origin", { probe_monitor("A", std::pair { -1920, -200 }, 1920, 1080) }, "A", { -1820, -100 } },
        { "far origin saturates", { probe_monitor("A", std::pair { 2147483600, 0 }, 640, 480) }, "A",
            { 2147483647, 100 } },
        // 65536 x 65536 overflows 32 bits: the areas are compared in 64.
        { "area past 32 bits",
            { probe_monitor("A", std::pair { 0, 0 }, 65536, 65536), probe_monitor("B", std::pair { 0, 0 }, 1, 1) }, "A",
            { 100, 100 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const chosen = largest_monitor(c.monitors);
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
        if (!chosen)
            continue;
        EXPECT_EQ(chosen->name, c.chosen);
        EXPECT_EQ(probe_window_position(*chosen), c.position);
    }
    // 7680 x 4320 = 33177600, which still fits in 32 bits; the 65536 x 65536 case above is the one
    // that needs 64.
    EXPECT_EQ(monitor_area(probe_monitor(std::nullopt, std::nullopt, 7680, 4320)), 33177600u);
}

TEST(ProbeWindow, SwitchesTakeExactlyOneAndSizesInRange)
{
    struct Case {
        std::optional<std::string> value;
        bool on;
    };
    Case const flags[] = {
        { "1", true },
        { std::nullopt, false },
        { "", false },
        { "0", false },
        { "1 ", false },
        { " 1", false },
        { "01", false },
        { "true", false },
    };
    for (auto const& c : flags) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        // The three arguments are, in order, the focus switch, the largest-monitor switch and the
        // size; each case sets one and leaves the others unset.
        EXPECT_EQ(parse_probe_window_switches(c.value, std::nullopt, std::nullopt).focus, c.on);
        EXPECT_EQ(parse_probe_window_switches(std::nullopt, c.value, std::nullopt).largest_monitor, c.on);
    }

    struct SizeCase {
        std::optional<std::string> value;
        std::optional<std::pair<uint32_t, uint32_t>> size;
    };
    // Sizes are width, a lowercase x, then height, with width in 640..7680 and height in
    // 480..4320, bounds included. Signs, spaces, extra fields and missing numbers are refused.
    // 4294968096 is 2^32 + 800, which would wrap to 800 in 32 bits, and it is refused.
    SizeCase const sizes[] = {
        { "640x480", std::pair { 640u, 480u } },
        { "7680x4320", std::pair { 7680u, 4320u } },
        { "1280x720", std::pair { 1280u, 720u } },
        { "7681x600", std::nullopt },
        { "639x480", std::nullopt },
        { "640x479", std::nullopt },
        { "800x4321", std::nullopt },
        { "800X600", std::nullopt },
        { "+800x600", std::nullopt },
        { "800x600 ", std::nullopt },
        { "800x600x1", std::nullopt },
        { "x600", std::nullopt },
        { "800x", std::nullopt },
        { "-800x600", std::nullopt },
        { "4294968096x600", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (auto const& c : sizes) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        EXPECT_EQ(parse_probe_window_switches(std::nullopt, std::nullopt, c.value).size, c.size);
    }
}

// DP-2 has the largest area (2560 x 1440 = 3686400), so the window goes to its origin (1920, 0)
// plus 100, giving (2020, 100). The 1024x768 switch sets the size, and focus is asked for exactly
// once.
TEST(ProbeWindow, TheProbesWindowIsOnTopOnTheLargestMonitorFocusedAndSized)
{
    test::LogCapture log;
    ProbeFiles probe;
    AppRig rig(probe_launch({ true, true, std::pair { 1024u, 768u } }), probe_parts(probe.start()));
    rig.loop.monitors = {
        probe_monitor("DP-1", std::pair { 0, 0 }, 1920, 1080),
        probe_monitor("DP-2", std::pair { 1920, 0 }, 2560, 1440, 1.5),
        probe_monitor(std::nullopt, std::pair { 4480, 0 }, 1280, 1024),
    };
    rig.resume();
    ASSERT_TRUE(rig.loop.created.has_value());
    EXPECT_TRUE(rig.loop.created->always_on_top);
    EXPECT_EQ(rig.loop.created->position, std::make_pair(2020, 100));
    EXPECT_EQ(rig.loop.created->width, 1024u);
    EXPECT_EQ(rig.loop.created->height, 768u);
    EXPECT_EQ(rig.loop.window->focus_requests, 1);
    // The log line gives the chosen monitor's name, size and scale, here the 1.5 scale of DP-2.
    EXPECT_EQ(log.count("quellix", "native probe: selected monitor DP-2, size 2560x1440, scale 1.5"), 1u);
}

// In all three cases the window gets the same position (240, 212) and width 800, whatever monitors
// are present. It stays on top only when the probe runs, even if the probe cannot act on its
// switches.
TEST(ProbeWindow, WithoutItsSwitchesTheProbesWindowIsCentredAndNotFocused)
{
    struct Case {
        char const* what;
        bool probe;
        ProbeWindowSwitches switches;
        std::vector<platform::Monitor> monitors;
    };
    Case const cases[] = {
        { "no probe, switches ignored", false, { true, true, std::pair { 1024u, 768u } },
            { probe_monitor("DP-2", std::pair { 1920, 0 }, 2560, 1440) } },
        { "probe, switches off", true, {}, { probe_monitor("DP-2", std::pair { 1920, 0 }, 2560, 1440) } },
        { "probe, largest monitor but none", true, { false, true, std::nullopt }, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        ProbeFiles probe;
        // A null start means no probe, so the switches in the launch have no effect.
        AppRig rig(probe_launch(c.switches), probe_parts(c.probe ? probe.start() : nullptr));
        rig.loop.monitors = c.monitors;
        rig.resume();
        ASSERT_TRUE(rig.loop.created.has_value());
        EXPECT_EQ(rig.loop.created->always_on_top, c.probe);
        EXPECT_EQ(rig.loop.created->position, std::make_pair(240, 212));
        EXPECT_EQ(rig.loop.created->width, 800u);
        EXPECT_EQ(rig.loop.window->focus_requests, 0);
        EXPECT_FALSE(log.contains("native probe: selected monitor"));
    }
}

// Only focus losses are logged: Focused { true } is absent from the expected lines, while both
// occlusion states and a 0x0 resize are kept. Without the probe, nothing is logged.
TEST(ProbeWindow, ResizesFocusLossesAndOcclusionsAreLoggedWhileTheProbeRuns)
{
    std::vector<WindowEvent> const events {
        window_event::Resized { 900, 600 },
        window_event::Focused { false },
        window_event::Focused { true },
        window_event::Occluded { true },
        window_event::Occluded { false },
        window_event::Resized { 0, 0 },
    };
    std::vector<std::string> const expected {
        "native probe: resized=900x600",
        "native probe: window focused=false",
        "native probe: window occluded=true",
        "native probe: window occluded=false",
        "native probe: resized=0x0",
    };
    for (bool const probe : { true, false }) {
        SCOPED_TRACE(probe ? "probe" : "no probe");
        test::LogCapture log;
        ProbeFiles files;
        AppRig rig(probe_launch(), probe_parts(probe ? files.start() : nullptr));
        rig.resume();
        for (auto const& event : events)
            rig.event(event);
        std::vector<std::string> logged;
        for (auto const& line : log.lines()) {
            // The match starts at "quellix] ", so skipping 9 characters leaves "native probe:
            // ..."; the length also drops the line's last character.
            if (auto const at = line.find("quellix] native probe: "); at != std::string::npos)
                logged.push_back(line.substr(at + 9, line.size() - at - 10));
        }
        EXPECT_EQ(logged, probe ? expected : std::vector<std::string> {});
    }
}

// With synthetic_only on, a press of A and a release of Escape reach nothing and do not end the
// run, but an Escape press does. With it off, A reaches the host as a key with its text.
TEST(ProbeWindow, SyntheticOnlyIgnoresTheDesksKeysButEscapeEndsTheRun)
{
    for (bool const synthetic_only : { true, false }) {
        SCOPED_TRACE(synthetic_only ? "synthetic only" : "every key");
        LaunchEnvironment environment;
        environment.probe.synthetic_only = synthetic_only;
        ProbeFiles probe;
        test::SessionRig rig(probe_parts(probe.start()), environment, true);
        rig.start();
        rig.key(input::KeyCode::KeyA, true, "a");
        rig.key(input::KeyCode::Escape, false);
        EXPECT_FALSE(rig.loop.exited);
        if (synthetic_only) {
            EXPECT_TRUE(rig.calls->empty());
            rig.key(input::KeyCode::Escape, true);
            EXPECT_TRUE(rig.loop.exited);
        } else {
            EXPECT_EQ(rig.host().matching("key KeyA"), std::vector<std::string> { "key KeyA down text=a" });
        }
    }
}

// Before exit the trace file is empty, which shows that records are buffered. exiting() must both
// cancel a pending frame token, writing a single dispatch_cancel record, and flush, and it must
// clear tokens.pending.
TEST(ProbeWindow, AtExitAPendingFrameTokenIsCancelledInTheControlTraceAndTheTraceFlushed)
{
    struct Case {
        char const* what;
        std::optional<uint64_t> pending;
        /// The control trace's records after the exit, without their times.
        std::vector<std::string> records;
    };
    Case const cases[] = {
        // A cancellation names no token: whichever was pending is gone.
        { "a token pending", 7, { R"({"kind":"dispatch_cancel")" } },
        { "none pending", std::nullopt, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeFiles probe;
        AppRig rig(probe_launch(), probe_parts(probe.start()));
        rig.resume();
        ASSERT_TRUE(probe.csv) << "the probe started with its CSV";
        ASSERT_TRUE(std::filesystem::exists(probe.csv_path()));
        // The pending token is set by hand, as if a frame had been dispatched and not yet
        // answered.
        rig.state().tokens.pending = c.pending;
        EXPECT_TRUE(probe.trace_lines().empty()) << "the trace keeps its records until it is flushed";
        rig.app->exiting(rig.loop);
        // The records are in the file: the trace was flushed.
        std::vector<std::string> records;
        for (auto const& line : probe.trace_lines())
            records.push_back(line.substr(0, line.find(",\"t_ms\"")));
        EXPECT_EQ(records, c.records);
        EXPECT_FALSE(rig.state().tokens.pending.has_value());
    }
}

}
}
