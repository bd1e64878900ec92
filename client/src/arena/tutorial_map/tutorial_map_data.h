// What the source written by tools/map_gen defines: the tutorial's level file and its CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellix::tutorial_map::generated {

extern std::uint8_t const LEVEL_FILE[];
extern std::size_t const LEVEL_FILE_SIZE;
extern std::uint32_t const LEVEL_FILE_CRC32;

}
