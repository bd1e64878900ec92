// The shared tile grid and the empty map.
#include "map/map.h"

#include "base/verify.h"

#include <atomic>

namespace quellix::map {

SharedTileGrid::SharedTileGrid()
    : m_tiles(std::make_shared<TileGrid>())
{
}

uint8_t SharedTileGrid::at(uint32_t x, uint32_t y) const
{
    QX_VERIFY(tile_in_map(x, y));
    return (*m_tiles)[tile_index(x, y)];
}

TileGrid& SharedTileGrid::writable()
{
    if (m_tiles.use_count() != 1)
        m_tiles = std::make_shared<TileGrid>(*m_tiles);
    else
        // The last other holder let go on its own thread; order its reads before our writes.
        std::atomic_thread_fence(std::memory_order_acquire);
    return *m_tiles;
}

void SharedTileGrid::set(uint32_t x, uint32_t y, uint8_t tile)
{
    QX_VERIFY(tile_in_map(x, y));
    writable()[tile_index(x, y)] = tile;
}

Map new_map(std::string name)
{
    Map map;
    map.name = std::move(name);
    return map;
}

}
