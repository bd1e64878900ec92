// Helpers the map tests share.
#pragma once

#include "map/map.h"

#include <cstdint>

namespace quellix::map::testing_support {

/// Sets every tile of the rectangle from (x0, y0) to (x1, y1), both included.
inline void fill_tiles(Map& map, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t tile)
{
    for (uint32_t y = y0; y <= y1; ++y)
        for (uint32_t x = x0; x <= x1; ++x)
            map.grid.set(x, y, tile);
}

}
