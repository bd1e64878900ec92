#include "base/unicode.h"

#include <gtest/gtest.h>
#include <optional>
#include <string_view>
#include <vector>

namespace quellix::base {
namespace {

TEST(Unicode, TrimsEveryWhiteSpaceCharacter)
{
    struct Case {
        char const* text;
        char const* trimmed;
    };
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

TEST(Unicode, BidiControlsAreTheEmbeddingsOverridesIsolatesAndMarks)
{
    for (char32_t const c : { U'\u061C', U'\u200E', U'\u200F', U'\u202A', U'\u202B', U'\u202C', U'\u202D', U'\u202E',
             U'\u2066', U'\u2067', U'\u2068', U'\u2069' })
        EXPECT_TRUE(is_bidi_control(c)) << static_cast<uint32_t>(c);
    // Neighbours, other invisible characters, and letters of right-to-left scripts, which are text.
    for (char32_t const c : { U'a', U'\u061B', U'\u200B', U'\u200D', U'\u2029', U'\u202F', U'\u2065', U'\u206A',
             U'\uFEFF', U'\u05D0', U'\u0627' })
        EXPECT_FALSE(is_bidi_control(c)) << static_cast<uint32_t>(c);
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
    for_each_code_point("a\xc3\xa9\xe2\x82\xac\xff"
                        "b",
        [&](char32_t c) { seen.push_back(c); });
    EXPECT_EQ(seen, (std::vector<char32_t> { U'a', 0xE9, 0x20AC, 0xFFFD, U'b' }));
    std::string text;
    append_utf8(text, 0x1F600);
    append_utf8(text, 0xD800);
    EXPECT_EQ(text, "\xf0\x9f\x98\x80\xef\xbf\xbd");
}

// The prefix length and the length of the bad sequence, or none when the text stops inside a character.
TEST(Unicode, FindsTheFirstUtf8Fault)
{
    struct Case {
        std::string_view text;
        std::optional<Utf8Error> expected;
    };
    Case const cases[] = {
        { "plain \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", std::nullopt }, { "ab\xff", Utf8Error { 2, 1 } },
        { "ab\x80"
          "cd",
            Utf8Error { 2, 1 } },
        { "a\xc0\x80", Utf8Error { 1, 1 } }, // an overlong lead is wrong on its own
        { "a\xe0\x80\x80", Utf8Error { 1, 1 } }, // E0 needs A0-BF next
        { "a\xed\xa0\x80", Utf8Error { 1, 1 } }, // a surrogate
        { "a\xe2\x82z", Utf8Error { 1, 2 } }, { "a\xf0\x9f\x98z", Utf8Error { 1, 3 } },
        { "a\xe2\x82", Utf8Error { 1, std::nullopt } }, { "a\xf0\x9f\x98", Utf8Error { 1, std::nullopt } },
        { "a\xc3", Utf8Error { 1, std::nullopt } },
        { "a\xf5", Utf8Error { 1, 1 } }, // no character starts with F5, however long the text
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(find_utf8_error(c.text), c.expected);
    }
    EXPECT_EQ(to_valid_utf8("a\xe2\x82z\xff"), "a\xef\xbf\xbdz\xef\xbf\xbd");
    EXPECT_EQ(to_valid_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
}

}
}
