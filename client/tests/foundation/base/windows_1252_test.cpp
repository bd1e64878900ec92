/*
 * Checks Windows-1252 in both directions: cp1252_byte maps a code point to its byte or to none,
 * cp1252_char maps any byte to a character, and decode_windows_1252 turns a byte vector into UTF-8
 * text.
 */
#include "base/windows_1252.h"

#include <gtest/gtest.h>
#include <vector>

namespace quellix::base {
namespace {

TEST(Windows1252, BytesOfCharacters)
{
    struct Case {
        char32_t code_point;
        std::optional<uint8_t> byte;
    };
    constexpr Case cases[] = {
        { U'A', 0x41 },
        { 0x00, 0x00 },
        { 0x7F, 0x7F },
        { 0x20AC, 0x80 }, // euro sign
        { 0x0160, 0x8A }, // S with caron
        { 0x0178, 0x9F }, // Y with diaeresis
        { 0x00E9, 0xE9 },
        { 0x00A0, 0xA0 },
        { 0x0081, std::nullopt }, // a C1 control has no place in the code page
        { 0x009D, std::nullopt },
        { 0x0100, std::nullopt },
        { 0x4E2D, std::nullopt },
        { 0x1F600, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.code_point));
        EXPECT_EQ(cp1252_byte(c.code_point), c.byte);
    }
}

TEST(Windows1252, EveryByteDecodesAndAssignedOnesComeBack)
{
    int unassigned = 0;
    for (int value = 0; value < 256; ++value) {
        auto const byte = static_cast<uint8_t>(value);
        char32_t const character = cp1252_char(byte);
        // Unassigned bytes decode to '?', so a '?' from any byte other than '?' itself is counted
        // and skipped, since it cannot map back.
        if (character == U'?' && byte != '?') {
            ++unassigned;
            continue;
        }
        EXPECT_EQ(cp1252_byte(character), byte) << value;
    }
    EXPECT_EQ(unassigned, 5);
    std::vector<uint8_t> const bytes { 'h', 0x80, 0x81, 0xE9, 0x9F };
    // 0x81 is one of those five, so it comes out as '?' among the converted bytes.
    EXPECT_EQ(decode_windows_1252(bytes), "h\xe2\x82\xac?\xc3\xa9\xc5\xb8");
}

}
}
