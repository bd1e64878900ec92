// Text fields of zone packets: NUL-terminated and fixed-width fields, in UTF-8 or in Windows-1252.
#pragma once

#include "base/result.h"
#include "net/packet/errors.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quellix::net::packet {

/// The index of the first NUL byte, or none.
std::optional<std::size_t> find_nul(std::span<uint8_t const> bytes);

/// The bytes before the first NUL, or all of them when none is NUL (a fixed-width field).
std::span<uint8_t const> up_to_nul(std::span<uint8_t const> bytes);

/// The bytes as UTF-8 text; a malformed sequence fails with InvalidText, placed within these bytes.
Result<std::string, PacketError> decode_utf8_field(std::span<uint8_t const> bytes);

/// The bytes as UTF-8 text, each malformed sequence replaced by U+FFFD; never fails.
std::string decode_utf8_lossy(std::span<uint8_t const> bytes);

/// Windows-1252 bytes as UTF-8 text; never fails (the five unassigned bytes become "?").
std::string decode_cp1252_field(std::span<uint8_t const> bytes);

}
