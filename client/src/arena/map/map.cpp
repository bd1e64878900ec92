// The shared tile grid and the empty map.
#include "map/map.h"

#include "base/copy_on_write.h"
#include "base/verify.h"

#include <algorithm>
#include <atomic>

namespace quellix::map {

// make_shared value-initialises the array, so every tile starts at TILE_EMPTY, and the write count
// starts at 0.
SharedTileGrid::SharedTileGrid()
    : m_tiles(std::make_shared<TileGrid>())
{
}

uint8_t SharedTileGrid::at(uint32_t x, uint32_t y) const
{
    // The bounds check comes before the index, so a coordinate of 1024 or more fails here instead
    // of reading past the grid.
    QX_VERIFY(tile_in_map(x, y));
    return (*m_tiles)[tile_index(x, y)];
}

TileGrid& SharedTileGrid::writable()
{
    // The count rises on every call, even when no copy follows. write_doors compares it with the
    // count it stored, so any other writer makes it rewrite every door.
    ++m_writes;
    return base::unshare(m_tiles);
}

void SharedTileGrid::set(uint32_t x, uint32_t y, uint8_t tile)
{
    QX_VERIFY(tile_in_map(x, y));
    writable()[tile_index(x, y)] = tile;
}

namespace {

// Versions of record lists, never repeated within the process.
std::atomic<uint64_t> s_list_versions { 0 };

// The index is a counting sort by 16 x 16 block. For example, x 40, y 20 lies in block 20/16 * 64
// + 40/16 = 66. Each block's count goes into slot block + 1, and the prefix sums then turn the
// counts into start offsets.
TileRecordIndex build_index(std::span<uint32_t const> records)
{
    TileRecordIndex index;
    constexpr uint32_t BLOCKS = TileRecordIndex::BLOCKS_PER_SIDE * TileRecordIndex::BLOCKS_PER_SIDE;
    auto block_of = [](uint32_t record) {
        return tile_record_y(record) / TileRecordIndex::BLOCK_TILES * TileRecordIndex::BLOCKS_PER_SIDE
            + tile_record_x(record) / TileRecordIndex::BLOCK_TILES;
    };
    index.block_start.assign(BLOCKS + 1, 0);
    for (uint32_t const record : records) {
        if (tile_in_map(tile_record_x(record), tile_record_y(record)))
            ++index.block_start[block_of(record) + 1];
    }
    for (uint32_t block = 0; block < BLOCKS; ++block)
        index.block_start[block + 1] += index.block_start[block];
    index.by_block.resize(index.block_start[BLOCKS]);
    // next holds one write cursor for each block, starting at that block's start, so each block's
    // places stay in list order.
    std::vector<uint32_t> next(index.block_start.begin(), index.block_start.end() - 1);
    // The last door record of each tile decides it: later records overwrite earlier ones where they meet.
    std::vector<std::pair<uint32_t, uint32_t>> tiles; // (grid index, place)
    for (std::size_t place = 0; place < records.size(); ++place) {
        uint32_t const record = records[place];
        uint32_t const x = tile_record_x(record);
        uint32_t const y = tile_record_y(record);
        if (!tile_in_map(x, y)) {
            index.outside.push_back(static_cast<uint32_t>(place));
            continue;
        }
        index.by_block[next[block_of(record)]++] = static_cast<uint32_t>(place);
        tiles.emplace_back(static_cast<uint32_t>(tile_index(x, y)), static_cast<uint32_t>(place));
    }
    // The sort is stable, so the records of one grid index keep their list order. That makes the
    // last door record of each tile the one that decides its kind.
    std::stable_sort(tiles.begin(), tiles.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    auto is_door = [](uint8_t tile) { return tile >= TILE_FIRST_DOOR && tile <= TILE_LAST_DOOR; };
    for (std::size_t i = 0; i < tiles.size();) {
        uint32_t const grid_index = tiles[i].first;
        std::optional<uint8_t> last_door;
        for (; i < tiles.size() && tiles[i].first == grid_index; ++i) {
            if (uint8_t const tile = tile_record_tile(records[tiles[i].second]); is_door(tile))
                last_door = tile;
        }
        // Every tile with a record is listed once, in grid order, even when none of its records is
        // a door tile.
        index.door_tiles.push_back(grid_index);
        if (last_door)
            index.door_tiles_by_kind[*last_door - TILE_FIRST_DOOR].push_back(grid_index);
    }
    return index;
}

}

std::vector<uint32_t>::const_iterator TileRecordList::empty_end()
{
    // A static empty vector gives begin() and end() of an unallocated list a matching, valid pair.
    static std::vector<uint32_t> const none;
    return none.end();
}

std::vector<uint32_t>& TileRecordList::writable()
{
    if (!m_shared)
        m_shared = std::make_shared<Shared>();
    // A copy takes the records alone: its index is built again when asked.
    auto& shared = base::unshare(m_shared, [](Shared const& records) {
        auto copy = std::make_shared<Shared>();
        copy->records = records.records;
        return copy;
    });
    if (shared.index) {
        // Nobody else holds this version, but its index is built once only: the records move to a fresh one.
        auto fresh = std::make_shared<Shared>();
        fresh->records = std::move(shared.records);
        m_shared = std::move(fresh);
    }
    // Versions come from one process-wide counter that starts at 1, so a written list never shares
    // a stamp with another list or with the unallocated list's 0.
    m_shared->version = ++s_list_versions;
    return m_shared->records;
}

void TileRecordList::push_back(uint32_t record) { writable().push_back(record); }

TileRecordIndex const& TileRecordList::index() const
{
    static TileRecordIndex const none = build_index({});
    if (!m_shared)
        return none;
    auto& shared = *m_shared;
    // call_once makes threads that ask at the same time build the index only once, and readers
    // that come later see the finished index.
    std::call_once(
        shared.indexed, [&] { shared.index = std::make_unique<TileRecordIndex const>(build_index(shared.records)); });
    return *shared.index;
}

std::optional<std::vector<uint32_t>> TileRecordList::places_within(TileRect area) const
{
    auto const& found = index();
    if (size() == 0)
        return std::vector<uint32_t> {};
    constexpr uint32_t B = TileRecordIndex::BLOCK_TILES;
    constexpr uint32_t SIDE = TileRecordIndex::BLOCKS_PER_SIDE;
    uint32_t const right = std::min(area.right, MAP_SIDE_TILES - 1);
    uint32_t const bottom = std::min(area.bottom, MAP_SIDE_TILES - 1);
    if (area.left > right || area.top > bottom)
        return std::vector<uint32_t> {};
    // Every block row in the area is one contiguous run of by_block. For left 10 and right 40, the
    // run is block_start[row*64+3] - block_start[row*64]. These runs give the candidate count
    // without reading any records.
    std::size_t const worth = size() / 4;
    std::size_t candidates = 0;
    for (uint32_t row = area.top / B; row <= bottom / B; ++row)
        candidates += found.block_start[row * SIDE + right / B + 1] - found.block_start[row * SIDE + area.left / B];
    // When more than a quarter of the list are candidates, the caller gets nothing and walks the
    // whole list instead.
    if (candidates > worth)
        return std::nullopt;
    std::vector<uint32_t> places;
    places.reserve(candidates);
    for (uint32_t row = area.top / B; row <= bottom / B; ++row) {
        for (uint32_t at = found.block_start[row * SIDE + area.left / B];
             at < found.block_start[row * SIDE + right / B + 1]; ++at) {
            uint32_t const place = found.by_block[at];
            uint32_t const record = (*this)[place];
            uint32_t const x = tile_record_x(record);
            uint32_t const y = tile_record_y(record);
            // Blocks at the edges stick out past the area, so each record is checked against the
            // clamped rectangle.
            if (x >= area.left && x <= right && y >= area.top && y <= bottom)
                places.push_back(place);
        }
    }
    // Concatenating blocks row by row mixes up list order, and sorting the places restores it.
    std::sort(places.begin(), places.end());
    return places;
}

Map new_map(std::string name)
{
    Map map;
    map.name = std::move(name);
    return map;
}

}
