// Bytes as lower-case hexadecimal digits, two a byte: in file names, escapes, keys and digests.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quellix::base {

/// Appends the byte as two lower-case hexadecimal digits.
inline void append_hex_byte(std::string& out, uint8_t byte)
{
    constexpr char DIGITS[] = "0123456789abcdef";
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0xF];
}

/// The bytes as lower-case hexadecimal digits, two a byte.
inline std::string hex_lower(std::span<uint8_t const> bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t const byte : bytes)
        append_hex_byte(text, byte);
    return text;
}

}
