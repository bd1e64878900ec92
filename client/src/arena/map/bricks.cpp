// Placing, clearing and expiring bricks.
#include "map/bricks.h"

#include "map/doors.h"

#include "base/arith.h"

#include <algorithm>

namespace quellix::map {

namespace {

constexpr uint32_t POSITION_BITS = 0x00FF'FFFF;

// Writes the covered tile back where the brick still shows, without copying the grid when nothing changes.
void restore_tile(Map& map, PlacedBrick const& brick)
{
    uint32_t const x = tile_record_x(brick.position_and_saved_tile);
    uint32_t const y = tile_record_y(brick.position_and_saved_tile);
    if (map.grid.at(x, y) == TILE_BRICK)
        map.grid.set(x, y, tile_record_tile(brick.position_and_saved_tile));
}

uint32_t position_of(PlacedBrick const& brick) { return brick.position_and_saved_tile & POSITION_BITS; }

uint64_t deadline_of(PlacedBrick const& brick)
{
    return (uint64_t { brick.expiry & base::TICK_MASK } << 24) | position_of(brick);
}

uint32_t expiry_of_deadline(uint64_t deadline) { return static_cast<uint32_t>(deadline >> 24); }

}

std::optional<std::size_t> BrickList::place_at(uint32_t tile_x, uint32_t tile_y) const
{
    if (auto const* place = m_places.find(make_tile_record(tile_x, tile_y, 0)))
        return *place;
    return std::nullopt;
}

std::vector<std::size_t> BrickList::places_due(uint32_t now) const
{
    std::vector<std::size_t> places;
    // Expiries from `first` to `last`, both included.
    auto collect = [&](uint32_t first, uint32_t last) {
        for (auto deadline = m_deadlines.lower_bound(uint64_t { first } << 24);
             deadline && expiry_of_deadline(*deadline) <= last; deadline = m_deadlines.lower_bound(*deadline + 1))
            places.push_back(*m_places.find(static_cast<uint32_t>(*deadline) & POSITION_BITS));
    };
    // The expiries `now` has reached form the wrapping range from `now` - (2^30 - 1) to `now`: one range of keys,
    // or two where it wraps past zero.
    uint32_t const last = now & base::TICK_MASK;
    uint32_t const first = (now - 0x3FFF'FFFFu) & base::TICK_MASK;
    if (first <= last) {
        collect(first, last);
    } else {
        collect(first, base::TICK_MASK);
        collect(0, last);
    }
    return places;
}

std::vector<uint32_t> BrickList::places_within(TileRect area) const
{
    std::vector<uint32_t> places;
    uint32_t const right = std::min(area.right, MAP_SIDE_TILES - 1);
    uint32_t const bottom = std::min(area.bottom, MAP_SIDE_TILES - 1);
    if (m_list.empty() || area.left > right || area.top > bottom)
        return places;
    for (uint32_t row = area.top / BLOCK_TILES; row <= bottom / BLOCK_TILES; ++row) {
        for (uint32_t column = area.left / BLOCK_TILES; column <= right / BLOCK_TILES; ++column) {
            m_places.for_each_in_chunk(std::size_t { row } * BLOCKS_PER_SIDE + column, [&](auto const& entry) {
                uint32_t const x = tile_record_x(entry.first);
                uint32_t const y = tile_record_y(entry.first);
                if (x >= area.left && x <= right && y >= area.top && y <= bottom)
                    places.push_back(entry.second);
            });
        }
    }
    std::sort(places.begin(), places.end());
    return places;
}

void BrickList::push_back(PlacedBrick brick)
{
    uint32_t const position = position_of(brick);
    if (auto const* place = m_places.find(position))
        remove(*place);
    m_places.insert_or_assign(position, static_cast<uint32_t>(m_list.size()));
    m_deadlines.insert(deadline_of(brick));
    m_list.push_back(brick);
}

void BrickList::remove(std::size_t place)
{
    PlacedBrick const removed = m_list[place];
    m_deadlines.erase(deadline_of(removed));
    m_places.erase(position_of(removed));
    if (place + 1 != m_list.size()) {
        PlacedBrick const last = m_list[m_list.size() - 1];
        m_list.mut(place) = last;
        *m_places.find_mut(position_of(last)) = static_cast<uint32_t>(place);
    }
    m_list.pop_back();
}

void BrickList::clear()
{
    m_list.clear();
    m_places.clear();
    m_deadlines.clear();
}

void place_brick(Map& map, uint32_t tile_x, uint32_t tile_y, uint16_t frequency, uint32_t expiry)
{
    if (!tile_in_map(tile_x, tile_y))
        return;
    if (auto const existing = map.bricks.place_at(tile_x, tile_y)) {
        map.grid.set(tile_x, tile_y, tile_record_tile(map.bricks[*existing].position_and_saved_tile));
        map.bricks.remove(*existing);
    }
    map.bricks.push_back(PlacedBrick {
        .expiry = expiry,
        .position_and_saved_tile = make_tile_record(tile_x, tile_y, map.grid.at(tile_x, tile_y)),
        .frequency = frequency,
    });
    map.grid.set(tile_x, tile_y, TILE_BRICK);
}

void clear_bricks(Map& map)
{
    for (auto const& brick : map.bricks)
        restore_tile(map, brick);
    map.bricks.clear();
}

void expire_bricks(Map& map, arena_settings::ArenaSettings const& settings, uint32_t now)
{
    // Only the bricks that are due are touched, removed in the order of a walk through the list that examines the
    // brick moving into a freed place next: the due brick at the lowest place first, and when the last brick,
    // which takes its place, is due too, that one next. The list keeps the order such a walk leaves.
    auto due = map.bricks.places_due(now);
    std::sort(due.begin(), due.end());
    std::size_t head = 0;
    std::size_t tail = due.size();
    while (head < tail) {
        std::size_t const place = due[head];
        std::size_t const last = map.bricks.size() - 1;
        restore_tile(map, map.bricks[place]);
        map.bricks.remove(place);
        if (last != place && due[tail - 1] == last)
            --tail;
        else
            ++head;
    }
    tick_doors(map, settings.door_delay, settings.door_mode, now);
}

}
