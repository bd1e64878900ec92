// What a real zone's arena sends beyond the test zone's bare one, for the shared arena to serve when asked: a map
// whose level file carries its own tileset, lvz archives of pictures placed on the map, a crowd of listed players,
// a banner for every player, and chat lines. Each edition differs from the last (another tileset, other tiles,
// other pictures under names of their own), as a zone that restarts with new files does, so that nothing of one
// edition is found again in the next.
#pragma once

#include "support/test_zone/udp_zone.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quellix::test {

/// An uncompressed 8-bit BMP file of `width` x `height` texels with a 256-colour palette, rows bottom-up: diagonal
/// stripes whose colours and lean follow `edition`.
std::vector<uint8_t> zone_bitmap(uint32_t width, uint32_t height, uint32_t edition);

/// The furnished arena's map: the walled square with a few more tiles where `edition` puts them.
std::vector<ZoneTile> furnished_tiles(uint32_t edition);
/// The tileset its level file starts with (304 x 160, 8-bit).
std::vector<uint8_t> furnished_tileset(uint32_t edition);

/// Archives the furnished arena lists after its map.
inline constexpr std::size_t FURNISHED_ARCHIVES = 2;
/// Pictures in each archive, each placed once on the map, and their side in texels.
inline constexpr std::size_t FURNISHED_PICTURES = 4;
inline constexpr uint32_t FURNISHED_PICTURE_SIDE = 256;
/// The archives of `edition`: their names and bytes. Picture k of archive a is "p<edition>_<a>_<k>.bmp".
std::vector<std::pair<std::string, std::vector<uint8_t>>> furnished_archives(uint32_t edition);

/// Players the furnished arena lists besides the pilots, from this id on; they neither fly nor report.
inline constexpr uint16_t FURNISHED_CROWD_FIRST_ID = 100;
inline constexpr std::size_t FURNISHED_CROWD = 60;
/// Chat lines the arena sends a player who enters it.
inline constexpr std::size_t FURNISHED_CHAT_LINES = 40;

/// Type 31, the banner of player `id` (96 bytes of palette indices), drawn from `edition`.
std::vector<uint8_t> zone_banner_packet(uint16_t id, uint32_t edition);

}
