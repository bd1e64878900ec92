// The Windows-1252 code page, the encoding of text on the zone wire and in the bitmap fonts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quellix::base {

/// The Windows-1252 byte of a character: code points 0x00-0x7F and 0xA0-0xFF give the byte of the same
/// value, the 27 characters the code page places at 0x80-0x9F give their bytes, everything else (the C1
/// controls U+0080-U+009F included) gives none.
std::optional<uint8_t> cp1252_byte(char32_t code_point);

/// The character of a Windows-1252 byte; the five unassigned bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D give "?".
char32_t cp1252_char(uint8_t byte);

/// Windows-1252 bytes as UTF-8 text; never fails.
std::string decode_windows_1252(std::span<uint8_t const> bytes);

}
