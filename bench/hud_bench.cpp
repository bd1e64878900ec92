// The ship HUD and the radar on the CPU: one frame's classic HUD (energy number and bar, both item columns, the
// timers' read-outs, an exhaust trail) and radar (the window with the markers of a full arena of 255 ships), drawn
// through a sink that only counts, so that the figure is the HUD's own work; a rebuild of the radar's two pictures
// from a 1024 x 1024 map with walls, goals and doors (a 1920 x 1080 interface at zoom 8: 1920 and 895 pixels a
// side), without the upload, on the worker that renders them (its label says where); and a frame of the radar
// while that rebuild runs. Targets: the HUD and the radar together at most 5% of a 144 Hz frame (the
// percent_of_144hz_frame counter); a frame during a rebuild at most one such frame.
//
// Beside them, the map objects' layer of a 1920 x 1080 frame over a map whose every tile holds a brick: what a
// zone that fills the map with bricks costs a frame (the sprites counter shows the bricks in view drawn).
#include "game_view/draw_list.h"
#include "game_view/game_view.h"
#include "game_view/view_context.h"
#include "game_view/view_sink.h"
#include "game_view/world_layers.h"
#include "hud/classic_hud.h"
#include "hud/radar.h"
#include "hud/radar_pictures.h"
#include "offscreen_state.h"
#include "session/client_event.h"
#include "session/radar_layout.h"
#include "session/world.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quellix;

constexpr double FRAME_144HZ_S = 1.0 / 144.0;
constexpr int HUD_SHIPS = 255;

// Keeps the frame's markers and counts what is drawn.
class TallySink final : public game_view::ViewSink {
public:
    game_view::ViewScreen screen() const override { return { 1920.0f, 1080.0f, {}, 8, 12 }; }
    // The HUD is drawn alone, in no frame of the renderer's.
    void start_frame(float, uint32_t) override { }
    void begin_frame(game_view::FrameSetup const&) override { }
    void set_camera(float, float) override { }
    std::pair<int32_t, int32_t> world_to_interface(float, float) override { return { 0, 0 }; }
    void sprite(game_view::SpriteCommand const& command) override
    {
        ++sprites;
        benchmark::DoNotOptimize(command.x);
    }
    void text(game_view::TextCommand const& command) override
    {
        ++texts;
        benchmark::DoNotOptimize(command.text.data());
    }
    void outline(game_view::OutlineCommand const&) override { }
    void particle(game_view::ParticleCommand const&) override { }
    void aim_line(game_view::AimLineCommand const&) override { }
    // Only sprites and texts are tallied.
    void panel(game_view::PanelCommand const&) override { }
    void rect(game_view::RectCommand const&) override { }
    std::pair<int32_t, int32_t> font_cell(uint8_t) const override { return { 8, 12 }; }
    void draw_list(game_view::DrawList& list) override { list.replay_each(*this); }
    void marker(render::Marker const& marker) override { markers.push_back(marker); }
    void set_hud_anchor(render::ScreenAnchor, int32_t, int32_t) override { }
    render::HudAnchors hud_anchors() const override { return {}; }
    std::span<render::Marker const> radar_markers() const override { return markers; }
    void set_star_free_rect(render::StarFreeRect const&) override { }
    render::SpriteSheet const* door_sheet() const override { return nullptr; }
    std::optional<uint32_t> banner_texture(uint16_t) const override { return std::nullopt; }
    std::optional<game_view::TextureInfo> lvz_texture(std::size_t, std::string_view) const override
    {
        return std::nullopt;
    }

    std::vector<render::Marker> markers;
    uint64_t sprites { 0 };
    uint64_t texts { 0 };
};

// Makes no texture; counts the pictures it was given.
class NoTextures final : public render::TextureMaker {
public:
    uint32_t make_texture(render::RgbaImage const& image) override
    {
        benchmark::DoNotOptimize(image.pixels.data());
        return ++made;
    }
    uint32_t make_sheet_texture(render::RgbaImage const& image, bool) override { return make_texture(image); }
    bool replace_texture_image(uint32_t, render::RgbaImage const& image) override
    {
        benchmark::DoNotOptimize(image.pixels.data());
        return true;
    }
    void release_texture(uint32_t) override { }
    /// Makes every texture on the calling thread: no uploader, so nothing of one to install.
    std::shared_ptr<render::TextureUploader> uploader() override { return nullptr; }
    uint32_t install_uploaded(uint32_t, std::shared_ptr<render::UploadedTexture>) override
    {
        return render::NO_TEXTURE;
    }
    uint32_t made { 0 };
};

// Every sheet cut into its grid of 16-pixel frames; the colours sheet has its swatch rows.
render::GameSprites grid_sheets()
{
    render::GameSprites sprites;
    for (std::size_t i = 0; i < render::SHEET_COUNT; ++i) {
        auto const& info = render::SHEETS[i];
        auto sheet = render::cut_sheet(static_cast<uint32_t>(i + 1), info.columns * 16, info.rows * 16,
            { 0, 0, info.columns * 16, info.rows * 16 }, info.columns, info.rows);
        sprites.base[i] = sheet;
        sprites.effective[i] = sheet;
    }
    sprites.colors.sheet_texture = 100;
    sprites.colors.sheet_height = 32;
    return sprites;
}

// A map with a wall border, scattered walls, doors and goals.
std::unique_ptr<map::TileGrid> busy_map()
{
    auto tiles = std::make_unique<map::TileGrid>();
    std::mt19937 random(0x5EED);
    for (uint32_t i = 0; i < map::MAP_SIDE_TILES; ++i) {
        (*tiles)[map::tile_index(i, 0)] = 1;
        (*tiles)[map::tile_index(i, 1023)] = 1;
        (*tiles)[map::tile_index(0, i)] = 1;
        (*tiles)[map::tile_index(1023, i)] = 1;
    }
    uint8_t const kinds[] { 1, 1, 1, 5, 162, 171, 172, 220 };
    for (int i = 0; i < 150'000; ++i)
        (*tiles)[random() % map::MAP_TILE_COUNT] = kinds[random() % 8];
    return tiles;
}

// Updates the radar frame after frame, as the program does, until the builder's pictures for `layout` are in place;
// false when they do not come within a minute.
bool install_when_built(hud::RadarCache& cache, hud::RadarPictureBuilder& builder, session::RadarLayout const& layout,
    std::shared_ptr<map::TileGrid const> const& tiles, persistence::GameSettings const& settings,
    render::TextureMaker& textures)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (true) {
        hud::update_radar(cache, builder, layout, tiles, settings, textures);
        if (cache.valid && cache.generation == layout.generation && cache.key == layout.key)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
}

void hud_and_radar_full_arena(benchmark::State& bench)
{
    session::World world;
    world.connection.phase = net::ConnectionPhase::Playing;
    world.connection.tick = 100'000;
    std::mt19937 random(0x6A3E);
    std::vector<render::Marker> frame_markers;
    for (int i = 0; i < HUD_SHIPS; ++i) {
        auto const id = static_cast<player::PlayerId>(i + 1);
        auto player = player::new_player(
            id, "Pilot", "", static_cast<uint8_t>(1 + i % 8), static_cast<uint16_t>(i % 4), 0, 0, false);
        // Within the radar window around the middle of the map.
        player.position = { 8192'000 + static_cast<int32_t>(random() % 1'600'000) - 800'000,
            8192'000 + static_cast<int32_t>(random() % 1'600'000) - 800'000 };
        player.position_valid = 1;
        player.last_update_tick = world.connection.tick;
        frame_markers.push_back({ player.position.x, player.position.y, world.connection.tick,
            session::MARKER_STYLE_RADAR, static_cast<uint8_t>(24 + i % 8) });
        (void)world.players.add_player(std::move(player));
    }
    world.players.set_own_id(1);
    simulation::ship_controller::ShipController controller;
    auto& stats = controller.stats;
    stats.energy = 1'234'000;
    stats.maximum_energy = 1'500'000;
    stats.ship = 1;
    stats.guns = 3;
    stats.bombs = 2;
    stats.repels = 4;
    stats.bursts = 2;
    stats.rockets = 12;
    stats.owned = 0x7F;
    stats.super_timer = 1234;
    stats.shields_timer = 700;
    stats.portal_placed = 1;
    stats.portal_timer = 3000;
    for (int i = 0; i < 20; ++i) {
        simulation::ExhaustPoint point;
        point.life = 38 - i;
        point.x = 8192'000 + i * 3000;
        point.y = 8192'000;
        point.direction_x = 1.0f;
        stats.exhaust_points.push_back(point);
    }
    world.controller = std::move(controller);
    session::RadarInputs inputs;
    inputs.screen_width = 1920;
    inputs.screen_height = 1080;
    inputs.arena_zoom = 8;
    inputs.view_x = 8192'000;
    inputs.view_y = 8192'000;
    persistence::GameSettings const settings;
    session::layout_radar(world.radar.layout, inputs, settings);

    auto const sprites = grid_sheets();
    auto const tiles = std::shared_ptr<map::TileGrid const>(busy_map());
    hud::RadarCache cache;
    NoTextures textures;
    // The pictures as the program has them, from its worker; their building is not timed here.
    hud::RadarPictureBuilder builder(hud::RadarBuilds::Worker);
    if (!install_when_built(cache, builder, world.radar.layout, tiles, settings, textures))
        bench.SkipWithError("the radar's pictures were not installed");
    game_view::GameViewState state;
    TallySink sink;
    uint64_t frames = 0;
    for (auto _ : bench) {
        sink.markers = frame_markers;
        sink.sprites = 0;
        state.feedback = {};
        hud::draw_classic_hud(world, settings, sprites, state, sink);
        hud::draw_radar(cache, world.radar.layout, sprites, state, sink);
        ++frames;
    }
    bench.counters["sprites"] = static_cast<double>(sink.sprites);
    bench.counters["percent_of_144hz_frame"] = benchmark::Counter(
        FRAME_144HZ_S / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(hud_and_radar_full_arena)->Unit(benchmark::kMicrosecond);

void map_objects_brick_on_every_tile(benchmark::State& bench)
{
    session::World world;
    for (uint32_t y = 0; y < map::MAP_SIDE_TILES; ++y) {
        for (uint32_t x = 0; x < map::MAP_SIDE_TILES; ++x)
            world.map.bricks.push_back(
                map::PlacedBrick { 1000, map::make_tile_record(x, y, 0), static_cast<uint16_t>((x + y) % 2) });
    }
    persistence::GameSettings const settings;
    auto const sprites = grid_sheets();
    game_view::ViewFrame const frame;
    game_view::GameViewState state;
    TallySink sink;
    game_view::ViewContext context { .world = world,
        .settings = settings,
        .sprites = sprites,
        .frame = frame,
        .state = state,
        .sink = sink,
        .screen = sink.screen(),
        .tick = 1000 };
    context.viewer_frequency = 1;
    context.visible = game_view::visible_world_rect(context.screen, { 512.0f, 512.0f });
    for (auto _ : bench) {
        sink.sprites = 0;
        game_view::draw_map_objects(context);
    }
    bench.counters["bricks"] = static_cast<double>(world.map.bricks.size());
    bench.counters["sprites"] = static_cast<double>(sink.sprites);
    bench.counters["percent_of_144hz_frame"] = benchmark::Counter(
        FRAME_144HZ_S / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(map_objects_brick_on_every_tile)->Unit(benchmark::kMicrosecond);

// The radar of a 1920 x 1080 window at the arena zoom 8, in the goal mode, viewed from the map's middle: what
// the radar benchmarks rebuild the 1024-tile map's pictures for.
session::RadarLayout radar_layout_1080p(persistence::GameSettings const& settings)
{
    session::RadarLayout layout;
    session::RadarInputs inputs;
    inputs.screen_width = 1920;
    inputs.screen_height = 1080;
    inputs.arena_zoom = 8;
    inputs.goal_mode = 1;
    inputs.frequency = 0;
    inputs.view_x = 8192'000;
    inputs.view_y = 8192'000;
    session::layout_radar(layout, inputs, settings);
    return layout;
}

void radar_rebuild_1024_map(benchmark::State& bench)
{
    auto const tiles = std::shared_ptr<map::TileGrid const>(busy_map());
    persistence::GameSettings settings;
    settings.radar_grid = true;
    auto layout = radar_layout_1080p(settings);
    hud::RadarCache cache;
    NoTextures textures;
    // The program's own way: asked by the frame, rendered on the worker; the time is the whole rebuild's, from
    // the ask to the pictures in place, none of it spent by a frame but the install.
    hud::RadarPictureBuilder builder(hud::RadarBuilds::Worker);
    for (auto _ : bench) {
        ++layout.generation;
        if (!install_when_built(cache, builder, layout, tiles, settings, textures)) {
            bench.SkipWithError("the rebuilt pictures were not installed");
            break;
        }
    }
    bench.SetLabel("on the radar-pictures worker");
    bench.counters["radar_side"] = cache.radar.side;
    bench.counters["full_map_side"] = cache.full_map.side;
    bench.counters["percent_of_144hz_frame"] = benchmark::Counter(
        FRAME_144HZ_S / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(radar_rebuild_1024_map)->Unit(benchmark::kMillisecond);

// One frame of the radar while the 1024-tile map's pictures are rebuilt for a new layout: the frame asks for them,
// installs them when the worker has them (an upload that costs nothing here: radar_install_1024_map times it), and
// draws the radar from the
// pictures it has; every frame after an install asks for another rebuild, so nearly every frame is one during a
// rebuild. Target: within one 144 Hz frame (percent_of_144hz_frame at most 100); it should be microseconds.
void radar_frame_during_rebuild_1024_map(benchmark::State& bench)
{
    auto const tiles = std::shared_ptr<map::TileGrid const>(busy_map());
    persistence::GameSettings settings;
    settings.radar_grid = true;
    auto layout = radar_layout_1080p(settings);
    auto const sprites = grid_sheets();
    hud::RadarCache cache;
    NoTextures textures;
    hud::RadarPictureBuilder builder(hud::RadarBuilds::Worker);
    // The first pictures, so that the frames have some to draw while the next ones are built.
    if (!install_when_built(cache, builder, layout, tiles, settings, textures))
        bench.SkipWithError("the first pictures were not installed");
    game_view::GameViewState state;
    TallySink sink;
    uint64_t rebuilds = 0;
    uint64_t frames_behind = 0;
    for (auto _ : bench) {
        if (cache.generation == layout.generation) {
            ++layout.generation;
            ++rebuilds;
        }
        hud::update_radar(cache, builder, layout, tiles, settings, textures);
        frames_behind += cache.generation != layout.generation ? 1 : 0;
        sink.sprites = 0;
        state.feedback = {};
        hud::draw_radar(cache, layout, sprites, state, sink);
        benchmark::DoNotOptimize(sink.sprites);
    }
    bench.SetLabel("on the radar-pictures worker");
    bench.counters["rebuilds"] = static_cast<double>(rebuilds);
    bench.counters["frames_during_rebuild"] = static_cast<double>(frames_behind);
    bench.counters["percent_of_144hz_frame"] = benchmark::Counter(
        FRAME_144HZ_S / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(radar_frame_during_rebuild_1024_map)->Unit(benchmark::kMicrosecond);

// The render state's textures without its uploader: the frame uploads every picture itself.
class FrameUploads final : public render::TextureMaker {
public:
    explicit FrameUploads(render::RenderState& state)
        : m_state(state)
    {
    }
    uint32_t make_texture(render::RgbaImage const& image) override { return m_state.make_texture(image); }
    uint32_t make_sheet_texture(render::RgbaImage const& image, bool linear) override
    {
        return m_state.make_sheet_texture(image, linear);
    }
    bool replace_texture_image(uint32_t id, render::RgbaImage const& image) override
    {
        return m_state.replace_texture_image(id, image);
    }
    void release_texture(uint32_t id) override { m_state.release_texture(id); }
    /// Makes every texture on the calling thread: no uploader, so nothing of one to install.
    std::shared_ptr<render::TextureUploader> uploader() override { return nullptr; }
    uint32_t install_uploaded(uint32_t, std::shared_ptr<render::UploadedTexture>) override
    {
        return render::NO_TEXTURE;
    }

private:
    render::RenderState& m_state;
};

// The frame that puts the 1024-tile map's new pictures in place as GPU textures (the software driver's here), in
// wall time: with the pictures uploaded where they are built (argument 1, the program's way, on its worker) it only
// binds them; uploaded by the frame itself (0) it copies the 14 MB radar picture and waits for the GPU's copy. The
// builder is stepped here, with the clock stopped, so that only the install is timed. Target: within one 144 Hz frame
// (percent_of_144hz_frame at most 100).
void radar_install_1024_map(benchmark::State& bench)
{
    auto const& clock = base::process_clock();
    auto state = bench::offscreen_state(bench, clock, 1280, 720);
    if (!state)
        return;
    auto const tiles = std::shared_ptr<map::TileGrid const>(busy_map());
    persistence::GameSettings settings;
    settings.radar_grid = true;
    auto layout = radar_layout_1080p(settings);
    FrameUploads frame_uploads(*state);
    bool const on_worker = bench.range(0) != 0;
    render::TextureMaker& textures = on_worker ? static_cast<render::TextureMaker&>(*state) : frame_uploads;
    hud::RadarCache cache;
    hud::RadarPictureBuilder builder(hud::RadarBuilds::Held);
    for (auto _ : bench) {
        bench.PauseTiming();
        // A frame between installs lets the textures replaced go.
        if (state->render_frame(true) != render::FrameResult::Handled) {
            bench.SkipWithError("the frame was not presented");
            break;
        }
        state->wait_idle();
        ++layout.generation;
        hud::update_radar(cache, builder, layout, tiles, settings, textures);
        builder.run_pending();
        bench.ResumeTiming();
        hud::update_radar(cache, builder, layout, tiles, settings, textures);
    }
    if (cache.generation != layout.generation)
        bench.SkipWithError("the rebuilt pictures were not installed");
    bench.SetLabel(on_worker ? "uploaded where they were built" : "uploaded by the frame");
    bench.counters["radar_side"] = cache.radar.side;
    bench.counters["percent_of_144hz_frame"] = benchmark::Counter(
        FRAME_144HZ_S / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// A fixed count: the timed part is short while each round also waits for a rebuild.
BENCHMARK(radar_install_1024_map)->Arg(0)->Arg(1)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);

}
