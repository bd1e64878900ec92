// Maps for benchmark scenes, built from fixed-seed numbers so that runs compare.
#pragma once

#include "bench_numbers.h"

#include "map/map.h"

#include <cstdint>
#include <string>

namespace quellix::bench {

/// The map's middle 200 x 200 tiles, walled round, with 300 wall blocks of 3 x 3 tiles inside.
inline map::Map walled_map(std::string const& name, Numbers& numbers)
{
    map::Map map = map::new_map(name);
    auto& tiles = map.grid.writable();
    for (uint32_t i = 400; i <= 600; ++i) {
        tiles[map::tile_index(i, 400)] = 1;
        tiles[map::tile_index(i, 600)] = 1;
        tiles[map::tile_index(400, i)] = 1;
        tiles[map::tile_index(600, i)] = 1;
    }
    for (int block = 0; block < 300; ++block) {
        auto const x = static_cast<uint32_t>(numbers.between(405, 592));
        auto const y = static_cast<uint32_t>(numbers.between(405, 592));
        for (uint32_t dy = 0; dy < 3; ++dy)
            for (uint32_t dx = 0; dx < 3; ++dx)
                tiles[map::tile_index(x + dx, y + dy)] = 1;
    }
    return map;
}

}
