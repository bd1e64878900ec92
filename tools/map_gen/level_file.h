// The level file a map source becomes, and the C++ source that builds it into the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quellix::map_gen {

/// The tileset bitmap followed by the tile records, each little-endian. The bitmap's size field (bytes 2 to 5)
/// must equal its length, since the reader starts the records there; otherwise returns nothing.
std::optional<std::vector<std::uint8_t>> level_file(
    std::span<std::uint8_t const> tileset_bmp, std::vector<std::uint32_t> const& records);

/// zlib's CRC-32 of the bytes.
std::uint32_t crc32_of(std::span<std::uint8_t const> bytes);

/// A C++ source defining, in namespace `name_space`, `LEVEL_FILE` (the bytes, 4-byte aligned) and
/// `LEVEL_FILE_CRC32`, as declared by the header `header`.
std::string embedded_source(
    std::span<std::uint8_t const> level, std::string const& header, std::string const& name_space);

}
