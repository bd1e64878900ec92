// The renderer's CPU cost per frame: a frame of 5,000 plain sprites (target at most 10% of the 6.9 ms frame of a
// 144 Hz display), and the synthetic classic load (target at most 25% for the stress load). Each frame is pushed,
// encoded, submitted and presented offscreen on the software driver; the GPU's own work is waited for outside the
// measured time (the percent_of_144hz_frame counter).
#include "base/clock.h"
#include "offscreen_state.h"
#include "render/classic_load.h"
#include "render/vulkan/render_state.h"
#include "render/vulkan/target_window.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace quellix;
using namespace quellix::render;
using bench::offscreen_state;

constexpr int SPRITES_PER_FRAME = 5000;
constexpr int TEXTURES = 42;
constexpr double FRAME_144HZ_S = 1.0 / 144.0;

// Times `push` and the frame it fills, each iteration; the previous frame's GPU work is waited for first, outside
// the measured time. Reports the share of a 144 Hz frame the CPU took.
template <typename Push>
void measure_frames(benchmark::State& bench, RenderState& state, bool stars, int64_t items_per_frame, Push&& push)
{
    double total_s = 0.0;
    for (auto _ : bench) {
        state.wait_idle();
        auto const start = std::chrono::steady_clock::now();
        push();
        auto const result = state.render_frame(stars);
        auto const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != FrameResult::Handled) {
            bench.SkipWithError("the frame was not presented");
            break;
        }
        total_s += elapsed;
        bench.SetIterationTime(elapsed);
    }
    state.wait_idle();
    bench.SetItemsProcessed(bench.iterations() * items_per_frame);
    if (bench.iterations() > 0)
        bench.counters["percent_of_144hz_frame"]
            = 100.0 * total_s / static_cast<double>(bench.iterations()) / FRAME_144HZ_S;
}

void build_and_submit_a_frame_of_5000_sprites(benchmark::State& bench)
{
    auto const& clock = base::process_clock();
    auto state = offscreen_state(bench, clock, 1280, 720);
    if (!state)
        return;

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

    measure_frames(bench, *state, false, SPRITES_PER_FRAME, [&] {
        Camera& camera = state->frame().world_camera();
        Mat4 const view = view_matrix(camera);
        auto& sprites = state->frame().sprites();
        for (auto const& placed : scene)
            sprites.push_sprite(
                view, camera.units_per_pixel, frames[placed.frame], placed.x, placed.y, placed.depth, 1.0f);
    });
}
BENCHMARK(build_and_submit_a_frame_of_5000_sprites)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The synthetic classic load as the renderer's benchmark: the stars, a map and the crowd of classic sprites and
// text lines, with the classic sheets the build paints. The target for the stress load is at most 25% of a 144 Hz
// frame.
void synthetic_classic_load_frame(benchmark::State& bench, ClassicLoad const& load)
{
    auto const& clock = base::process_clock();
    auto state = offscreen_state(bench, clock, 800, 600);
    if (!state)
        return;
    auto const sheets = install_sheets(load_sprite_sheets(QUELLIX_CLASSIC_SHEETS_DIR), *state);
    if (!sheets.sheet(SheetId::Ships).has_frames()) {
        bench.SkipWithError("the classic sheets did not load");
        return;
    }
    mark_world_sheets(sheets, state->frame().sprites());
    state->install_map(synthetic_load_map(), {});
    state->frame().inputs().world_shown = true;
    state->frame().world_camera().centre = { 512.0f, 512.0f };

    uint32_t frame = 0;
    measure_frames(bench, *state, true, int64_t { load.ships } + load.shots + load.explosions, [&] {
        synthetic_classic_load(state->frame().sprites(), state->frame().world_camera(), state->frame().ui_camera(),
            state->frame().text(), sheets, sheets, load, frame++);
    });
}
BENCHMARK_CAPTURE(synthetic_classic_load_frame, busy, BUSY_LOAD)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(synthetic_classic_load_frame, stress, STRESS_LOAD)->UseManualTime()->Unit(benchmark::kMicrosecond);

}
