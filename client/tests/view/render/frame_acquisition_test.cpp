/*
 * Tests FrameAcquisition, which holds the presentation surface and its configuration. It acquires
 * surface textures and sorts each raw acquire status into Ready, Skip or Lost, and it reconfigures
 * or replaces the surface when the surface goes stale or is lost. In vsynced present modes it
 * acquires one frame ahead and sets each frame's display target from an acquisition DisplayClock.
 * FakeHost plays the window: the tests set its client size, occlusion, refresh rate and
 * replacement surface, and it records resize notices. RecordingHooks keeps the acquire timings and
 * early-pass cancellations, ManualClock supplies the time, and ScriptedSurface answers acquires
 * with scripted statuses while recording configurations and released tokens.
 */
#include "render/frame_acquisition.h"

#include "render/scripted_surface.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace quellix::render {
namespace {

using test::ScriptedSurface;

// The two formats differ, so the configuration must carry the surface format as a view format.
constexpr int32_t RENDER_FORMAT = 50;
constexpr int32_t SURFACE_FORMAT = 44;

// The window side of the acquisition; every answer comes from the public fields below.
class FakeHost final : public FrameHost {
public:
    std::pair<uint32_t, uint32_t> client_size() override { return client; }
    bool window_occluded() override { return occluded; }
    std::optional<uint32_t> display_frequency_millihertz() override
    {
        // Counted so the tests can see how often the refresh rate is asked for.
        ++refresh_queries;
        return millihertz;
    }
    Result<std::shared_ptr<PresentSurface>, std::string> create_surface() override
    {
        ++surfaces_created;
        // Without a replacement the host returns an error, which the acquisition logs.
        if (!replacement)
            return Unexpected(std::string("no window to make a surface for"));
        return std::shared_ptr<PresentSurface>(replacement);
    }
    void surface_resized(uint32_t width, uint32_t height, SurfaceConfig const& stored) override
    {
        // Records the size asked for next to the size that the stored configuration kept.
        resized.push_back({ width, height, stored.width, stored.height });
    }

    std::pair<uint32_t, uint32_t> client { 800, 600 };
    bool occluded { false };
    std::optional<uint32_t> millihertz { 60'000 };
    int refresh_queries { 0 };
    int surfaces_created { 0 };
    std::shared_ptr<ScriptedSurface> replacement;
    std::vector<std::array<uint32_t, 4>> resized;
};

class RecordingHooks final : public FrameHooks {
public:
    // One entry per acquisition: when it ended, the display target it set and the period in use.
    void record_acquire(double end_ms, double target_ms, double period_ms) override
    {
        acquires.push_back({ end_ms, target_ms, period_ms });
    }
    void dispatch_cancel(bool held) override { cancels.push_back(held); }

    std::vector<std::array<double, 3>> acquires;
    std::vector<bool> cancels;
};

class FrameAcquisitionTest : public testing::Test {
protected:
    FrameAcquisitionTest() { make(PresentMode::Fifo); }

    // Rebuilds the fixture for one present mode with a fresh surface, configured for 800 by 600 in
    // the render format; the old acquisition is dropped first.
    void make(PresentMode mode)
    {
        SurfaceConfig config;
        config.format = RENDER_FORMAT;
        config.width = 800;
        config.height = 600;
        config.present_mode = mode;
        acquisition.reset();
        surface = ScriptedSurface::create();
        acquisition = std::make_unique<FrameAcquisition>(host, hooks, clock, surface, config, SURFACE_FORMAT, false);
    }

    // Scripts one status and feeds the surface's answer straight to acquire_surface, bypassing
    // prepare_frame.
    AcquireOutcome scripted(AcquireStatus status)
    {
        surface->script({ status });
        return acquisition->acquire_surface(surface->acquire());
    }

    // Time starts at 1000 ms.
    test::ManualClock clock { 1000.0 };
    FakeHost host;
    RecordingHooks hooks;
    std::shared_ptr<ScriptedSurface> surface;
    std::unique_ptr<FrameAcquisition> acquisition;
};

TEST_F(FrameAcquisitionTest, EachRawOutcomeHasItsMeaning)
{
    test::LogCapture log;
    // Configures the surface, so later reconfigurations can be counted against this one.
    acquisition->resize(800, 600);
    struct Case {
        AcquireStatus status;
        AcquireKind kind;
        bool has_area;
        bool reconfigured;
    };
    // Only Good gives a texture. Suboptimal and Outdated also skip but reconfigure the surface for
    // its current size, while Occluded, Timeout and any other status skip without touching it.
    Case const cases[] = {
        { AcquireStatus::Occluded, AcquireKind::Skip, true, false },
        { AcquireStatus::Good, AcquireKind::Ready, true, false },
        { AcquireStatus::Timeout, AcquireKind::Skip, true, false },
        { AcquireStatus::Other, AcquireKind::Skip, true, false },
        { AcquireStatus::Suboptimal, AcquireKind::Skip, true, true },
        { AcquireStatus::Outdated, AcquireKind::Skip, true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        auto const configs_before = surface->config_count();
        auto const outcome = scripted(c.status);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.has_area, c.has_area);
        EXPECT_EQ(outcome.texture.has_value(), c.kind == AcquireKind::Ready);
        EXPECT_EQ(surface->config_count() > configs_before, c.reconfigured);
    }
    // The suboptimal texture went straight back, never drawn.
    EXPECT_EQ(surface->released_tokens().size(), 2u) << "the suboptimal one, and the ready one once dropped";
    // Every status here is an expected one, so none is logged.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(FrameAcquisitionTest, MinimisingLeavesTheSurfaceUnconfiguredWithItsLastSize)
{
    acquisition->resize(800, 600);
    ASSERT_TRUE(acquisition->configured());
    // A minimised window reports a zero client area.
    host.client = { 0, 0 };
    auto const outcome = scripted(AcquireStatus::Outdated);
    EXPECT_EQ(outcome.kind, AcquireKind::Skip);
    EXPECT_FALSE(outcome.has_area);
    EXPECT_FALSE(acquisition->configured());
    EXPECT_EQ(acquisition->config().width, 800u);
    EXPECT_EQ(acquisition->config().height, 600u);
    ASSERT_FALSE(host.resized.empty());
    // The host hears the zero size, while the stored configuration keeps 800 by 600 for when the
    // window comes back.
    EXPECT_EQ(host.resized.back(), (std::array<uint32_t, 4> { 0, 0, 800, 600 }));

    host.client = { 1024, 768 };
    // A real size configures the surface again.
    acquisition->resize(1024, 768);
    EXPECT_TRUE(acquisition->configured());
    EXPECT_EQ(surface->configs.back().width, 1024u);
}

TEST_F(FrameAcquisitionTest, ALostSurfaceIsReplacedOrReportedLost)
{
    test::LogCapture log;
    acquisition->resize(800, 600);
    auto const replacement = ScriptedSurface::create();
    host.replacement = replacement;
    // Losing the surface makes the acquisition ask the host for a new one, and this frame is
    // skipped.
    EXPECT_EQ(scripted(AcquireStatus::Lost).kind, AcquireKind::Skip);
    EXPECT_EQ(replacement->config_count(), 1u) << "the new surface is configured at once";

    // Acquisitions now go to the new surface; losing it too, with no window left to make another, is final.
    host.replacement = nullptr;
    int const old_acquisitions = surface->acquisition_count();
    replacement->script({ AcquireStatus::Lost });
    // acquire_now now goes only to the replacement; the original surface is not asked again.
    EXPECT_EQ(acquisition->acquire_now().kind, AcquireKind::Lost);
    EXPECT_EQ(replacement->acquisition_count(), 1);
    EXPECT_EQ(surface->acquisition_count(), old_acquisitions);
    // The failed creation is logged once, with the host's message.
    EXPECT_EQ(log.count("quellix::render::render_state", "no window to make a surface for"), 1u);
}

TEST_F(FrameAcquisitionTest, ALostDeviceIsReportedOnceAndStaysLost)
{
    test::LogCapture log;
    acquisition->resize(800, 600);
    // Device loss is reported at once and remembered.
    EXPECT_EQ(scripted(AcquireStatus::DeviceLost).kind, AcquireKind::Lost);
    EXPECT_TRUE(acquisition->device_lost());
    // Later acquisitions, even good ones, report the loss instead of skipping forever.
    EXPECT_EQ(scripted(AcquireStatus::Good).kind, AcquireKind::Lost);
    EXPECT_EQ(scripted(AcquireStatus::DeviceLost).kind, AcquireKind::Lost);
    // In these tests prepare_frame returns true only once the device is lost.
    EXPECT_TRUE(acquisition->prepare_frame());
    acquisition->report_device_lost();
    EXPECT_EQ(log.count("quellix::render::render_state", "the GPU device was lost; no further frame can be drawn"), 1u);
}

TEST_F(FrameAcquisitionTest, UnsynchronisedPresentationOnlyStampsTheTargetTime)
{
    // These modes do not wait for vsync.
    for (auto const mode : { PresentMode::Immediate, PresentMode::AutoNoVsync, PresentMode::Mailbox }) {
        SCOPED_TRACE(present_mode_name(mode));
        make(mode);
        acquisition->resize(800, 600);
        clock.set_ms(1234.0);
        // Nothing is acquired ahead: prepare_frame only sets the display target and the last
        // acquire end to the current time, and it prepares no frame.
        EXPECT_FALSE(acquisition->prepare_frame());
        EXPECT_EQ(surface->acquisition_count(), 0);
        EXPECT_EQ(acquisition->display_target_ms(), 1234.0);
        EXPECT_EQ(acquisition->last_acquire_end_ms(), 1234.0);
        EXPECT_FALSE(acquisition->prepared());
    }
}

TEST_F(FrameAcquisitionTest, PrepareFrameAcquiresAheadAndNeverKeepsASuboptimalTexture)
{
    EXPECT_FALSE(acquisition->prepare_frame());
    EXPECT_EQ(surface->acquisition_count(), 0) << "nothing is acquired before the first resize";

    acquisition->resize(800, 600);
    // After the resize, a vsynced mode acquires ahead and keeps the texture as the prepared frame.
    EXPECT_FALSE(acquisition->prepare_frame());
    ASSERT_TRUE(acquisition->prepared());
    uint64_t const first = acquisition->prepared()->token();

    // A suboptimal result on the next acquisition makes the surface reconfigure. That hands back
    // both the held frame and the new texture: two released tokens, the first frame's among them.
    surface->script({ AcquireStatus::Suboptimal });
    EXPECT_FALSE(acquisition->prepare_frame());
    EXPECT_FALSE(acquisition->prepared()) << "the reconfiguration released the prepared frame";
    auto const released = surface->released_tokens();
    EXPECT_EQ(released.size(), 2u);
    EXPECT_NE(std::find(released.begin(), released.end(), first), released.end());

    // The surface starts unoccluded, so only the host reports the window as covered.
    surface->set_window_occluded(false);
    host.occluded = true;
    EXPECT_FALSE(acquisition->prepare_frame());
    EXPECT_TRUE(surface->window_occluded) << "occlusion comes from the window state";
    EXPECT_FALSE(acquisition->prepared()) << "a covered window has nothing to draw into";
}

TEST_F(FrameAcquisitionTest, TheCorrectionDecaysAfterARelock)
{
    acquisition->resize(800, 600);
    // p is the default refresh period in milliseconds, and every time below is 5000 plus the
    // listed end.
    double const p = DEFAULT_REFRESH_PERIOD_MS;
    // On the grid, then four observations a refresh late: the fourth relocks and leaves an offset.
    std::vector<double> const ends { 0.0, 2 * p + 7, 3 * p + 7, 4 * p + 7, 5 * p + 7 };
    for (double const end : ends) {
        clock.set_ms(5000.0 + end);
        // Each call acquires ahead at the clock's time, and the acquisition clock observes that
        // time as the end of an acquisition.
        EXPECT_FALSE(acquisition->prepare_frame());
    }
    ASSERT_TRUE(acquisition->acquisition_clock().relocked());
    // At the relock the target stays on the grid at 5000 + 5p, while the clock's phase jumps to
    // the late observation at 5000 + 5p + 7. The target therefore sits p + 7 before the next
    // refresh.
    EXPECT_NEAR(acquisition->display_target_ms(), 5000.0 + 5 * p, 1e-6);

    // The correction shows as the distance of each later target from the refresh after the clock's phase: 0.9 of
    // the measured offset first, then 0.9 of the one before, until it snaps to zero below 0.05.
    auto const correction_shown = [&] {
        auto const& refresh = acquisition->acquisition_clock();
        return acquisition->display_target_ms() - (*refresh.phase() + refresh.period());
    };
    // The first later target carries 0.9 of that offset, 0.9 × (−p − 7).
    double expected = 0.9 * (-p - 7.0);
    int steps = 0;
    for (double t = 6 * p + 7; steps < 200; t += p, ++steps) {
        clock.set_ms(5000.0 + t);
        EXPECT_FALSE(acquisition->prepare_frame());
        ASSERT_TRUE(acquisition->acquisition_clock().phase());
        EXPECT_NEAR(correction_shown(), expected, 1e-6);
        if (expected == 0.0)
            break;
        double const next = 0.9 * expected;
        if (std::fabs(next) < 0.05)
            expected = 0.0;
        else
            expected = next;
    }
    EXPECT_EQ(expected, 0.0) << "snaps to zero below 0.05";
    // The correction decays slowly, taking more than 30 refreshes before it snaps to zero.
    EXPECT_GT(steps, 30);
    ASSERT_FALSE(hooks.acquires.empty());
    // The last acquire hook carries the same target that the acquisition reports.
    EXPECT_EQ(hooks.acquires.back()[1], acquisition->display_target_ms());
}

TEST_F(FrameAcquisitionTest, RefreshRateQueriesAreSpacedAndValidated)
{
    // The first query reaches the host; a later one needs 2000 ms to pass.
    acquisition->query_display_refresh();
    EXPECT_EQ(host.refresh_queries, 1);
    clock.advance_ms(1999.0);
    acquisition->query_display_refresh();
    EXPECT_EQ(host.refresh_queries, 1) << "1999 ms later the query does nothing";

    struct Case {
        std::optional<uint32_t> millihertz;
        std::optional<double> nominal;
    };
    // Rates are accepted or refused by range. 144 Hz and 60 Hz give a nominal period of 1000 /
    // rate ms, while 20 Hz, 400 Hz, 0 and no answer give none. Each case waits a further 2000 ms,
    // so every query is made.
    Case const cases[] = {
        { 144'000, 1'000'000.0 / 144'000.0 },
        { 20'000, std::nullopt },
        { 60'000, 1000.0 / 60.0 },
        { 400'000, std::nullopt },
        { 0, std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.millihertz.value_or(0));
        host.millihertz = c.millihertz;
        clock.advance_ms(2000.0);
        acquisition->query_display_refresh();
        // A refused rate also clears the nominal period that an earlier query set.
        EXPECT_EQ(acquisition->acquisition_clock().nominal_period(), c.nominal);
        // With few samples the period follows the nominal one, or falls back to 60 Hz without one.
        EXPECT_DOUBLE_EQ(acquisition->acquisition_clock().period(), c.nominal.value_or(1000.0 / 60.0));
    }
}

TEST_F(FrameAcquisitionTest, ConfigurationViewsTheSurfaceFormatWhenItDiffers)
{
    // Before any resize, the effective configuration already lists the surface format as a view of
    // the render format.
    auto const config = acquisition->effective_surface_config();
    EXPECT_EQ(config.format, RENDER_FORMAT);
    EXPECT_EQ(config.view_formats, (std::vector<int32_t> { SURFACE_FORMAT }));
    acquisition->resize(640, 480);
    ASSERT_EQ(surface->configs.size(), 1u);
    EXPECT_EQ(surface->configs[0].width, 640u);
    EXPECT_EQ(surface->configs[0].view_formats, (std::vector<int32_t> { SURFACE_FORMAT }));
    // The host hears the requested size and the stored size.
    EXPECT_EQ(host.resized.back(), (std::array<uint32_t, 4> { 640, 480, 640, 480 }));
}

TEST_F(FrameAcquisitionTest, PacingNeedsPresentStatistics)
{
    // An override source that never overrides.
    auto const margin = [] { return std::optional<PacingMode>(); };
    acquisition->resize(800, 600);
    // The second argument says whether present statistics are available; without them pacing stays
    // off whatever the setting.
    acquisition->set_frame_pacing(FramePacingSetting::LowLatency, false, margin);
    EXPECT_FALSE(acquisition->pacing_on()) << "without present statistics pacing stays off";
    EXPECT_FALSE(acquisition->next_deadline());

    acquisition->set_frame_pacing(FramePacingSetting::LowLatency, true, margin);
    EXPECT_TRUE(acquisition->pacing_on());
    // An override of Off turns pacing off even with statistics and a pacing setting.
    acquisition->set_frame_pacing(FramePacingSetting::LowLatency, true, [] { return std::optional(PacingMode::Off); });
    EXPECT_FALSE(acquisition->pacing_on()) << "the override wins over the setting";
}

TEST_F(FrameAcquisitionTest, PacingIdleWarningsAreGivenOnce)
{
    auto const none = [] { return std::optional<PacingMode>(); };
    {
        test::LogCapture log;
        // Immediate mode does not wait for vsync, so pacing has nothing to lock to. The warning is
        // given on the first call and not repeated on the next two.
        make(PresentMode::Immediate);
        acquisition->resize(800, 600);
        acquisition->set_frame_pacing(FramePacingSetting::LowestLatency, true, none);
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(acquisition->next_deadline());
        EXPECT_EQ(log.count("quellix::render::render_state",
                      "frame pacing is on but not pacing: the present mode is not vsynced (QUELLIX_UNLOCK_FPS or "
                      "QUELLIX_PRESENT)"),
            1u);
    }
    test::LogCapture log;
    make(PresentMode::Fifo);
    acquisition->resize(800, 600);
    acquisition->set_frame_pacing(FramePacingSetting::LowLatency, true, none);
    // The mode is vsynced, but no frame has been presented yet. Calls before
    // PACING_IDLE_WARNING_FRAMES stay silent.
    for (uint32_t i = 1; i < PACING_IDLE_WARNING_FRAMES; ++i)
        EXPECT_FALSE(acquisition->next_deadline());
    EXPECT_TRUE(log.lines().empty()) << "599 frames without a deadline give no warning";
    // The call that reaches the count warns once.
    EXPECT_FALSE(acquisition->next_deadline());
    EXPECT_EQ(log.count("quellix::render::render_state",
                  "frame pacing is on but not pacing: the display has not reported a presented frame to lock to"),
        1u);
    // 700 more idle calls add no further warning.
    for (int i = 0; i < 700; ++i)
        (void)acquisition->next_deadline();
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(FrameAcquisitionTest, ARefreshChangeRestartsPacingOnceAndIsAdopted)
{
    acquisition->resize(800, 600);
    // Statistics are available and there is no override, so pacing is on; the query sets the 60 Hz
    // rate.
    acquisition->set_frame_pacing(FramePacingSetting::LowLatency, true, [] { return std::optional<PacingMode>(); });
    acquisition->query_display_refresh();
    uint64_t id = 0;
    // Frames shown one refresh apart, each with its display time.
    auto const shown_every = [&](double period_ms) {
        for (int i = 0; i < 8; ++i) {
            clock.advance_ms(period_ms);
            acquisition->frame_presented(++id);
            acquisition->on_presented({ PresentEvent { true, clock.now_ms(), id } });
        }
    };
    shown_every(1000.0 / 60.0);
    // Eight presents at 60 Hz are enough for pacing to give a deadline.
    auto const at_60 = acquisition->next_deadline();
    ASSERT_TRUE(at_60);

    // The host now reports 144 Hz. After 2000 ms, next_deadline picks up the change with no
    // separate query and drops its model.
    host.millihertz = 144'000;
    clock.advance_ms(2000.0);
    EXPECT_FALSE(acquisition->next_deadline()) << "the pacing model starts over for the new rate";
    shown_every(1000.0 / 144.0);
    auto const at_144 = acquisition->next_deadline();
    ASSERT_TRUE(at_144);
    // The generation number grows when the model restarts.
    EXPECT_GT(at_144->generation, at_60->generation);
    // Its refresh lies on the new rate's grid, which the last display time is on.
    double const periods = (at_144->target_ms - clock.now_ms()) / (1000.0 / 144.0);
    EXPECT_NEAR(periods, std::round(periods), 0.01);

    // Another 2000 ms with the rate unchanged leaves the model and its generation alone.
    clock.advance_ms(2000.0);
    auto const later = acquisition->next_deadline();
    ASSERT_TRUE(later) << "the same rate does not restart again";
    EXPECT_EQ(later->generation, at_144->generation);
}

TEST_F(FrameAcquisitionTest, DiscardingDropsThePreparedFrameAndCancelsTheEarlyPass)
{
    acquisition->resize(800, 600);
    // Cleared so that only the cancellation from the discard is checked.
    hooks.cancels.clear();
    EXPECT_FALSE(acquisition->prepare_frame());
    ASSERT_TRUE(acquisition->prepared());
    // An empty early dispatch is stored against the prepared frame.
    acquisition->store_early_dispatch({});
    acquisition->discard_prepared_frame();
    EXPECT_FALSE(acquisition->prepared());
    EXPECT_FALSE(acquisition->take_early_dispatch());
    // The hook is told that the early pass was held.
    EXPECT_EQ(hooks.cancels, (std::vector<bool> { true }));
    // The one prepared texture goes back to the surface.
    EXPECT_EQ(surface->released_tokens().size(), 1u);
}

// early_pass_reusable allows reuse only when the two dispatches match in every field changed
// below, with floats compared by their bits.
TEST(EarlyDispatch, ReusedOnlyWhenEverythingMatches)
{
    EarlyDispatch base;
    base.view = Mat4::identity();
    base.tick = 7;
    base.snapshot = 3;
    base.width = 800;
    base.height = 600;
    // Zero here, so the −0.0 below differs from it in its bits only.
    base.dpi_scale = 0.0f;
    base.world_shown = true;
    base.stars = true;
    EXPECT_TRUE(early_pass_reusable(base, base));

    struct Case {
        char const* name;
        void (*change)(EarlyDispatch&);
    };
    // view.m[1] of an identity matrix is 0, so −0.0 there is the same value with a different sign
    // bit. Both that change and a view shift of 0.0001 block reuse, as does a changed tick,
    // snapshot, size or flag.
    Case const cases[] = {
        { "camera moved a fraction of a pixel", [](EarlyDispatch& d) { d.view.m[12] = 0.0001f; } },
        { "view value of the same float, other bytes", [](EarlyDispatch& d) { d.view.m[1] = -0.0f; } },
        { "DPI scale of the same float, other bits", [](EarlyDispatch& d) { d.dpi_scale = -0.0f; } },
        { "tick", [](EarlyDispatch& d) { d.tick = 8; } },
        { "snapshot", [](EarlyDispatch& d) { d.snapshot = 4; } },
        { "size", [](EarlyDispatch& d) { d.height = 601; } },
        { "stars", [](EarlyDispatch& d) { d.stars = false; } },
        { "grid", [](EarlyDispatch& d) { d.grid_backdrop = true; } },
        { "world", [](EarlyDispatch& d) { d.world_shown = false; } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EarlyDispatch changed = base;
        c.change(changed);
        EXPECT_FALSE(early_pass_reusable(base, changed));
    }
}

TEST(FrameIds, GrowOverTheProcess)
{
    // Ids are shared across the process, so the first one here depends on earlier calls. The test
    // checks only that it is at least 1 and that the next id is one more.
    uint64_t const first = take_frame_id();
    EXPECT_GE(first, 1u);
    EXPECT_EQ(take_frame_id(), first + 1);
}

}
}
