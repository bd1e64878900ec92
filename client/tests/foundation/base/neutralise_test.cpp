/*
 * Tests how outside text is escaped before it is shown or logged. append_neutralised, and the
 * helper that wraps it, give the full form: C0 and C1 controls, DEL, bidirectional controls, line
 * and paragraph separators and bytes that are not UTF-8 become visible escapes, and a backslash is
 * doubled. neutralised_for_log and the Neutralised formatter give a form cut to
 * MAX_LOGGED_TEXT_CHARACTERS. is_neutralised names the code points that get escaped. Every output
 * is checked to be valid UTF-8.
 */
#include "base/neutralise.h"

#include "base/unicode.h"
#include "base/windows_1252.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quellix::base {
namespace {

// What append_neutralised appends for the whole of `text`.
std::string neutralised(std::string_view text)
{
    std::string out;
    append_neutralised(out, text);
    return out;
}

TEST(Neutralise, ControlsBidiAndBrokenBytesBecomeVisibleEscapes)
{
    struct Case {
        char const* why;
        std::string text;
        std::string shown;
    };
    Case const cases[] = {
        { "plain text is kept", "Map: arena.lvl", "Map: arena.lvl" },
        { "printable text beyond ASCII is kept", "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xF0\x9F\x9A\x80",
            "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xF0\x9F\x9A\x80" },
        { "a terminal's title", "\x1B]0;owned\x07.lvl", "\\x1b]0;owned\\x07.lvl" },
        { "a terminal's title ended by ST", "\x1B]2;x\x1B\\", "\\x1b]2;x\\x1b\\\\" },
        { "a backslash reads apart from an escape", "a\\x1b\x1B", "a\\\\x1b\\x1b" },
        { "colours and a cleared screen", "\x1B[31m\x1B[2J", "\\x1b[31m\\x1b[2J" },
        { "every C0 control", std::string("\x00\x01\x08\x09\x0A\x0D\x1F", 7), "\\x00\\x01\\x08\\x09\\x0a\\x0d\\x1f" },
        { "DEL",
            "a\x7F"
            "b",
            "a\\x7fb" },
        { "C1 controls as characters (CSI, OSC, NEL)",
            "\xC2\x9B"
            "31m\xC2\x9D"
            "0;t\xC2\x85\xC2\x80\xC2\x9F",
            "\\x9b31m\\x9d0;t\\x85\\x80\\x9f" },
        { "C1 bytes that are not UTF-8",
            "\x9B"
            "31m\x9D\x80",
            "\\x9b31m\\x9d\\x80" },
        { "broken UTF-8: a lone lead byte, a cut sequence, an overlong form, a surrogate",
            "\xC3(\xE2\x82\xC0\xAF\xED\xA0\x80", "\\xc3(\\xe2\\x82\\xc0\\xaf\\xed\\xa0\\x80" },
        { "the replacement character itself is printable", "\xEF\xBF\xBD", "\xEF\xBF\xBD" },
        { "embeddings and overrides", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
            "\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}" },
        { "isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}" },
        { "marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u{200e}\\u{200f}\\u{61c}" },
        { "line and paragraph separators",
            "a\xE2\x80\xA8"
            "b\xE2\x80\xA9",
            "a\\u{2028}b\\u{2029}" },
        { "a reversed file name",
            "gpj.\xE2\x80\xAE"
            "exe",
            "gpj.\\u{202e}exe" },
        { "empty", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(neutralised(c.text), c.shown);
        // These texts are short, so the formatter, which cuts at the log bound, agrees with the
        // full form.
        EXPECT_EQ(fmt::format("[{}]", Neutralised { c.text }), "[" + c.shown + "]") << "the formatter says the same";
        // Broken input also comes out as valid UTF-8, because each broken byte is replaced by
        // ASCII text.
        EXPECT_TRUE(is_valid_utf8(neutralised(c.text)));
    }
}

// Zone text comes as Windows-1252 bytes turned into UTF-8: the code page's characters at 0x80-0x9F (the euro sign,
// quotes, dashes) are printable and kept, while the same bytes taken raw are not UTF-8 and shown as bytes.
TEST(Neutralise, WindowsCodePageTextKeepsItsPrintableCharacters)
{
    std::vector<uint8_t> bytes;
    for (unsigned byte = 0x80; byte <= 0x9F; ++byte)
        bytes.push_back(static_cast<uint8_t>(byte));
    // decode_windows_1252 turns the 32 bytes from 0x80 to 0x9F into UTF-8 characters, none of
    // which is escaped.
    auto const decoded = decode_windows_1252(bytes);
    EXPECT_EQ(neutralised(decoded), decoded) << "every byte of the range decodes to a printable character or '?'";
    // Bytes 0x80 and 0x85 decode to three-byte characters that pass unchanged, while 0x1B stays a
    // control and is escaped.
    EXPECT_EQ(
        neutralised(decode_windows_1252(std::array<uint8_t, 3> { 0x80, 0x1B, 0x85 })), "\xE2\x82\xAC\\x1b\xE2\x80\xA6");

    std::string const raw(bytes.begin(), bytes.end());
    std::string expected;
    for (unsigned byte = 0x80; byte <= 0x9F; ++byte)
        expected += fmt::format("\\x{:02x}", byte);
    // Taken raw, each byte in this range is a UTF-8 continuation byte with no lead, so each
    // becomes its own \x escape.
    EXPECT_EQ(neutralised(raw), expected);
}

// A log line shows at most MAX_LOGGED_TEXT_CHARACTERS of one outside text, escapes counted at their width, and
// then a mark no text can spell (its backslash would have been doubled) with the bytes left out.
TEST(Neutralise, ALoggedTextIsCutWithAMarkOnlyWhenItDoesNotFit)
{
    // The cases imply a bound of 64 characters: blanks are one byte each, so the padded case keeps
    // 64 and reports padded.size() - 64 bytes left.
    std::string const fits(MAX_LOGGED_TEXT_CHARACTERS, 'n');
    std::string const padded = std::string(200, ' ') + "[2024-01-01T00:00:00Z ERROR quellix::update] forged";
    std::string const escapes(40, '\x1B');
    std::string const wide = std::string(60, 'a') + "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";
    struct Cut {
        char const* why;
        std::string text;
        std::string shown;
    };
    Cut const cases[] = {
        { "a text of exactly the bound is whole", fits, fits },
        { "blanks padding a forged line", padded,
            std::string(MAX_LOGGED_TEXT_CHARACTERS, ' ') + "\\...(" + std::to_string(padded.size() - 64)
                + " more bytes)" },
        { "escapes count at their width", escapes,
            [] {
                // Each ESC shows as the four characters \x1b, so 16 of them fill the 64 and 40 -
                // 16 = 24 bytes are left out.
                std::string shown;
                for (int i = 0; i < 16; ++i)
                    shown += "\\x1b";
                return shown + "\\...(24 more bytes)";
            }() },
        { "a character beyond ASCII counts once and is never split", wide,
            std::string(60, 'a') + "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\\...(3 more bytes)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(neutralised_for_log(c.text), c.shown);
        EXPECT_EQ(fmt::format("{}", Neutralised { c.text }), c.shown);
        EXPECT_TRUE(is_valid_utf8(c.shown));
        EXPECT_EQ(neutralised(c.text).find("more bytes)"), std::string::npos) << "the unbounded form is never cut";
    }
    std::string const forged_mark = "name\\...(3 more bytes)";
    // The text's own backslash is doubled, so a real mark always starts with a single backslash
    // that no text can produce.
    EXPECT_EQ(neutralised_for_log(forged_mark), "name\\\\...(3 more bytes)") << "the text cannot forge the mark";
}

TEST(Neutralise, NamesExactlyTheControlsItEscapes)
{
    // The ranges are checked at every code point and the named ones at their ends, such as U+202A
    // and U+202E.
    for (char32_t code_point = 0; code_point < 0x20; ++code_point)
        EXPECT_TRUE(is_neutralised(code_point)) << static_cast<uint32_t>(code_point);
    for (char32_t code_point = 0x7F; code_point <= 0x9F; ++code_point)
        EXPECT_TRUE(is_neutralised(code_point)) << static_cast<uint32_t>(code_point);
    for (char32_t const code_point :
        { U'\x061C', U'\x200E', U'\x200F', U'\x202A', U'\x202E', U'\x2066', U'\x2069', U'\x2028', U'\x2029' })
        EXPECT_TRUE(is_neutralised(code_point)) << static_cast<uint32_t>(code_point);
    // Close neighbours stay unescaped: U+200B beside the marks, U+2030 after the separators, the
    // no-break space after C1, and the replacement character.
    for (char32_t const code_point :
        { U' ', U'~', U'\xA0', U'\xE9', U'\x20AC', U'\x200B', U'\x2030', U'\xFFFD', U'\x1F680' })
        EXPECT_FALSE(is_neutralised(code_point)) << static_cast<uint32_t>(code_point);
}

}
}
