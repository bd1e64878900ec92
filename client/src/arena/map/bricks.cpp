// Placing, clearing and expiring bricks, and the brick list with its tile records and expiry groups.
#include "map/bricks.h"

#include "map/doors.h"

#include "base/copy_on_write.h"
#include "base/game_time.h"
#include "base/verify.h"

#include <algorithm>

namespace quellix::map {

namespace {

// Writes the covered tile back where the brick still shows, without copying the grid when nothing changes.
void restore_tile(Map& map, PlacedBrick const& brick)
{
    uint32_t const x = tile_record_x(brick.position_and_saved_tile);
    uint32_t const y = tile_record_y(brick.position_and_saved_tile);
    if (map.grid.at(x, y) == TILE_BRICK)
        map.grid.set(x, y, tile_record_tile(brick.position_and_saved_tile));
}

// The grid index of a brick's tile, which lies in the map.
uint32_t tile_of(PlacedBrick const& brick)
{
    return static_cast<uint32_t>(
        tile_index(tile_record_x(brick.position_and_saved_tile), tile_record_y(brick.position_and_saved_tile)));
}

// A group's entry in the expiry index: its expiry (31 bits) above its number.
uint64_t deadline_key(uint32_t expiry, uint32_t group) { return (uint64_t { expiry } << 32) | group; }

}

BrickList::TileRecord BrickList::tile_record(uint32_t tile) const
{
    if (!m_tiles)
        return {};
    uint32_t const x = tile % MAP_SIDE_TILES;
    uint32_t const y = tile / MAP_SIDE_TILES;
    auto const& block = (*m_tiles)[y / BLOCK_TILES * BLOCKS_PER_SIDE + x / BLOCK_TILES];
    if (!block)
        return {};
    return (*block)[y % BLOCK_TILES * BLOCK_TILES + x % BLOCK_TILES];
}

BrickList::TileRecord& BrickList::writable_tile(uint32_t tile)
{
    if (!m_tiles)
        m_tiles = std::make_shared<TileBlocks>();
    uint32_t const x = tile % MAP_SIDE_TILES;
    uint32_t const y = tile / MAP_SIDE_TILES;
    auto& block = base::unshare(m_tiles)[y / BLOCK_TILES * BLOCKS_PER_SIDE + x / BLOCK_TILES];
    if (!block)
        block = std::make_shared<TileBlock>();
    return base::unshare(block)[y % BLOCK_TILES * BLOCK_TILES + x % BLOCK_TILES];
}

std::optional<std::size_t> BrickList::place_at(uint32_t tile_x, uint32_t tile_y) const
{
    QX_VERIFY(tile_in_map(tile_x, tile_y));
    uint32_t const place_plus_one = tile_record(static_cast<uint32_t>(tile_index(tile_x, tile_y))).place_plus_one;
    if (place_plus_one == 0)
        return std::nullopt;
    return place_plus_one - 1;
}

std::vector<std::size_t> BrickList::places_due(uint32_t now, std::size_t limit) const
{
    std::vector<std::size_t> places;
    // The groups of expiries from `first` to `last`, both included, in the order of their expiries; each group's
    // bricks in the order of its ring.
    auto collect = [&](uint32_t first, uint32_t last) {
        for (auto key = m_deadlines.lower_bound(deadline_key(first, 0));
             key && (*key >> 32) <= last && places.size() < limit; key = m_deadlines.lower_bound(*key + 1)) {
            Group const group = m_groups[static_cast<uint32_t>(*key)];
            uint32_t tile = group.first_tile;
            for (uint32_t i = 0; i < group.count && places.size() < limit; ++i) {
                TileRecord const record = tile_record(tile);
                places.push_back(record.place_plus_one - 1);
                tile = record.next;
            }
        }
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
    if (m_list.empty() || !m_tiles || area.left > right || area.top > bottom)
        return places;
    // Block by block, skipping the blocks no brick was ever laid in.
    for (uint32_t block_y = area.top / BLOCK_TILES; block_y <= bottom / BLOCK_TILES; ++block_y) {
        for (uint32_t block_x = area.left / BLOCK_TILES; block_x <= right / BLOCK_TILES; ++block_x) {
            auto const& block = (*m_tiles)[block_y * BLOCKS_PER_SIDE + block_x];
            if (!block)
                continue;
            uint32_t const top = std::max(area.top, block_y * BLOCK_TILES);
            uint32_t const block_bottom = std::min(bottom, block_y * BLOCK_TILES + BLOCK_TILES - 1);
            uint32_t const left = std::max(area.left, block_x * BLOCK_TILES);
            uint32_t const block_right = std::min(right, block_x * BLOCK_TILES + BLOCK_TILES - 1);
            for (uint32_t y = top; y <= block_bottom; ++y) {
                for (uint32_t x = left; x <= block_right; ++x) {
                    uint32_t const place_plus_one
                        = (*block)[y % BLOCK_TILES * BLOCK_TILES + x % BLOCK_TILES].place_plus_one;
                    if (place_plus_one != 0)
                        places.push_back(place_plus_one - 1);
                }
            }
        }
    }
    std::sort(places.begin(), places.end());
    return places;
}

uint32_t BrickList::group_for(uint32_t expiry)
{
    if (m_last_group < m_groups.size()) {
        Group const& last = m_groups[m_last_group];
        if (last.count > 0 && last.expiry == expiry)
            return m_last_group;
    }
    uint32_t number = 0;
    if (!m_free_groups.empty()) {
        number = m_free_groups.back();
        m_free_groups.pop_back();
        m_groups.mut(number) = Group { .expiry = expiry };
    } else {
        number = static_cast<uint32_t>(m_groups.size());
        m_groups.push_back(Group { .expiry = expiry });
    }
    m_deadlines.insert(deadline_key(expiry, number));
    m_last_group = number;
    return number;
}

void BrickList::unlink(uint32_t tile)
{
    TileRecord const record = tile_record(tile);
    Group const group = m_groups[record.group];
    if (group.count == 1) {
        m_deadlines.erase(deadline_key(group.expiry, record.group));
        m_groups.mut(record.group) = Group {};
        m_free_groups.push_back(record.group);
        return;
    }
    writable_tile(record.previous).next = record.next;
    writable_tile(record.next).previous = record.previous;
    Group& changed = m_groups.mut(record.group);
    if (changed.first_tile == tile)
        changed.first_tile = record.next;
    --changed.count;
}

void BrickList::push_back(PlacedBrick brick)
{
    QX_VERIFY(tile_in_map(tile_record_x(brick.position_and_saved_tile), tile_record_y(brick.position_and_saved_tile)));
    uint32_t const tile = tile_of(brick);
    // A brick already on the tile leaves, the last brick taking its place, and the new one comes last: written as
    // such in place, with the list's length unchanged.
    std::size_t place = m_list.size();
    if (uint32_t const place_plus_one = tile_record(tile).place_plus_one; place_plus_one != 0) {
        unlink(tile);
        place = m_list.size() - 1;
        if (place_plus_one - 1 != place) {
            PlacedBrick const moved = m_list[place];
            m_list.mut(place_plus_one - 1) = moved;
            writable_tile(tile_of(moved)).place_plus_one = place_plus_one;
        }
        m_list.mut(place) = brick;
    } else {
        m_list.push_back(brick);
    }
    uint32_t const number = group_for(brick.expiry & base::TICK_MASK);
    Group& group = m_groups.mut(number);
    TileRecord record { .place_plus_one = static_cast<uint32_t>(place + 1), .group = number };
    if (group.count == 0) {
        group.first_tile = tile;
        record.previous = tile;
        record.next = tile;
    } else {
        // At the end of the ring: before its first brick, after its last.
        uint32_t const first = group.first_tile;
        uint32_t const last = tile_record(first).previous;
        record.previous = last;
        record.next = first;
        writable_tile(last).next = tile;
        writable_tile(first).previous = tile;
    }
    ++group.count;
    writable_tile(tile) = record;
}

void BrickList::remove(std::size_t place)
{
    PlacedBrick const removed = m_list[place];
    uint32_t const tile = tile_of(removed);
    unlink(tile);
    writable_tile(tile) = TileRecord {};
    std::size_t const last = m_list.size() - 1;
    if (place != last) {
        PlacedBrick const moved = m_list[last];
        m_list.mut(place) = moved;
        writable_tile(tile_of(moved)).place_plus_one = static_cast<uint32_t>(place + 1);
    }
    m_list.pop_back();
}

void BrickList::clear()
{
    m_list.clear();
    m_tiles.reset();
    m_groups.clear();
    m_free_groups.clear();
    m_deadlines.clear();
    m_last_group = 0;
}

void place_brick(Map& map, uint32_t tile_x, uint32_t tile_y, uint16_t frequency, uint32_t expiry)
{
    if (!tile_in_map(tile_x, tile_y))
        return;
    // A brick already there gives back the tile it saved, which the new brick saves in turn.
    uint8_t saved = map.grid.at(tile_x, tile_y);
    if (auto const existing = map.bricks.place_at(tile_x, tile_y))
        saved = tile_record_tile(map.bricks[*existing].position_and_saved_tile);
    map.bricks.push_back(PlacedBrick {
        .expiry = expiry,
        .position_and_saved_tile = make_tile_record(tile_x, tile_y, saved),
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

std::size_t expire_bricks(Map& map, arena_settings::ArenaSettings const& settings, uint32_t now)
{
    // Only the bricks that are due are touched, removed in the order of a walk through the list that examines the
    // brick moving into a freed place next: the due brick at the lowest place first, and when the last brick,
    // which takes its place, is due too, that one next. The list keeps the order such a walk leaves. Past the
    // bound, the bricks still due wait for the next call, so that no tick pays for a zone's whole map at once.
    auto due = map.bricks.places_due(now, MAX_BRICKS_EXPIRED_PER_CALL);
    std::sort(due.begin(), due.end());
    std::size_t head = 0;
    std::size_t tail = due.size();
    std::size_t expired = 0;
    while (head < tail) {
        std::size_t const place = due[head];
        std::size_t const last = map.bricks.size() - 1;
        restore_tile(map, map.bricks[place]);
        map.bricks.remove(place);
        ++expired;
        if (last != place && due[tail - 1] == last)
            --tail;
        else
            ++head;
    }
    tick_doors(map, settings.door_delay, settings.door_mode, now);
    return expired;
}

}
