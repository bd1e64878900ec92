// The offline tutorial's map, built into the program: our own training ground, generated at build time from
// training_ground.txt beside this header by tools/map_gen.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quellix::tutorial_map {

/// The file name under which the tutorial's level file is installed.
inline constexpr std::string_view TUTORIAL_MAP_NAME = "tutorial.lvl";

/// The level file: the default tileset as its bitmap, then the tile records of the training ground.
std::span<std::uint8_t const> tutorial_level_file();

/// The level file's CRC-32 (zlib's), computed when the file was generated.
std::uint32_t tutorial_level_crc32();

}
