/*
 * Tests how text becomes the zone's single-byte code page: each UTF-8 character turns into one
 * byte, or one question mark when the code page has no byte for it or the input is malformed.
 * push_nul_str writes those bytes and a NUL, and checks their size after conversion.
 */
#include "net/packet/zone_text.h"

#include "net/packet/packet_buffer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quellix::net::packet {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ZoneText, EachCharacterBecomesOneCodePageByteOrAQuestionMark)
{
    struct Case {
        char const* name;
        std::string_view text;
        Bytes expected;
    };
    // Malformed input costs one question mark per bad sequence: a lone continuation byte, an
    // invalid lead byte, or a sequence cut off at the end, as with E2 82 missing its third byte.
    Case const cases[] = {
        { "empty", "", {} },
        { "printable ASCII", "Hi ~!", { 'H', 'i', ' ', '~', '!' } },
        { "control characters pass", "a\tb", { 'a', '\t', 'b' } },
        { "Latin-1 letters", "ÀéÿÆ", { 0xC0, 0xE9, 0xFF, 0xC6 } },
        { "the code page's own row", "€‚ƒ„…Œ™Ÿ", { 0x80, 0x82, 0x83, 0x84, 0x85, 0x8C, 0x99, 0x9F } },
        { "a C1 control has no byte", "\u0081", { '?' } },
        { "a letter the code page lacks", "Ł", { '?' } },
        { "each of several such characters", "日本語", { '?', '?', '?' } },
        { "a four-byte character is one question mark", "a😀b", { 'a', '?', 'b' } },
        { "mixed", "Grüße, Ω!", { 'G', 'r', 0xFC, 0xDF, 'e', ',', ' ', '?', '!' } },
        { "a stray continuation byte", "a\x80z", { 'a', '?', 'z' } },
        { "an invalid lead byte", "\xFF\xFE", { '?', '?' } },
        { "a sequence cut short at the end", "a\xE2\x82", { 'a', '?' } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_zone_text(c.text), c.expected);
    }
}

TEST(ZoneText, NulStringOfTextIsTheConvertedBytesAndANul)
{
    OutgoingPacket packet;
    packet.push_u8(0x06);
    // € has its own byte 0x80, while ✓ has none and becomes a question mark; the byte pushed first
    // stays in front.
    ASSERT_TRUE(push_nul_str(packet, "Grüße €✓").has_value());
    EXPECT_EQ(Bytes(packet.bytes().begin(), packet.bytes().end()),
        (Bytes { 0x06, 'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80, '?', 0 }));
}

TEST(ZoneText, NulStringOfTextIsMeasuredAfterConversion)
{
    // 519 two-byte characters are 519 bytes on the wire: with the NUL they fill the packet exactly.
    std::string text;
    for (int i = 0; i < 519; ++i)
        text += "é";
    OutgoingPacket packet;
    ASSERT_TRUE(push_nul_str(packet, text).has_value());
    EXPECT_EQ(packet.size(), 520u);

    OutgoingPacket full;
    full.push_u8(0x06);
    // With one byte already in the packet, the 520 converted bytes no longer fit, so the push
    // fails and leaves the packet at that single byte.
    EXPECT_FALSE(push_nul_str(full, text).has_value());
    EXPECT_EQ(full.size(), 1u);
}

}
}
