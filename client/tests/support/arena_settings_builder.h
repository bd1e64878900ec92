// Builds arena settings records for tests: fields set by record offset or by ship and block offset.
#pragma once

#include "arena_settings/arena_settings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quellix::test {

class ArenaSettingsBuilder {
public:
    /// A record of zeros but for the packet type byte 15.
    ArenaSettingsBuilder();
    /// The built-in default record, to change a few fields of.
    static ArenaSettingsBuilder from_default();

    ArenaSettingsBuilder& u8(std::size_t offset, uint8_t value);
    ArenaSettingsBuilder& u16(std::size_t offset, uint16_t value);
    ArenaSettingsBuilder& i16(std::size_t offset, int16_t value);
    ArenaSettingsBuilder& u32(std::size_t offset, uint32_t value);
    ArenaSettingsBuilder& i32(std::size_t offset, int32_t value);

    // A field of ship 1 to 8's block, by its offset within the block.
    ArenaSettingsBuilder& ship_u8(uint8_t ship, std::size_t offset, uint8_t value);
    ArenaSettingsBuilder& ship_u16(uint8_t ship, std::size_t offset, uint16_t value);
    ArenaSettingsBuilder& ship_i16(uint8_t ship, std::size_t offset, int16_t value);
    ArenaSettingsBuilder& ship_u32(uint8_t ship, std::size_t offset, uint32_t value);
    /// The same field in all eight blocks.
    ArenaSettingsBuilder& every_ship_u8(std::size_t offset, uint8_t value);
    ArenaSettingsBuilder& every_ship_u16(std::size_t offset, uint16_t value);

    /// Spawn point 0 to 3, packed into its word.
    ArenaSettingsBuilder& spawn_point(std::size_t index, uint16_t x, uint16_t y, uint16_t radius);

    std::vector<uint8_t> const& bytes() const { return m_bytes; }
    /// The record decoded; it always decodes.
    arena_settings::ArenaSettings build() const;

private:
    std::size_t ship_offset(uint8_t ship, std::size_t offset) const;

    std::vector<uint8_t> m_bytes;
};

}
