// The game view's CPU cost per frame in a full arena: 255 ships with their name tags and 2,000 weapons (bullets,
// bombs and decoys with their tags) over a map, composed from a World snapshot, then encoded, submitted and
// presented offscreen on the software driver. Target: CPU time at most 25% of a 144 Hz frame (the
// cpu_percent_of_144hz_frame counter, the main thread's own CPU time; percent_of_144hz_frame is the wall time,
// which a busy machine stretches); the GPU's own work is waited for outside the measured time.
#include "base/clock.h"
#include "forwarding_sink.h"
#include "game_view/draw_list.h"
#include "game_view/game_view.h"
#include "game_view/render_sink.h"
#include "offscreen_state.h"
#include "render/classic_load.h"
#include "render/vulkan/render_state.h"
#include "render/vulkan/target_window.h"
#include "session/world.h"
#include "simulation/ship_controller/ship_controller.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

namespace {

using namespace quellix;

constexpr double FRAME_144HZ_S = 1.0 / 144.0;
constexpr uint32_t WIDTH = 1280;
constexpr uint32_t HEIGHT = 720;
constexpr int SHIPS = 255;
constexpr int WEAPONS = 2000;
constexpr int32_t CENTRE_PIXELS = 8192;

// Forwards to the renderer's sink and counts what the view drew, so that the benchmark shows it draws the whole
// arena (nothing culled) and not an empty screen.
class CountingSink final : public ForwardingSink {
public:
    using ForwardingSink::ForwardingSink;

    void sprite(game_view::SpriteCommand const& command) override
    {
        using render::SheetId;
        bool const weapon = command.sheet == SheetId::Bullets || command.sheet == SheetId::Bombs
            || command.sheet == SheetId::Mines || command.sheet == SheetId::Shrapnel;
        if (command.source == game_view::SpriteSource::Sheet && command.sheet == SheetId::Ships)
            ++ship_sprites;
        else if (command.source == game_view::SpriteSource::Sheet && weapon)
            ++weapon_sprites;
        ForwardingSink::sprite(command);
    }
    void text(game_view::TextCommand const& command) override
    {
        ++texts;
        ForwardingSink::text(command);
    }
    void draw_list(game_view::DrawList& list) override
    {
        auto const entries = list.entries();
        texts += static_cast<uint32_t>(std::count_if(entries.begin(), entries.end(),
            [](auto const& entry) { return entry.kind == game_view::DrawList::Kind::Text; }));
        ForwardingSink::draw_list(list);
    }

    /// Ships and decoys (drawn from the ship sheet).
    uint32_t ship_sprites { 0 };
    /// Bullets, bursts, bombs, mines, thors and shrapnel.
    uint32_t weapon_sprites { 0 };
    /// Name tags and every other line of text.
    uint32_t texts { 0 };
};

// The calling thread's CPU time in seconds.
double thread_cpu_s()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A World in play: the own ship in the middle, 254 others and the weapons around it on screen.
session::World crowded_world()
{
    session::World world;
    world.connection.phase = net::ConnectionPhase::Playing;
    world.connection.tick = 100'000;
    world.connection.clock_offset = 100'000;
    world.arena.tick = 100'000;
    std::mt19937 random(0x6A3E);
    auto scatter = [&random](int32_t half) { return static_cast<int32_t>(random() % uint32_t(2 * half)) - half; };
    for (int i = 0; i < SHIPS; ++i) {
        auto const id = static_cast<player::PlayerId>(i + 1);
        auto player = player::new_player(id, "Pilot " + std::to_string(i), "", static_cast<uint8_t>(1 + i % 8),
            static_cast<uint16_t>(i % 4), 0, static_cast<uint32_t>(i), i == 7);
        int32_t const x = i == 0 ? CENTRE_PIXELS : CENTRE_PIXELS + scatter(600);
        int32_t const y = i == 0 ? CENTRE_PIXELS : CENTRE_PIXELS + scatter(330);
        player.position = { x * 1000, y * 1000 };
        player.position_valid = 1;
        player.velocity = { 1500, -700 };
        player.rotation = static_cast<uint8_t>(i % 40);
        player.last_update_tick = world.connection.tick;
        player.flags_carried = static_cast<uint16_t>(i % 5 == 0 ? 1 : 0);
        player.latency_sample_count = 4;
        player.latency_samples = { 5, 6, 7, 8 };
        (void)world.players.add_player(std::move(player));
    }
    world.players.set_own_id(1);
    simulation::ship_controller::ShipController controller;
    controller.stats.energy = 1'000'000;
    controller.stats.maximum_energy = 1'000'000;
    world.controller = controller;
    for (int i = 0; i < WEAPONS; ++i) {
        simulation::Weapon weapon;
        uint8_t const types[] { 1, 2, 3, 4, 8, 10, 6, 7 };
        weapon.description.type = types[i % 8];
        weapon.description.bomb_level = static_cast<uint8_t>(i % 4);
        weapon.description.type_byte_1 = static_cast<uint8_t>(i % 40);
        weapon.x = (CENTRE_PIXELS + scatter(620)) * 1000;
        weapon.y = (CENTRE_PIXELS + scatter(350)) * 1000;
        weapon.previous_x = weapon.x - 3000;
        weapon.previous_y = weapon.y;
        weapon.velocity_x = 3000;
        weapon.spawn_tick = world.connection.tick - 30;
        weapon.tick = world.connection.tick;
        weapon.owner = static_cast<player::PlayerId>(1 + i % SHIPS);
        world.arena.weapons.weapons.push_back(weapon);
    }
    return world;
}

void game_view_full_arena_frame(benchmark::State& bench)
{
    auto const& clock = base::process_clock();
    auto state = bench::offscreen_state(bench, clock, WIDTH, HEIGHT);
    if (!state)
        return;
    auto sprites = render::install_sheets(render::load_sprite_sheets(QUELLIX_CLASSIC_SHEETS_DIR), *state);
    if (!sprites.sheet(render::SheetId::Ships).has_frames()) {
        bench.SkipWithError("the classic sheets did not load");
        return;
    }
    render::mark_world_sheets(sprites, state->frame().sprites());
    state->install_map(render::synthetic_load_map(), {});

    auto const world = crowded_world();
    persistence::GameSettings settings;
    settings.render_player_ping = true;
    game_view::GameViewState view;
    game_view::JoinedHud hud;
    // One frame counted first, which also warms the caches as the measured frames find them.
    {
        game_view::ViewFrame frame;
        frame.now_ms = clock.now_ms();
        frame.display_time_ms = frame.now_ms + 8.0;
        game_view::RenderFrameSink inner(state->frame(), sprites, frame.display_time_ms);
        CountingSink counted(inner);
        game_view::draw_game_view(world, settings, sprites, frame, view, counted, hud);
        state->frame().markers().clear();
        if (state->render_frame(true) != render::FrameResult::Handled) {
            bench.SkipWithError("the frame was not presented");
            return;
        }
        bench.counters["ship_sprites"] = counted.ship_sprites;
        bench.counters["weapon_sprites"] = counted.weapon_sprites;
        bench.counters["texts"] = counted.texts;
    }
    double total_s = 0.0;
    double total_cpu_s = 0.0;
    for (auto _ : bench) {
        state->wait_idle();
        auto const start = std::chrono::steady_clock::now();
        double const cpu_start = thread_cpu_s();
        double const now_ms = clock.now_ms();
        game_view::ViewFrame frame;
        frame.now_ms = now_ms;
        frame.display_time_ms = now_ms + 8.0;
        game_view::RenderFrameSink sink(state->frame(), sprites, frame.display_time_ms);
        game_view::draw_game_view(world, settings, sprites, frame, view, sink, hud);
        state->frame().markers().clear();
        auto const result = state->render_frame(true);
        auto const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total_cpu_s += thread_cpu_s() - cpu_start;
        if (result != render::FrameResult::Handled) {
            bench.SkipWithError("the frame was not presented");
            break;
        }
        total_s += elapsed;
        bench.SetIterationTime(elapsed);
    }
    state->wait_idle();
    bench.SetItemsProcessed(bench.iterations() * (SHIPS + WEAPONS));
    if (bench.iterations() > 0) {
        auto const frames = static_cast<double>(bench.iterations());
        bench.counters["percent_of_144hz_frame"] = 100.0 * total_s / frames / FRAME_144HZ_S;
        bench.counters["cpu_percent_of_144hz_frame"] = 100.0 * total_cpu_s / frames / FRAME_144HZ_S;
    }
}
BENCHMARK(game_view_full_arena_frame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}
