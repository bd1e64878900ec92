// The furnished arena's files, banners and lines.
#include "support/test_zone/furnished_arena.h"

#include "support/lvz_builder.h"
#include "support/test_zone/circling_pilots.h"
#include "support/wire_bytes.h"

namespace quellix::test {

namespace {

constexpr uint32_t TILESET_WIDTH = 304;
constexpr uint32_t TILESET_HEIGHT = 160;
constexpr uint8_t BANNER_TYPE = 31;
constexpr std::size_t BANNER_BYTES = 96;
/// The map's middle in pixels, where the ships fly: the pictures lie in a row just below the ships' start, in the
/// window's view.
constexpr int16_t MIDDLE_PX = 8192;

// A small generator, so that every edition's texels differ and do not deflate to nothing.
uint32_t next(uint32_t& state)
{
    state = state * 1'103'515'245u + 12'345u;
    return state >> 8;
}

}

std::vector<uint8_t> zone_bitmap(uint32_t width, uint32_t height, uint32_t edition)
{
    uint32_t const row_bytes = (width + 3) & ~3u;
    uint32_t const palette_bytes = 256 * 4;
    uint32_t const data_offset = 14 + 40 + palette_bytes;
    uint32_t const file_bytes = data_offset + row_bytes * height;
    std::vector<uint8_t> bytes { 'B', 'M' };
    append_u32(bytes, file_bytes);
    append_u32(bytes, 0);
    append_u32(bytes, data_offset);
    append_u32(bytes, 40);
    append_u32(bytes, width);
    append_u32(bytes, height);
    append_u16(bytes, 1);
    append_u16(bytes, 8);
    append_u32(bytes, 0);
    append_u32(bytes, row_bytes * height);
    append_u32(bytes, 2835);
    append_u32(bytes, 2835);
    append_u32(bytes, 256);
    append_u32(bytes, 0);
    uint32_t state = edition * 7'919u + width * 31u + height;
    for (uint32_t colour = 0; colour < 256; ++colour) {
        // Blue, green, red, unused; index 0 stays black (the colour key).
        uint32_t const value = colour == 0 ? 0 : next(state);
        append_u32(bytes, value & 0x00FF'FFFFu);
    }
    // Diagonal stripes of fifteen of those colours, leaning as the edition says: a picture of one edition is told
    // from another's at a glance.
    uint32_t const lean = 1 + edition % 3;
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < row_bytes; ++column) {
            uint32_t const stripe = (column + row * lean) / 12 % 15;
            bytes.push_back(column < width ? static_cast<uint8_t>(1 + stripe) : uint8_t { 0 });
        }
    }
    return bytes;
}

std::vector<ZoneTile> furnished_tiles(uint32_t edition)
{
    auto tiles = walled_square();
    // A row of walls below the square, as long as the edition number says (at most 40 tiles).
    for (uint16_t i = 0; i <= edition % 40; ++i)
        tiles.push_back({ static_cast<uint16_t>(480 + i), 560, 1 });
    return tiles;
}

std::vector<uint8_t> furnished_tileset(uint32_t edition) { return zone_bitmap(TILESET_WIDTH, TILESET_HEIGHT, edition); }

std::vector<std::pair<std::string, std::vector<uint8_t>>> furnished_archives(uint32_t edition)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> archives;
    for (std::size_t a = 0; a < FURNISHED_ARCHIVES; ++a) {
        LvzBuilder builder;
        std::vector<LvzImageEntry> images;
        std::vector<LvzObjectWords> objects;
        for (std::size_t p = 0; p < FURNISHED_PICTURES; ++p) {
            std::string const file
                = "p" + std::to_string(edition) + "_" + std::to_string(a) + "_" + std::to_string(p) + ".bmp";
            auto const picture = zone_bitmap(FURNISHED_PICTURE_SIDE, FURNISHED_PICTURE_SIDE,
                edition * 64u + static_cast<uint32_t>(a * FURNISHED_PICTURES + p));
            builder.deflated_section(file, edition, picture);
            images.push_back({ 1, 1, 0, file });
            auto const place = static_cast<int16_t>(a * FURNISHED_PICTURES + p);
            objects.push_back(LvzObjectWords::map_object(static_cast<uint16_t>(place + 1),
                static_cast<int16_t>(MIDDLE_PX - 1024 + 256 * place), static_cast<int16_t>(MIDDLE_PX + 200),
                static_cast<uint8_t>(p)));
        }
        builder.definitions(lvz_definition_block(objects, images));
        archives.emplace_back("furnish" + std::to_string(a) + ".lvz", builder.bytes());
    }
    return archives;
}

std::vector<uint8_t> zone_banner_packet(uint16_t id, uint32_t edition)
{
    std::vector<uint8_t> packet { BANNER_TYPE };
    append_u16(packet, id);
    uint32_t state = edition * 65'537u + id;
    for (std::size_t i = 0; i < BANNER_BYTES; ++i)
        packet.push_back(static_cast<uint8_t>(next(state)));
    return packet;
}

}
