#include "base/font_text.h"

#include "base/unicode.h"

#include <gtest/gtest.h>
#include <string>

namespace quellix::base {
namespace {

TEST(FontText, ConversionsOfSampleTexts)
{
    struct Case {
        char const* name;
        std::string_view text;
        std::string_view cp1252;
        std::string_view ascii;
    };
    Case const cases[] = {
        { "empty", "", "", "" },
        { "plain ASCII", "Hello, pilot ~!", "Hello, pilot ~!", "Hello, pilot ~!" },
        { "font letters pass, ASCII drops accents", "\xc3\x84rger", "\xc4rger", "Arger" },
        { "sharp s is a font letter",
            "Stra\xc3\x9f"
            "e",
            "Stra\xdf"
            "e",
            "Strasse" },
        { "caron letters and Y diaeresis", "\xc5\xa0\xc5\xbd\xc5\xa1\xc5\xbe\xc5\xb8", "\x8a\x8e\x9a\x9e\x9f",
            "SZszY" },
        { "euro sign has a byte but no glyph", "5\xe2\x82\xac", "5", "5" },
        { "trade mark sign", "X\xe2\x84\xa2", "X(tm)", "X(tm)" },
        { "ellipsis", "wait\xe2\x80\xa6", "wait...", "wait..." },
        { "multiplication and division signs",
            "2\xc3\x97"
            "3\xc3\xb7"
            "4",
            "2x3/4", "2x3/4" },
        { "typographic quotes and dashes", "\xe2\x80\x9cok\xe2\x80\x9d \xe2\x80\x94 it\xe2\x80\x99s", "\"ok\" - it's",
            "\"ok\" - it's" },
        { "ligatures", "\xc5\x92uvre \xc3\x86sir", "OEuvre \xc6sir", "OEuvre AEsir" },
        { "control characters dropped", "a\nb\tc\x7f", "abc", "abc" },
        { "outside the code page", "\xe4\xb8\xad!", "!", "!" },
        { "degree sign has no stand-in", "90\xc2\xb0", "90", "90" },
        { "malformed UTF-8 is dropped",
            "a\xff"
            "b",
            "ab", "ab" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_cp1252(c.text), c.cp1252);
        EXPECT_EQ(to_printable_ascii(c.text), c.ascii);
        EXPECT_EQ(glyph_count(c.text), c.cp1252.size());
    }
}

TEST(FontText, FontCharacterSetHasPrintableAsciiAndSixtySevenLetters)
{
    int letters = 0;
    for (int value = 0x80; value < 0x100; ++value)
        letters += is_font_glyph_byte(static_cast<uint8_t>(value)) ? 1 : 0;
    EXPECT_EQ(letters, 67);
    for (int value = 0; value < 0x80; ++value)
        EXPECT_EQ(is_font_glyph_byte(static_cast<uint8_t>(value)), value >= 0x20 && value <= 0x7E) << value;
    EXPECT_FALSE(is_font_glyph_byte(0xD7));
    EXPECT_FALSE(is_font_glyph_byte(0xF7));
}

TEST(FontText, EveryTransliterationIsPrintableAsciiAndTheRestHaveNone)
{
    int with_stand_in = 0;
    for (char32_t code_point = 0; code_point < 0x3000; ++code_point) {
        auto const stand_in = transliterate(code_point);
        if (!stand_in)
            continue;
        ++with_stand_in;
        EXPECT_FALSE(stand_in->empty()) << static_cast<uint32_t>(code_point);
        EXPECT_EQ(to_printable_ascii(*stand_in), *stand_in) << static_cast<uint32_t>(code_point);
    }
    // Each code point of the table counted once: its single entries plus the members of its ranges.
    EXPECT_EQ(with_stand_in, 102);
    EXPECT_FALSE(transliterate(0x20AC).has_value());
    EXPECT_FALSE(transliterate(U'A').has_value());
}

TEST(FontText, GlyphCountMatchesConversionForEveryCharacter)
{
    for (char32_t code_point = 1; code_point < 0x2200; ++code_point) {
        std::string text;
        append_utf8(text, code_point);
        ASSERT_EQ(glyph_count(text), to_cp1252(text).size()) << static_cast<uint32_t>(code_point);
    }
}

TEST(FontText, OneRowTextTurnsLineBreaksIntoSpacesAndLeavesOtherControlsOut)
{
    struct Case {
        char const* name;
        std::string_view text;
        std::string_view row;
    };
    Case const cases[] = {
        { "plain text is kept", "hello pilot", "hello pilot" },
        { "empty", "", "" },
        { "carriage return", "first\rforged", "first forged" },
        { "line feed", "first\nforged", "first forged" },
        { "carriage return and line feed are one break", "first\r\nforged", "first forged" },
        { "line feed and carriage return are two", "first\n\rforged", "first  forged" },
        { "escape is left out", "red\x1b[31mtext", "red[31mtext" },
        { "several breaks", "a\r\n\r\nb\nc\rd", "a  b c d" },
        { "a break at the start", "\r\nhello", " hello" },
        { "a break at the end", "hello\n", "hello " },
        { "only breaks", "\n\n", "  " },
        { "tab, vertical tab and form feed", "a\tb\vc\fd", "a b c d" },
        { "other C0 controls, DEL and C1 controls",
            "a\x01\x07"
            "b\x7f\xc2\x9b"
            "c",
            "abc" },
        { "next line and the line and paragraph separators",
            "a\xc2\x85"
            "b\xe2\x80\xa8"
            "c\xe2\x80\xa9"
            "d",
            "a b c d" },
        { "letters beyond ASCII are kept", "\xc3\x84rger \xe2\x80\xa6\n\xc2\xa3",
            "\xc3\x84rger \xe2\x80\xa6 \xc2\xa3" },
        { "a byte that is not UTF-8 is kept, the break after it still goes", "a\xc2\nb\xff", "a\xc2 b\xff" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(one_row_text(c.text), c.row);
    }
}

}
}
