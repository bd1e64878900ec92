// Brick lines and object bombs of a hostile zone.
#include "support/test_zone/hostile_floods.h"

#include "support/lvz_builder.h"
#include "support/wire_bytes.h"

namespace quellix::test {

namespace {

constexpr uint8_t BRICK_LINE_TYPE = 0x21;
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
    if (m_since_ms < 0.0)
        m_since_ms = now_ms;
    auto const due = static_cast<uint64_t>((now_ms - m_since_ms) / 1000.0 * m_lines_per_s);
    for (; m_sent < due; ++m_sent) {
        uint16_t const row = next_row();
        zone.link().send_unreliable(
            zone_brick_line_packet(0, row, LAST_TILE, row, m_frequency, zone.clock().zone_tick(now_ms)));
    }
}

std::vector<uint8_t> object_bomb_archive(std::size_t objects)
{
    auto block = lvz_definition_block({}, { { 1, 1, 0, "pic.png" } }, "PXZ1", static_cast<uint32_t>(objects), 1);
    std::vector<uint8_t> const image(block.begin() + 12, block.end());
    block.resize(12);
    auto const object = encode_lvz_object(LvzObjectWords::map_object(1, 100, 100, 0));
    block.reserve(block.size() + objects * object.size() + image.size());
    for (std::size_t i = 0; i < objects; ++i)
        block.insert(block.end(), object.begin(), object.end());
    block.insert(block.end(), image.begin(), image.end());
    return LvzBuilder().definitions(block).bytes();
}

}
