// The map's costs that grow with its size: reading a level file that sets every tile, and the copy that a
// write makes of a grid that a snapshot still shares. Targets, as ratios to the baselines beside them:
// reading a full level file (lists, squares and a fresh grid included) stays within 4 times
// write_tiles_only, which only decodes each record and writes its tile (about 2.5 times measured); a write
// to a shared grid costs about one 1 MiB copy, within 2 times memcpy_grid (about 1 measured); a write to an
// unshared grid copies nothing (nanoseconds).
#include "map/lvl.h"
#include "map/map.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

using namespace quellix::map;

// A level file with one record for each of the 1024 x 1024 tiles: mostly walls and space, with doors and
// objects mixed in so that every branch of the reader runs.
std::vector<uint8_t> full_level_file()
{
    std::vector<uint8_t> bytes;
    bytes.reserve(MAP_TILE_COUNT * 4);
    uint32_t state = 12345;
    for (uint32_t y = 0; y < MAP_SIDE_TILES; ++y) {
        for (uint32_t x = 0; x < MAP_SIDE_TILES; ++x) {
            state = state * 1664525u + 1013904223u;
            uint8_t tile = (state >> 24) < 96 ? static_cast<uint8_t>(1 + (state >> 8) % 160) : 0;
            if ((state >> 16) % 997 == 0)
                tile = static_cast<uint8_t>(162 + (state >> 4) % 8);
            else if ((state >> 16) % 991 == 0)
                tile = 219;
            uint32_t const record = make_tile_record(x, y, tile);
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<uint8_t>(record >> (8 * i)));
        }
    }
    return bytes;
}

void read_full_level_file(benchmark::State& state)
{
    auto const bytes = full_level_file();
    for (auto _ : state) {
        auto level = read_lvl("full.lvl", bytes, std::nullopt);
        benchmark::DoNotOptimize(level);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(read_full_level_file)->Unit(benchmark::kMillisecond);

// The least any reader does: each record decoded and its tile written, without the lists and squares.
void write_tiles_only(benchmark::State& state)
{
    auto const bytes = full_level_file();
    std::vector<uint8_t> tiles(MAP_TILE_COUNT);
    for (auto _ : state) {
        for (std::size_t offset = 0; offset + 4 <= bytes.size(); offset += 4) {
            uint32_t record = 0;
            std::memcpy(&record, bytes.data() + offset, 4);
            uint32_t const x = tile_record_x(record);
            uint32_t const y = tile_record_y(record);
            if (tile_in_map(x, y))
                tiles[tile_index(x, y)] = tile_record_tile(record);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(write_tiles_only)->Unit(benchmark::kMillisecond);

void memcpy_level_bytes(benchmark::State& state)
{
    std::vector<uint8_t> const bytes(MAP_TILE_COUNT * 4, 1);
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(memcpy_level_bytes)->Unit(benchmark::kMillisecond);

void write_to_shared_grid(benchmark::State& state)
{
    Map map = new_map("cow");
    map.grid.set(1, 1, 1);
    uint32_t x = 0;
    for (auto _ : state) {
        Map const snapshot = map; // a published snapshot shares the grid
        map.grid.set(x++ % MAP_SIDE_TILES, 7, 3);
        benchmark::DoNotOptimize(snapshot.grid.tiles().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(MAP_TILE_COUNT));
}
BENCHMARK(write_to_shared_grid)->Unit(benchmark::kMicrosecond);

void write_to_unshared_grid(benchmark::State& state)
{
    Map map = new_map("in place");
    uint32_t x = 0;
    for (auto _ : state) {
        map.grid.set(x++ % MAP_SIDE_TILES, 7, 3);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(write_to_unshared_grid);

void memcpy_grid(benchmark::State& state)
{
    std::vector<uint8_t> const grid(MAP_TILE_COUNT, 1);
    std::vector<uint8_t> copy(grid.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), grid.data(), grid.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(grid.size()));
}
BENCHMARK(memcpy_grid)->Unit(benchmark::kMicrosecond);

}
