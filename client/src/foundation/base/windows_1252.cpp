// The code page's upper half differs from ISO 8859-1 only at 0x80-0x9F; that row is the one table here.
#include "base/windows_1252.h"

#include "base/unicode.h"

#include <array>

namespace quellix::base {

namespace {

constexpr char32_t UNASSIGNED = 0;

// The characters at 0x80-0x9F; UNASSIGNED marks the five positions the code page leaves empty.
constexpr std::array<char32_t, 32> HIGH_CONTROL_ROW {
    0x20AC, UNASSIGNED, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, UNASSIGNED, 0x017D, UNASSIGNED, // 0x88
    UNASSIGNED, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, UNASSIGNED, 0x017E, 0x0178, // 0x98
};

}

std::optional<uint8_t> cp1252_byte(char32_t code_point)
{
    if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF))
        return static_cast<uint8_t>(code_point);
    if (code_point < 0xA0)
        return std::nullopt;
    for (std::size_t index = 0; index < HIGH_CONTROL_ROW.size(); ++index) {
        if (HIGH_CONTROL_ROW[index] == code_point)
            return static_cast<uint8_t>(0x80 + index);
    }
    return std::nullopt;
}

char32_t cp1252_char(uint8_t byte)
{
    if (byte < 0x80 || byte >= 0xA0)
        return byte;
    char32_t const character = HIGH_CONTROL_ROW[byte - 0x80u];
    return character == UNASSIGNED ? U'?' : character;
}

std::string decode_windows_1252(std::span<uint8_t const> bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (uint8_t const byte : bytes)
        append_utf8(text, cp1252_char(byte));
    return text;
}

}
