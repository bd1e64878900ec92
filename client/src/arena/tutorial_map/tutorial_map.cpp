// The generated level file behind the tutorial map's interface.
#include "tutorial_map/tutorial_map.h"

#include "tutorial_map/tutorial_map_data.h"

namespace quellix::tutorial_map {

std::span<std::uint8_t const> tutorial_level_file() { return { generated::LEVEL_FILE, generated::LEVEL_FILE_SIZE }; }

std::uint32_t tutorial_level_crc32() { return generated::LEVEL_FILE_CRC32; }

}
