/*
 * Tests the UTF-8 text helpers: trimming Unicode white space, locale-free simple case folding,
 * cutting at character boundaries, validity, and walking or writing code points. Each case pins an
 * input to its exact expected bytes, including invalid input: a lone 0xff byte survives trimming
 * and folding, while code point iteration turns it into U+FFFD.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>
#include <vector>

namespace quellix::base {
namespace {

TEST(Unicode, TrimsEveryWhiteSpaceCharacter)
{
    struct Case {
        char const* text;
        char const* trimmed;
    };
    // The last case shows an invalid byte counts as neither white space nor trimmable text, so
    // only the spaces around it go.
    constexpr Case cases[] = {
        { "  smooth\n", "smooth" },
        { "\t\r\v\f smooth", "smooth" },
        { "\xc2\xa0smooth\xe3\x80\x80", "smooth" }, // no-break space, ideographic space
        { "\xe2\x80\xa8smooth\xc2\x85", "smooth" }, // line separator, next line
        { "\xe2\x80\x8bsmooth", "\xe2\x80\x8bsmooth" }, // zero-width space is not white space
        { "in side", "in side" },
        { " \n ", "" },
        { "", "" },
        { " \xff ", "\xff" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trim_white_space(c.text), c.trimmed);
    }
}

TEST(Unicode, SimpleCaseFoldingIsLocaleFree)
{
    EXPECT_EQ(simple_case_fold("SMOOTH Smooth"), "smooth smooth");
    EXPECT_EQ(simple_case_fold("\xc3\x84RGER"), "\xc3\xa4rger"); // Ä
    EXPECT_EQ(simple_case_fold("I\xc4\xb0"), "i\xc4\xb0"); // dotted I has no simple folding
    EXPECT_EQ(simple_case_fold("\xce\xa3\xcf\x82"), "\xcf\x83\xcf\x83"); // Σς
    EXPECT_EQ(simple_case_fold("\xc3\x9f"), "\xc3\x9f"); // ß folds only in full folding
    EXPECT_EQ(simple_case_fold("A\xffZ"), "a\xffz");
    EXPECT_EQ(ascii_lowercase("\xc3\x84Smooth"), "\xc3\x84smooth");
}

TEST(Unicode, CutsOnlyAtCharacterBoundaries)
{
    std::string const text = "ab\xc3\xa9\xe2\x82\xac"; // a b é €
    EXPECT_EQ(cut_to_bytes(text, 100), text);
    EXPECT_EQ(cut_to_bytes(text, 4), "ab\xc3\xa9");
    // The text is 7 bytes (1+1+2+3); a 3-byte cut would split é, so it falls back to 2, and a
    // 6-byte cut would split €, leaving 4.
    EXPECT_EQ(cut_to_bytes(text, 3), "ab");
    EXPECT_EQ(cut_to_bytes(text, 6), "ab\xc3\xa9");
    EXPECT_EQ(cut_to_bytes(text, 0), "");
    EXPECT_EQ(cut_to_characters(text, 3), "ab\xc3\xa9");
    EXPECT_EQ(cut_to_characters(text, 0), "");
    EXPECT_EQ(character_count(text), 4u);
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_FALSE(is_valid_utf8("\xc3"));
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80")); // a surrogate
}

TEST(Unicode, CodePointsOfUtf8Text)
{
    std::vector<char32_t> seen;
    // The literal is split so the b is not read as part of the \xff hex escape.
    for_each_code_point("a\xc3\xa9\xe2\x82\xac\xff"
                        "b",
        [&](char32_t c) { seen.push_back(c); });
    EXPECT_EQ(seen, (std::vector<char32_t> { U'a', 0xE9, 0x20AC, 0xFFFD, U'b' }));
    std::string text;
    append_utf8(text, 0x1F600);
    // A surrogate cannot be encoded, so the replacement character's three bytes are written
    // instead.
    append_utf8(text, 0xD800);
    EXPECT_EQ(text, "\xf0\x9f\x98\x80\xef\xbf\xbd");
}

}
}
