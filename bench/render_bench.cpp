// The renderer's CPU cost per frame: a frame of 5,000 plain sprites (target at most 10% of the 6.9 ms frame of a
// 144 Hz display), and the synthetic classic load (target at most 25% for the stress load). Each frame is pushed,
// encoded, submitted and presented offscreen on the software driver; the GPU's own work is waited for outside the
// measured time (the percent_of_144hz_frame counter).
#include "base/clock.h"
#include "map/map.h"
#include "render/classic_load.h"
#include "render/render_state.h"
#include "render/vulkan/target_window.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace quellix;
using namespace quellix::render;

constexpr int SPRITES_PER_FRAME = 5000;
constexpr int TEXTURES = 42;
constexpr double FRAME_144HZ_S = 1.0 / 144.0;

void build_and_submit_a_frame_of_5000_sprites(benchmark::State& bench)
{
    base::ProcessClock clock;
    auto window = std::make_shared<vulkan::OffscreenWindow>(1280, 720);
    auto created = RenderState::create(window, clock);
    if (!created) {
        bench.SkipWithError(to_string(created.error()).c_str());
        return;
    }
    auto state = std::move(*created);
    state->resize(1280, 720);

    // Sheets of different sizes and frames cut from them, as the game view's sprites are.
    std::vector<SpriteFrame> frames;
    for (int i = 0; i < TEXTURES; ++i) {
        uint32_t const side = 16u << (i % 4);
        auto const texture
            = state->make_texture(RgbaImage::filled(side, side, { static_cast<uint8_t>(i * 6), 90, 200, 255 }));
        for (int cell = 0; cell < 4; ++cell)
            frames.push_back({ 0.25f * cell, 0.0f, 0.25f, 1.0f, side / 4, side, texture });
    }
    std::mt19937 random(0x5B17E);
    struct Placed {
        std::size_t frame;
        float x;
        float y;
        float depth;
    };
    std::vector<Placed> scene;
    for (int i = 0; i < SPRITES_PER_FRAME; ++i) {
        scene.push_back({ random() % frames.size(), static_cast<float>(random() % 1280),
            static_cast<float>(random() % 720), static_cast<float>(6 + random() % 5) });
    }

    double total_s = 0.0;
    for (auto _ : bench) {
        // The previous frame's GPU work is not part of this frame's CPU cost.
        state->wait_idle();
        auto const start = std::chrono::steady_clock::now();
        Camera& camera = state->world_camera();
        Mat4 const view = view_matrix(camera);
        auto& sprites = state->sprites();
        for (auto const& placed : scene)
            sprites.push_sprite(
                view, camera.units_per_pixel, frames[placed.frame], placed.x, placed.y, placed.depth, 1.0f);
        auto const result = state->render_frame(false);
        auto const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != FrameResult::Handled) {
            bench.SkipWithError("the frame was not presented");
            break;
        }
        total_s += elapsed;
        bench.SetIterationTime(elapsed);
    }
    state->wait_idle();
    bench.SetItemsProcessed(bench.iterations() * SPRITES_PER_FRAME);
    if (bench.iterations() > 0)
        bench.counters["percent_of_144hz_frame"]
            = 100.0 * total_s / static_cast<double>(bench.iterations()) / FRAME_144HZ_S;
}
BENCHMARK(build_and_submit_a_frame_of_5000_sprites)->UseManualTime()->Unit(benchmark::kMicrosecond);

}

namespace {

// The synthetic classic load as the renderer's benchmark: the stars, a map and the crowd of classic sprites and
// text lines, pushed and then encoded, submitted and presented (offscreen, on the software driver), with the
// classic sheets the build paints. The GPU's own work is waited for outside the measured time. The target for
// the stress load is at most 25% of the 6.9 ms frame of a 144 Hz display (the percent_of_144hz_frame counter).
void synthetic_classic_load_frame(benchmark::State& bench, quellix::render::ClassicLoad const& load)
{
    base::ProcessClock clock;
    auto window = std::make_shared<vulkan::OffscreenWindow>(800, 600);
    auto created = RenderState::create(window, clock);
    if (!created) {
        bench.SkipWithError(to_string(created.error()).c_str());
        return;
    }
    auto state = std::move(*created);
    state->resize(800, 600);
    auto const sheets = install_sheets(load_sprite_sheets(QUELLIX_CLASSIC_SHEETS_DIR), *state);
    if (!sheets.sheet(SheetId::Ships).has_frames()) {
        bench.SkipWithError("the classic sheets did not load");
        return;
    }
    auto map = quellix::map::new_map("bench");
    for (uint32_t x = 0; x < quellix::map::MAP_SIDE_TILES; x += 3)
        map.grid.set(x, x % 1024, static_cast<uint8_t>(1 + x % 160));
    state->install_map(map, {});
    state->inputs().world_shown = true;
    state->world_camera().centre = { 512.0f, 512.0f };

    double total_s = 0.0;
    uint32_t frame = 0;
    for (auto _ : bench) {
        state->wait_idle();
        auto const start = std::chrono::steady_clock::now();
        synthetic_classic_load(
            state->sprites(), state->world_camera(), state->ui_camera(), state->text(), sheets, sheets, load, frame++);
        auto const result = state->render_frame(true);
        auto const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != FrameResult::Handled) {
            bench.SkipWithError("the frame was not presented");
            break;
        }
        total_s += elapsed;
        bench.SetIterationTime(elapsed);
    }
    state->wait_idle();
    bench.SetItemsProcessed(bench.iterations() * (load.ships + load.shots + load.explosions));
    if (bench.iterations() > 0)
        bench.counters["percent_of_144hz_frame"]
            = 100.0 * total_s / static_cast<double>(bench.iterations()) / FRAME_144HZ_S;
}
BENCHMARK_CAPTURE(synthetic_classic_load_frame, busy, quellix::render::BUSY_LOAD)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(synthetic_classic_load_frame, stress, quellix::render::STRESS_LOAD)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}
