// Arena settings records for tests.
#include "support/arena_settings_builder.h"

#include "base/verify.h"

namespace quellix::test {

using namespace arena_settings;

ArenaSettingsBuilder::ArenaSettingsBuilder()
    : m_bytes(ARENA_SETTINGS_BYTES, 0)
{
    m_bytes[0] = 15;
}

ArenaSettingsBuilder ArenaSettingsBuilder::from_default()
{
    ArenaSettingsBuilder builder;
    auto const& record = default_arena_settings_record();
    builder.m_bytes.assign(record.begin(), record.end());
    return builder;
}

ArenaSettingsBuilder& ArenaSettingsBuilder::u8(std::size_t offset, uint8_t value)
{
    QX_VERIFY(offset < m_bytes.size());
    m_bytes[offset] = value;
    return *this;
}

ArenaSettingsBuilder& ArenaSettingsBuilder::u16(std::size_t offset, uint16_t value)
{
    u8(offset, static_cast<uint8_t>(value & 0xFF));
    return u8(offset + 1, static_cast<uint8_t>(value >> 8));
}

ArenaSettingsBuilder& ArenaSettingsBuilder::i16(std::size_t offset, int16_t value)
{
    return u16(offset, static_cast<uint16_t>(value));
}

ArenaSettingsBuilder& ArenaSettingsBuilder::u32(std::size_t offset, uint32_t value)
{
    u16(offset, static_cast<uint16_t>(value & 0xFFFF));
    return u16(offset + 2, static_cast<uint16_t>(value >> 16));
}

ArenaSettingsBuilder& ArenaSettingsBuilder::i32(std::size_t offset, int32_t value)
{
    return u32(offset, static_cast<uint32_t>(value));
}

std::size_t ArenaSettingsBuilder::ship_offset(uint8_t ship, std::size_t offset) const
{
    QX_VERIFY(ship >= 1 && ship <= SHIP_COUNT && offset < SHIP_BLOCK_BYTES);
    return ship_field_offset(ship, offset);
}

ArenaSettingsBuilder& ArenaSettingsBuilder::ship_u8(uint8_t ship, std::size_t offset, uint8_t value)
{
    return u8(ship_offset(ship, offset), value);
}

ArenaSettingsBuilder& ArenaSettingsBuilder::ship_u16(uint8_t ship, std::size_t offset, uint16_t value)
{
    return u16(ship_offset(ship, offset), value);
}

ArenaSettingsBuilder& ArenaSettingsBuilder::ship_i16(uint8_t ship, std::size_t offset, int16_t value)
{
    return i16(ship_offset(ship, offset), value);
}

ArenaSettingsBuilder& ArenaSettingsBuilder::ship_u32(uint8_t ship, std::size_t offset, uint32_t value)
{
    return u32(ship_offset(ship, offset), value);
}

ArenaSettingsBuilder& ArenaSettingsBuilder::every_ship_u8(std::size_t offset, uint8_t value)
{
    for (uint8_t ship = 1; ship <= SHIP_COUNT; ++ship)
        ship_u8(ship, offset, value);
    return *this;
}

ArenaSettingsBuilder& ArenaSettingsBuilder::every_ship_u16(std::size_t offset, uint16_t value)
{
    for (uint8_t ship = 1; ship <= SHIP_COUNT; ++ship)
        ship_u16(ship, offset, value);
    return *this;
}

ArenaSettingsBuilder& ArenaSettingsBuilder::spawn_point(std::size_t index, uint16_t x, uint16_t y, uint16_t radius)
{
    QX_VERIFY(index < SPAWN_POINT_COUNT);
    uint32_t const word = (x & 0x3FFu) | ((y & 0x3FFu) << 10) | ((radius & 0x1FFu) << 20);
    return u32(1236 + 4 * index, word);
}

ArenaSettings ArenaSettingsBuilder::build() const
{
    auto settings = parse_arena_settings(m_bytes);
    QX_VERIFY(settings.has_value());
    return std::move(settings).value();
}

}
