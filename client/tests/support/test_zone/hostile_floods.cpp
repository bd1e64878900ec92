// Brick lines, object bombs and bulky maps of a hostile zone.
#include "support/test_zone/hostile_floods.h"

#include "support/lvz_builder.h"
#include "support/wire_bytes.h"

namespace quellix::test {

namespace {

// Type 0x21, the brick line; with the six words and the time appended below, each packet comes to
// 1 + 12 + 4 = 17 bytes.
constexpr uint8_t BRICK_LINE_TYPE = 0x21;
// The map's last tile column, so a line from 0 to here covers all 1,024 columns of its row.
constexpr uint16_t LAST_TILE = 1023;

}

std::vector<uint8_t> zone_brick_line_packet(
    uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t frequency, uint32_t time)
{
    std::vector<uint8_t> packet { BRICK_LINE_TYPE };
    for (uint16_t const word : { x1, y1, x2, y2, frequency, uint16_t { 0 } })
        append_u16(packet, word);
    append_u32(packet, time);
    return packet;
}

void BrickLineFlood::pump(UdpZone& zone, double now_ms)
{
    // A negative start means no call yet: the first call fixes the start, and later calls count
    // from it.
    if (m_since_ms < 0.0)
        m_since_ms = now_ms;
    // Lines owed since the start, truncated, so a line goes only once its whole interval has
    // passed: 250 ms at 20 lines a second gives 5, and a late call sends every line it owes at
    // once.
    auto const due = static_cast<uint64_t>((now_ms - m_since_ms) / 1000.0 * m_lines_per_s);
    for (; m_sent < due; ++m_sent) {
        // Taken before the increment, because next_row reads m_sent; rows wrap after 1023.
        uint16_t const row = next_row();
        zone.link().send_unreliable(
            zone_brick_line_packet(0, row, LAST_TILE, row, m_frequency, zone.clock().zone_tick(now_ms)));
    }
}

std::vector<uint8_t> object_bomb_archive(std::size_t objects)
{
    // A block that declares `objects` objects and one image but holds none of the objects; its
    // first 12 bytes stay as its head, and what follows is moved after the copies spliced in
    // below.
    auto block = lvz_definition_block({}, { { 1, 1, 0, "pic.png" } }, "PXZ1", static_cast<uint32_t>(objects), 1);
    std::vector<uint8_t> const image(block.begin() + 12, block.end());
    block.resize(12);
    auto const object = encode_lvz_object(LvzObjectWords::map_object(1, 100, 100, 0));
    // One reservation, so that millions of copies do not reallocate the block again and again.
    block.reserve(block.size() + objects * object.size() + image.size());
    for (std::size_t i = 0; i < objects; ++i)
        block.insert(block.end(), object.begin(), object.end());
    block.insert(block.end(), image.begin(), image.end());
    return LvzBuilder().definitions(block).bytes();
}

std::vector<uint8_t> bulky_level_file(std::size_t bytes, uint32_t seed)
{
    constexpr uint32_t WALL = 1;
    // Rounded down to whole 4-byte records: 10 bytes give 2 records, and under 4 bytes give an
    // empty file.
    std::size_t const records = bytes / 4;
    std::vector<uint8_t> file;
    if (records == 0)
        return file;
    file.reserve(records * 4);
    // The one record, doubled until the file is whole but for its last.
    std::size_t const body = (records - 1) * 4;
    if (body > 0)
        append_u32(file, 5 | (5u << 12) | (WALL << 24));
    // Each pass appends a copy of what is there, capped at what the body still lacks, so 4, 8, 16
    // bytes and so on, with the last pass filling the body exactly.
    while (file.size() < body)
        file.insert(file.end(), file.begin(),
            file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), body - file.size())));
    // The seed's record: seed 1025 puts the wall at x 1, y 1.
    append_u32(file, (seed % 1024) | ((seed / 1024 % 1024) << 12) | (WALL << 24));
    return file;
}

void MapFlood::pump(UdpZone& zone, ZoneArena const& arena, double now_ms)
{
    if (m_since_ms < 0.0)
        m_since_ms = now_ms;
    // The +1 makes the first map due at once: 90 s at 2 a minute gives 4.
    auto const due = static_cast<uint64_t>((now_ms - m_since_ms) / 60'000.0 * m_maps_per_minute) + 1;
    if (m_listed >= due)
        return;
    ++m_listed;
    // Counting from 1 gives each map its own name and seed, so its own checksum.
    zone.set_level_file(
        "flood" + std::to_string(m_listed) + ".lvl", bulky_level_file(m_map_bytes, static_cast<uint32_t>(m_listed)));
    zone.send_arena(arena, std::nullopt);
}

}
