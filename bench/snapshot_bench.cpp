// The World's copy for a snapshot when a zone has filled the lists it can grow, and the per-tick work on them:
// 1,000,000 lvz objects, a map whose every tile is a door, a map whose every tile holds a brick, 65,535 rich HUD
// text elements and 10,000 private partners. Target for each copy: at most 5% of the 10 ms step (percent_of_tick
// at most 5). Each iteration first changes the list a little, as a step does, and keeps the last copy alive, as
// the host's slot does, so that the copy pays for sharing what changed.
//
// The per-tick work beside it: a tick of the lvz timers, a door change, a tick of the bricks (one runs out and is
// laid again), one more brick laid and 1,000 tile tests among the bricks, a tick of the rich HUD's expiry and a
// private line from a new name, each in the same full world and each with the last copy kept alive where a step
// would have published one.
#include "lvz/lvz_objects.h"
#include "map/bricks.h"
#include "map/doors.h"
#include "map/tile_rules.h"
#include "rich_hud/rich_hud.h"
#include "session/world.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quellix;

constexpr std::size_t LVZ_OBJECTS = 1'000'000;
constexpr uint16_t RICH_HUD_ELEMENTS = 65'535;
constexpr int PARTNERS = 10'000;
/// The bricks of a full map run out one a tick over this many ticks (about three hours).
constexpr uint32_t BRICK_SPREAD = uint32_t { 1 } << 20;
constexpr uint32_t FIRST_BRICK_EXPIRY = 1000;

void percent_of_tick(benchmark::State& state)
{
    // Seconds per iteration divided by 10 ms, in percent.
    state.counters["percent_of_tick"]
        = benchmark::Counter(1e-4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 1,000,000 map objects of one archive, visible from the rebuild on; every other one shows for 500 seconds.
void fill_lvz(lvz::LvzState& lvz)
{
    auto archive = std::make_shared<lvz::LvzContainer>();
    archive->images.push_back(lvz::ImageDefinition { 4, 2, 80, "rock.png" });
    archive->objects.reserve(LVZ_OBJECTS);
    for (std::size_t i = 0; i < LVZ_OBJECTS; ++i) {
        lvz::ObjectDefinition object;
        object.id = static_cast<uint16_t>(i % 30'000);
        object.is_map_object = true;
        object.x = static_cast<int16_t>(i % 16'000);
        object.y = static_cast<int16_t>(i / 16'000 * 16);
        object.horizontal_anchor = lvz::MAP_OBJECT_ANCHOR;
        object.vertical_anchor = lvz::MAP_OBJECT_ANCHOR;
        object.display_time = i % 2 == 0 ? 5000 : 0;
        archive->objects.push_back(object);
    }
    lvz.archives.push_back(std::move(archive));
    lvz::rebuild_lvz_objects(lvz, true);
}

// Every tile of the map a door: the most door records a map keeps once each tile holds one.
void fill_doors(map::Map& map)
{
    for (uint32_t y = 0; y < map::MAP_SIDE_TILES; ++y) {
        for (uint32_t x = 0; x < map::MAP_SIDE_TILES; ++x)
            map.doors.push_back(map::make_tile_record(x, y, static_cast<uint8_t>(map::TILE_FIRST_DOOR + (x + y) % 8)));
    }
    map.door_state = map::DoorState { 1234, 0, 0xFF, 0xFF };
}

// A brick on every tile, laid as a zone's lines would leave them, of four frequencies; tile i runs out at
// FIRST_BRICK_EXPIRY + (i * 7919) mod BRICK_SPREAD, so exactly one brick a tick. Returns the tile whose brick runs
// out at each of those ticks.
std::vector<uint32_t> fill_bricks(map::Map& map)
{
    std::vector<uint32_t> due(BRICK_SPREAD);
    auto& tiles = map.grid.writable();
    for (uint32_t i = 0; i < map::MAP_TILE_COUNT; ++i) {
        uint32_t const x = i % map::MAP_SIDE_TILES;
        uint32_t const y = i / map::MAP_SIDE_TILES;
        uint32_t const offset = static_cast<uint32_t>((uint64_t { i } * 7919) % BRICK_SPREAD);
        due[offset] = i;
        map.bricks.push_back(map::PlacedBrick {
            FIRST_BRICK_EXPIRY + offset, map::make_tile_record(x, y, tiles[i]), static_cast<uint16_t>(i % 4) });
        tiles[i] = map::TILE_BRICK;
    }
    return due;
}

rich_hud::RichHudElement text_element(uint16_t id, uint16_t lifetime)
{
    rich_hud::RichHudElement element;
    element.id = id;
    element.group = static_cast<uint8_t>(id % 7);
    element.anchor = 4;
    element.x = static_cast<int16_t>(id % 400);
    element.y = static_cast<int16_t>(id % 300);
    element.lifetime = lifetime;
    element.fields = net::packet::RichHudText { 12, { 255, 255, 255, 255 }, 0, "Score " + std::to_string(id) };
    return element;
}

// 65,535 text elements, one in 64 of them with a lifetime of ten minutes.
void fill_rich_hud(rich_hud::RichHudMap& elements, uint32_t now_cs)
{
    std::vector<rich_hud::RichHudCommand> commands;
    commands.reserve(RICH_HUD_ELEMENTS);
    for (uint32_t id = 0; id < RICH_HUD_ELEMENTS; ++id) {
        auto const element = text_element(static_cast<uint16_t>(id), id % 64 == 0 ? 60'000 : 0);
        commands.push_back(rich_hud::RichHudCommand { rich_hud::RichHudCommand::Upsert { element } });
    }
    rich_hud::apply_rich_hud_update(elements, commands, now_cs);
}

void fill_partners(chat::ChatState& chat, uint32_t now_cs)
{
    for (int i = 0; i < PARTNERS; ++i)
        chat::stamp_partner_time(chat.partner_times, "Pilot number " + std::to_string(i), now_cs);
}

// Copies the world after a change made by `change`, keeping the copy until the next one.
template <typename Change>
void clone_after(benchmark::State& state, session::World& world, Change change)
{
    session::WorldSnapshot published = session::snapshot_world(world);
    uint32_t round = 0;
    for (auto _ : state) {
        change(world, round++);
        published = session::snapshot_world(world);
        benchmark::DoNotOptimize(published.get());
        benchmark::ClobberMemory();
    }
    percent_of_tick(state);
}

void clone_world_1m_lvz_objects(benchmark::State& state)
{
    session::World world;
    fill_lvz(world.lvz);
    // One toggle a step: an object shown again.
    clone_after(state, world, [](session::World& w, uint32_t round) {
        uint16_t const toggle = static_cast<uint16_t>(round % 30'000);
        lvz::queue_lvz_toggle(w.lvz, std::span(&toggle, 1));
    });
    state.counters["objects"] = static_cast<double>(world.lvz.objects.size());
}
BENCHMARK(clone_world_1m_lvz_objects)->Unit(benchmark::kMicrosecond);

void clone_world_door_on_every_tile(benchmark::State& state)
{
    session::World world;
    fill_doors(world.map);
    // A brick a step.
    clone_after(state, world, [](session::World& w, uint32_t round) {
        w.map.bricks.push_back(map::PlacedBrick { round, map::make_tile_record(round % 1024, 7, 0), 0 });
        if (w.map.bricks.size() > 64)
            w.map.bricks.clear();
    });
    state.counters["doors"] = static_cast<double>(world.map.doors.size());
}
BENCHMARK(clone_world_door_on_every_tile)->Unit(benchmark::kMicrosecond);

void clone_world_brick_on_every_tile(benchmark::State& state)
{
    session::World world;
    fill_bricks(world.map);
    // A brick a step, on a tile that holds one already (every tile does).
    clone_after(state, world, [](session::World& w, uint32_t round) {
        uint32_t const tile = (round * 104'729u) % map::MAP_TILE_COUNT;
        map::place_brick(w.map, tile % map::MAP_SIDE_TILES, tile / map::MAP_SIDE_TILES, 1, BRICK_SPREAD + round);
    });
    state.counters["bricks"] = static_cast<double>(world.map.bricks.size());
}
BENCHMARK(clone_world_brick_on_every_tile)->Unit(benchmark::kMicrosecond);

void clone_world_65535_rich_hud_elements(benchmark::State& state)
{
    session::World world;
    fill_rich_hud(world.rich_hud, 1000);
    // One element moves a step.
    clone_after(state, world, [](session::World& w, uint32_t round) {
        auto moved = text_element(static_cast<uint16_t>(round % RICH_HUD_ELEMENTS), 0);
        moved.x = static_cast<int16_t>(round % 1000 + 1000);
        rich_hud::RichHudCommand const command { rich_hud::RichHudCommand::Upsert { moved } };
        rich_hud::apply_rich_hud_update(w.rich_hud, std::span(&command, 1), 1000 + round);
    });
    state.counters["elements"] = static_cast<double>(RICH_HUD_ELEMENTS);
}
BENCHMARK(clone_world_65535_rich_hud_elements)->Unit(benchmark::kMicrosecond);

void clone_world_10000_chat_partners(benchmark::State& state)
{
    session::World world;
    fill_partners(world.chat, 1000);
    // One private line a step, from a partner already known.
    clone_after(state, world, [](session::World& w, uint32_t round) {
        chat::stamp_partner_time(w.chat.partner_times, "Pilot number " + std::to_string(round % PARTNERS), 1000);
    });
    state.counters["partners"] = PARTNERS;
}
BENCHMARK(clone_world_10000_chat_partners)->Unit(benchmark::kMicrosecond);

// The per-tick work on the same lists.

void tick_lvz_timers_1m_objects(benchmark::State& state)
{
    lvz::LvzState lvz;
    fill_lvz(lvz);
    for (auto _ : state)
        lvz::tick_lvz_timers(lvz);
    percent_of_tick(state);
}
BENCHMARK(tick_lvz_timers_1m_objects)->Unit(benchmark::kMicrosecond);

void door_change_door_on_every_tile(benchmark::State& state)
{
    map::Map map = map::new_map("doors");
    fill_doors(map);
    uint32_t now = 0;
    for (auto _ : state) {
        // Mode -1: seven generator steps a change, about half the door kinds flip.
        map::tick_doors(map, 1, -1, ++now);
        benchmark::DoNotOptimize(map.grid.tiles().data());
    }
    percent_of_tick(state);
}
BENCHMARK(door_change_door_on_every_tile)->Unit(benchmark::kMicrosecond);

// A tick's brick work: the brick due runs out, and the same tile gets a brick again (as a zone keeps laying them),
// so that the map stays full; the published copy of the last tick shares the map meanwhile.
void tick_bricks_brick_on_every_tile(benchmark::State& state)
{
    session::World world;
    auto const due = fill_bricks(world.map);
    auto const& settings = *world.settings;
    map::Map published = world.map;
    uint32_t now = FIRST_BRICK_EXPIRY;
    for (auto _ : state) {
        map::expire_bricks(world.map, settings, now);
        uint32_t const tile = due[(now - FIRST_BRICK_EXPIRY) % BRICK_SPREAD];
        uint32_t const x = tile % map::MAP_SIDE_TILES;
        uint32_t const y = tile / map::MAP_SIDE_TILES;
        world.map.bricks.push_back(
            map::PlacedBrick { now + BRICK_SPREAD, map::make_tile_record(x, y, world.map.grid.at(x, y)), 2 });
        world.map.grid.set(x, y, map::TILE_BRICK);
        ++now;
        published = world.map;
        benchmark::DoNotOptimize(published.grid.tiles().data());
    }
    percent_of_tick(state);
    state.counters["bricks"] = static_cast<double>(world.map.bricks.size());
}
BENCHMARK(tick_bricks_brick_on_every_tile)->Unit(benchmark::kMicrosecond);

// One more brick laid on a full map (it replaces the brick on its tile), after a step published the map.
void place_brick_brick_on_every_tile(benchmark::State& state)
{
    map::Map map = map::new_map("bricks");
    fill_bricks(map);
    map::Map published = map;
    uint32_t round = 0;
    for (auto _ : state) {
        uint32_t const tile = (round * 104'729u) % map::MAP_TILE_COUNT;
        map::place_brick(map, tile % map::MAP_SIDE_TILES, tile / map::MAP_SIDE_TILES, 3, BRICK_SPREAD + round);
        ++round;
        published = map;
        benchmark::DoNotOptimize(published.grid.tiles().data());
    }
    percent_of_tick(state);
    state.counters["bricks"] = static_cast<double>(map.bricks.size());
}
BENCHMARK(place_brick_brick_on_every_tile)->Unit(benchmark::kMicrosecond);

// Whether a brick tile stops a ship of another frequency, on a full map: what the simulation asks for each tile a
// ship or a weapon meets. 1,000 tiles a round, spread over the map.
void tile_test_brick_on_every_tile(benchmark::State& state)
{
    map::Map map = map::new_map("bricks");
    fill_bricks(map);
    uint32_t round = 0;
    for (auto _ : state) {
        uint32_t open = 0;
        for (uint32_t i = 0; i < 1000; ++i, ++round) {
            uint32_t const tile = (round * 104'729u) % map::MAP_TILE_COUNT;
            open += map::tile_open(map, tile % map::MAP_SIDE_TILES, tile / map::MAP_SIDE_TILES, 1) ? 1 : 0;
        }
        benchmark::DoNotOptimize(open);
    }
    percent_of_tick(state);
    state.counters["bricks"] = static_cast<double>(map.bricks.size());
}
BENCHMARK(tile_test_brick_on_every_tile)->Unit(benchmark::kMicrosecond);

void expire_rich_hud_65535_elements(benchmark::State& state)
{
    rich_hud::RichHudMap elements;
    fill_rich_hud(elements, 1000);
    uint32_t now = 1000;
    for (auto _ : state)
        rich_hud::expire_rich_hud(elements, ++now);
    percent_of_tick(state);
}
BENCHMARK(expire_rich_hud_65535_elements)->Unit(benchmark::kMicrosecond);

void private_line_from_new_name_10000_partners(benchmark::State& state)
{
    chat::ChatState chat;
    fill_partners(chat, 1000);
    uint32_t round = 0;
    for (auto _ : state) {
        ++round;
        chat::stamp_partner_time(chat.partner_times, "Stranger " + std::to_string(round), 1000 + round / 100);
    }
    percent_of_tick(state);
}
BENCHMARK(private_line_from_new_name_10000_partners)->Unit(benchmark::kMicrosecond);

}
