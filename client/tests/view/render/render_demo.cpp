// A demonstration of the sprite renderer in a real window: it presents frames through the "drawable-acquire"
// worker, is resized, minimised, hidden and shown again, and checks that its last frame shows what was drawn,
// and that frame pacing starts only where the device times presents. Run under an X server (the test command's
// Xvfb); without a display it reports itself skipped (77).
#include "base/clock.h"
#include "base/log.h"
#include "render/colors.h"
#include "render/image_texels.h"
#include "render/vulkan/gpu_surface.h"
#include "render/vulkan/layer_pin.h"
#include "render/vulkan/render_state.h"
#include "render/vulkan/sdl_window.h"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace quellix;
using namespace quellix::render;

// run returns this when there is no display or no Vulkan-capable window, so such a machine reports
// the demo as skipped rather than failed.
constexpr int SKIPPED = 77;
// The number of presents each phase must reach. Most phases allow four times as many attempts, so
// a phase fails only when fewer than 20 of 80 attempts present.
constexpr int FRAMES_PER_PHASE = 20;

// Writes the log to stderr and keeps its lines for the checks.
class KeptLog final : public base::LogSink {
public:
    // The vector is shared with g_log_lines, so run can search what was logged after main has
    // handed ownership of the sink to install_log_sink.
    explicit KeptLog(std::shared_ptr<std::vector<std::string>> lines)
        : m_lines(std::move(lines))
    {
    }
    // Echoes to stderr outside the lock, then appends under the class-wide mutex, since lines may
    // arrive from another thread while count_containing reads the vector.
    void write_line(std::string_view line) override
    {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::lock_guard lock(s_mutex);
        m_lines->emplace_back(line);
    }
    /// Every line goes to the standard error stream too, and so may a fatal signal's.
    int signal_safe_descriptor() const override { return fileno(stderr); }
    // Counts lines rather than occurrences, so a line holding the text twice counts once. It locks
    // the same static mutex as write_line.
    static std::size_t count_containing(std::vector<std::string> const& lines, std::string_view text)
    {
        std::lock_guard lock(s_mutex);
        std::size_t found = 0;
        for (auto const& line : lines)
            found += line.find(text) != std::string::npos ? 1 : 0;
        return found;
    }

private:
    static inline std::mutex s_mutex;
    std::shared_ptr<std::vector<std::string>> m_lines;
};

// Built at static initialisation and given to the sink in main, so every line logged from the
// render state's creation onwards is kept here.
auto const g_log_lines = std::make_shared<std::vector<std::string>>();

struct PresentCounter final : FrameHooks {
    // run_frames measures progress by the difference in this count, so the trace id is not needed.
    void end_frame_trace(uint64_t) override { ++presented; }
    int presented { 0 };
};

class Demo {
public:
    Demo(SDL_Window* window, Uint32 wake_event)
        : m_window(window)
        , m_wake_event(wake_event)
    {
    }

    // Must succeed before any frame. It builds the render state with validation on, sizes it to
    // the drawable, and makes the textures that draw_scene and check_last_frame rely on. It
    // returns false if the state cannot be made or the quadrant texture is NO_TEXTURE.
    bool start()
    {
        test::keep_validation_layer_loaded();
        RenderOptions options;
        options.validation = true;
        options.hooks = &m_hooks;
        // The counter is atomic because this handler may run off the main thread; run fails the
        // demo if any message arrived.
        options.validation_handler = [this](std::string_view message) {
            std::fprintf(stderr, "validation: %.*s\n", static_cast<int>(message.size()), message.data());
            m_validation_messages.fetch_add(1);
        };
        auto created = RenderState::create(std::make_shared<vulkan::SdlWindow>(m_window), m_clock, std::move(options));
        if (!created) {
            std::fprintf(stderr, "unable to create surface %s\n", to_string(created.error()).c_str());
            return false;
        }
        m_state = std::move(*created);
        resize_to_window();

        // Rows run top to bottom in RGBA order: red, green / blue, white. Drawn 16 units wide at
        // (8, 8), each texel covers 8 pixels, so check_last_frame samples them at (10,10),
        // (20,10), (10,20) and (20,20).
        RgbaImage quadrants { 2, 2, {} };
        quadrants.pixels = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };
        m_quadrants = m_state->make_texture(quadrants);
        // A 1 x 17 grey column whose last texel is green. check_last_frame expects the panel drawn
        // from it to show grey at (50, 8) and green at (50, 16).
        RgbaImage sheet = RgbaImage::filled(1, 17, { 60, 60, 60, 255 });
        test::set_texel(sheet, 0, 16, { 30, 90, 30, 255 });
        uint32_t const sheet_id = m_state->make_texture(sheet);
        m_colors = Colors::build(*m_state, sheet_id, 1, 17, panel_colour_of(sheet));
        return m_quadrants != NO_TEXTURE;
    }

    // Frames until `count` were presented, or `attempts` frame attempts passed.
    int run_frames(int count, int attempts)
    {
        int const before = m_hooks.presented;
        for (int i = 0; i < attempts && m_hooks.presented - before < count; ++i)
            frame();
        return m_hooks.presented - before;
    }

    // One attempt at a frame: poll events, then ask for a drawable without blocking. The wake
    // lambda queues the registered event when the answer is ready, so a Pending result waits on
    // the event queue and asks once more.
    void frame()
    {
        pump_events();
        // Captures only the event type, by value, and reports whether SDL queued the event.
        auto const wake = [event = m_wake_event] {
            SDL_Event wake_up {};
            wake_up.type = event;
            return SDL_PushEvent(&wake_up) == 1;
        };
        auto prepared = m_state->prepare_frame_async(wake);
        // There is only one retry. If the second call is still Pending, for example after the wait
        // timed out, the frame counts as not ready.
        if (prepared == AsyncPrepare::Pending) {
            wait_for_wake();
            prepared = m_state->prepare_frame_async(wake);
        }
        if (prepared != AsyncPrepare::Ready) {
            // Nothing to draw into (covered or resized): what was pushed is dropped.
            m_state->frame().sprites().clear_frame();
            return;
        }
        draw_scene();
        // A Lost result is remembered for run's final check; it does not stop further frames.
        if (m_state->render_frame(false) == FrameResult::Lost)
            m_lost = true;
    }

    // Pushes the same texture twice: through the interface camera at (8, 8), and through the world
    // camera at the origin. The world copy's top-left corner lands at the window centre, so red
    // shows just below and right of the centre and black just above and left of it.
    void draw_scene()
    {
        auto& sprites = m_state->frame().sprites();
        SpriteFrame const frame { 0.0f, 0.0f, 1.0f, 1.0f, 16, 16, m_quadrants };
        sprites.push_sprite(view_matrix(m_state->frame().ui_camera()), m_state->frame().ui_camera().units_per_pixel,
            frame, 8.0f, 8.0f, base::layer_depth(base::Layer::Radar), 1.0f);
        // Reset on every frame so the world sprite's position does not depend on where the camera
        // was left before.
        m_state->frame().world_camera().centre = { 0.0f, 0.0f };
        sprites.push_sprite(view_matrix(m_state->frame().world_camera()),
            m_state->frame().world_camera().units_per_pixel, frame, 0.0f, 0.0f, base::layer_depth(base::Layer::Balls),
            1.0f);
        m_colors.draw_panel(sprites, m_state->frame().ui_camera(), base::Layer::Top, 40, 8, 70, 24, 1.0f);
    }

    // Uses the drawable size in pixels rather than the window size, so the render state matches
    // the swapchain images.
    void resize_to_window()
    {
        int width = 0;
        int height = 0;
        SDL_Vulkan_GetDrawableSize(m_window, &width, &height);
        m_state->resize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    }

    // Drains the queue without blocking. Only size changes act, and each one resizes, so several
    // queued changes resize several times.
    void pump_events()
    {
        SDL_Event event;
        while (SDL_PollEvent(&event) == 1) {
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                resize_to_window();
        }
    }

    // Waits at most 50 x 100 ms = 5 s for the wake event, handling size changes meanwhile. Every
    // other event taken here is discarded, and a timeout returns silently.
    void wait_for_wake()
    {
        SDL_Event event;
        for (int waited = 0; waited < 50; ++waited) {
            if (SDL_WaitEventTimeout(&event, 100) == 1) {
                if (event.type == m_wake_event)
                    return;
                if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    resize_to_window();
            }
        }
    }

    // The last frame, read back, checked against what the scene draws where.
    bool check_last_frame(uint32_t width, uint32_t height)
    {
        // The capture is requested first, so the one frame presented next, within 20 attempts, is
        // the one read back.
        m_state->capture_next_frame();
        if (run_frames(1, 20) != 1)
            return report("no frame presented for the capture");
        auto const image = m_state->take_capture();
        if (!image)
            return report("the swapchain image could not be read back");
        if (image->width != width || image->height != height)
            return report("the last frame has the old size");
        struct Expected {
            uint32_t x;
            uint32_t y;
            std::array<uint8_t, 4> colour;
        };
        // Integer centre: for 480 x 360, cx = 240 and cy = 180, so red is checked at (242, 182)
        // and white at (253, 193).
        uint32_t const cx = width / 2;
        uint32_t const cy = height / 2;
        // The last row, near the bottom-right corner where nothing is drawn, must be opaque black.
        // This shows the frame spans the new size.
        Expected const expected[] = {
            { 10, 10, { 255, 0, 0, 255 } },
            { 20, 10, { 0, 255, 0, 255 } },
            { 10, 20, { 0, 0, 255, 255 } },
            { 20, 20, { 255, 255, 255, 255 } },
            { cx + 2, cy + 2, { 255, 0, 0, 255 } },
            { cx + 13, cy + 13, { 255, 255, 255, 255 } },
            { cx - 2, cy - 2, { 0, 0, 0, 255 } },
            { 50, 16, { 30, 90, 30, 255 } },
            { 50, 8, { 60, 60, 60, 255 } },
            { width - 2, height - 2, { 0, 0, 0, 255 } },
        };
        for (auto const& e : expected) {
            auto const got = image->texel(e.x, e.y);
            for (std::size_t c = 0; c < 4; ++c) {
                // Each channel may differ by at most 1: 254 against 255 passes, 253 fails. The
                // first mismatch prints both colours and ends the check.
                if (std::abs(int { got[c] } - int { e.colour[c] }) > 1) {
                    std::fprintf(stderr, "pixel (%u, %u) is (%d, %d, %d, %d), expected (%d, %d, %d, %d)\n", e.x, e.y,
                        got[0], got[1], got[2], got[3], e.colour[0], e.colour[1], e.colour[2], e.colour[3]);
                    return false;
                }
            }
        }
        return true;
    }

    // Returns false so a caller can write `return report(...)`.
    bool report(char const* problem)
    {
        std::fprintf(stderr, "%s\n", problem);
        return false;
    }

    int validation_messages() const { return m_validation_messages.load(); }
    bool lost() const { return m_lost; }
    RenderState& state() { return *m_state; }

    // Releases the colour sheet while the state that made it still exists, then destroys the
    // state. run calls this before reading validation_messages, so messages raised during teardown
    // are counted too.
    void finish()
    {
        if (m_state)
            m_colors.release(*m_state);
        m_state.reset();
    }

private:
    SDL_Window* m_window;
    Uint32 m_wake_event;
    base::ProcessClock m_clock;
    PresentCounter m_hooks;
    // Null until start has created the state.
    std::unique_ptr<RenderState> m_state;
    uint32_t m_quadrants { NO_TEXTURE };
    Colors m_colors;
    std::atomic<int> m_validation_messages { 0 };
    bool m_lost { false };
};

int run()
{
    // A missing DISPLAY and a failing SDL video init both count as skipped, not failed.
    if (std::getenv("DISPLAY") == nullptr || SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "render demo: no display, skipped\n");
        return SKIPPED;
    }
    SDL_Window* window = SDL_CreateWindow("render demo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 240,
        SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        std::fprintf(stderr, "render demo: no Vulkan window (%s), skipped\n", SDL_GetError());
        SDL_Quit();
        return SKIPPED;
    }
    // One user event type, reserved for the wake-ups that frame and wait_for_wake compare against.
    Uint32 const wake_event = SDL_RegisterEvents(1);
    int status = EXIT_SUCCESS;
    {
        // The demo lives in this block so it is destroyed before the window it draws into.
        Demo demo(window, wake_event);
        auto const fail = [&](char const* what) {
            std::fprintf(stderr, "render demo: %s\n", what);
            status = EXIT_FAILURE;
        };
        if (!demo.start()) {
            fail("the render state could not be built");
        } else {
            if (demo.run_frames(FRAMES_PER_PHASE, 4 * FRAMES_PER_PHASE) != FRAMES_PER_PHASE)
                fail("frames were not presented");

            // Pacing starts only where presents are timed; on a device that cannot time them (the software
            // driver) it stays off whatever the setting, and the present events stay empty.
            auto& state = demo.state();
            // Present timing is logged once, as a line beginning "Presents are". Finding "Presents
            // are timed" exactly once means the device times presents, and then LowestLatency must
            // turn pacing on.
            bool const timed = KeptLog::count_containing(*g_log_lines, "Presents are timed") == 1;
            state.set_frame_pacing(FramePacingSetting::LowestLatency);
            if (state.acquisition().pacing_on() != timed)
                fail("frame pacing does not follow whether presents are timed");
            if (!timed) {
                // With untimed presents, even a reported present must leave no deadline.
                state.on_presented();
                if (state.next_deadline())
                    fail("a present deadline without timed presents");
            }
            state.set_frame_pacing(FramePacingSetting::Standard);
            // Switching the setting twice must not log the timing line again.
            if (KeptLog::count_containing(*g_log_lines, "Presents are") != 1)
                fail("the present timing was not said exactly once");

            SDL_SetWindowSize(window, 480, 360);
            if (demo.run_frames(FRAMES_PER_PHASE, 4 * FRAMES_PER_PHASE) != FRAMES_PER_PHASE)
                fail("frames were not presented after the resize");

            SDL_MinimizeWindow(window);
            (void)demo.run_frames(FRAMES_PER_PHASE, FRAMES_PER_PHASE);
            SDL_HideWindow(window);
            // Hidden: not one present is allowed within 20 attempts.
            if (demo.run_frames(1, FRAMES_PER_PHASE) != 0)
                fail("frames were presented into a hidden window");
            SDL_ShowWindow(window);
            SDL_RestoreWindow(window);
            if (demo.run_frames(FRAMES_PER_PHASE, 4 * FRAMES_PER_PHASE) != FRAMES_PER_PHASE)
                fail("frames were not presented after the window came back");

            // The expected size is the one set by SDL_SetWindowSize above.
            if (!demo.check_last_frame(480, 360))
                fail("the last frame does not show the scene");
            if (demo.lost())
                fail("the surface was lost");
            // Neither line may appear at all during the run.
            if (KeptLog::count_containing(*g_log_lines, "present timing stopped") != 0
                || KeptLog::count_containing(*g_log_lines, "frame pacing is on but") != 0)
                fail("present timing or pacing logged more than its one line");
        }
        demo.finish();
        if (demo.validation_messages() != 0)
            fail("the validation layer reported problems");
    }
    // Destroyed only after the demo block has closed, so the render state is gone first.
    SDL_DestroyWindow(window);
    SDL_Quit();
    if (status == EXIT_SUCCESS)
        std::printf("render demo: frames presented, resized, minimised, hidden and restored; last frame as drawn\n");
    return status;
}

}

int main()
{
    // Installed before run so the lines logged while the render state is created are kept for the
    // checks.
    base::install_log_sink(std::make_unique<KeptLog>(g_log_lines));
    return run();
}
