// The transliteration table is sorted by code point so a lookup is a binary search; both conversions and
// the glyph count walk the text once and share one per-character rule.
#include "base/font_text.h"

#include "base/unicode.h"
#include "base/windows_1252.h"

#include <algorithm>
#include <array>

namespace quellix::base {

namespace {

// One inclusive range of code points that share a replacement; the table's ranges must stay sorted
// and disjoint for transliterate's binary search to find the right one.
struct Transliteration {
    char32_t first;
    char32_t last;
    std::string_view text;
};

constexpr std::string_view DOUBLE_QUOTE = "\"";
constexpr std::string_view APOSTROPHE = "'";
constexpr std::string_view DASH = "-";

// Ranges in ascending order, none overlapping.
constexpr std::array TRANSLITERATIONS = std::to_array<Transliteration>({
    { 0x00A0, 0x00A0, " " },
    { 0x00A1, 0x00A1, "!" },
    { 0x00A9, 0x00A9, "(c)" },
    { 0x00AB, 0x00AB, DOUBLE_QUOTE },
    { 0x00AD, 0x00AD, DASH },
    { 0x00AE, 0x00AE, "(r)" },
    { 0x00BB, 0x00BB, DOUBLE_QUOTE },
    { 0x00BF, 0x00BF, "?" },
    { 0x00C0, 0x00C5, "A" },
    { 0x00C6, 0x00C6, "AE" },
    { 0x00C7, 0x00C7, "C" },
    { 0x00C8, 0x00CB, "E" },
    { 0x00CC, 0x00CF, "I" },
    { 0x00D0, 0x00D0, "D" },
    { 0x00D1, 0x00D1, "N" },
    { 0x00D2, 0x00D6, "O" },
    { 0x00D7, 0x00D7, "x" },
    { 0x00D8, 0x00D8, "O" },
    { 0x00D9, 0x00DC, "U" },
    { 0x00DD, 0x00DD, "Y" },
    { 0x00DE, 0x00DE, "Th" },
    { 0x00DF, 0x00DF, "ss" },
    { 0x00E0, 0x00E5, "a" },
    { 0x00E6, 0x00E6, "ae" },
    { 0x00E7, 0x00E7, "c" },
    { 0x00E8, 0x00EB, "e" },
    { 0x00EC, 0x00EF, "i" },
    { 0x00F0, 0x00F0, "d" },
    { 0x00F1, 0x00F1, "n" },
    { 0x00F2, 0x00F6, "o" },
    { 0x00F7, 0x00F7, "/" },
    { 0x00F8, 0x00F8, "o" },
    { 0x00F9, 0x00FC, "u" },
    { 0x00FD, 0x00FD, "y" },
    { 0x00FE, 0x00FE, "th" },
    { 0x00FF, 0x00FF, "y" },
    { 0x0152, 0x0152, "OE" },
    { 0x0153, 0x0153, "oe" },
    { 0x0160, 0x0160, "S" },
    { 0x0161, 0x0161, "s" },
    { 0x0178, 0x0178, "Y" },
    { 0x017D, 0x017D, "Z" },
    { 0x017E, 0x017E, "z" },
    { 0x0192, 0x0192, "f" },
    { 0x02C6, 0x02C6, "^" },
    { 0x02DC, 0x02DC, "~" },
    { 0x2010, 0x2015, DASH },
    { 0x2018, 0x201A, APOSTROPHE },
    { 0x201C, 0x201E, DOUBLE_QUOTE },
    { 0x2022, 0x2022, "*" },
    { 0x2026, 0x2026, "..." },
    { 0x2032, 0x2032, APOSTROPHE },
    { 0x2033, 0x2033, DOUBLE_QUOTE },
    { 0x2039, 0x2039, "<" },
    { 0x203A, 0x203A, ">" },
    { 0x2122, 0x2122, "(tm)" },
    { 0x2212, 0x2212, DASH },
});

bool is_printable_ascii(char32_t code_point) { return code_point >= 0x20 && code_point <= 0x7E; }

bool is_control(char32_t code_point) { return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F); }

/// The characters that end a line for some reader, and the tab.
bool is_row_break(char32_t code_point)
{
    // U+0009 to U+000D are tab, line feed, vertical tab, form feed and carriage return; 0x85 is
    // NEL.
    return (code_point >= U'\t' && code_point <= U'\r') || code_point == 0x85 || code_point == 0x2028
        || code_point == 0x2029;
}

// What one character contributes to `to_cp1252`: printable ASCII and the font's letters as their one byte
// (kept in `byte_storage`), everything else as its transliteration, possibly empty.
std::string_view font_piece(char32_t code_point, char& byte_storage)
{
    // The byte stays empty for the C0 controls and DEL, which fall in neither branch, so they
    // reach transliterate, which has no entry for them.
    std::optional<uint8_t> byte;
    if (is_printable_ascii(code_point))
        byte = static_cast<uint8_t>(code_point);
    else if (code_point >= 0x80)
        byte = cp1252_byte(code_point);
    if (byte && is_font_glyph_byte(*byte)) {
        // The returned view points into the caller's byte_storage, so the caller must use it
        // before that variable goes; each caller declares it per character and appends at once.
        byte_storage = static_cast<char>(*byte);
        return { &byte_storage, 1 };
    }
    // For example, U+00E9 is byte 0xE9, a font letter, and passes; U+00D7 is byte 0xD7, which the
    // font lacks, so it becomes "x".
    return transliterate(code_point).value_or(std::string_view {});
}

}

bool is_font_glyph_byte(uint8_t byte)
{
    if (byte >= 0x20 && byte <= 0x7E)
        return true;
    switch (byte) {
    case 0x8A:
    case 0x8E:
    case 0x9A:
    case 0x9E:
    case 0x9F:
        return true;
    default:
        // This is 0xC0 to 0xFF without the multiplication and division signs; the rest of 0x80 to
        // 0xBF, beyond the five bytes above, has no glyph.
        return byte >= 0xC0 && byte != 0xD7 && byte != 0xF7;
    }
}

std::optional<std::string_view> transliterate(char32_t code_point)
{
    // lower_bound gives the first range whose last reaches the code point; U+00C3 lands on
    // 0xC0-0xC5 and gives "A", while U+00A2 lands on 0xA9, whose first lies above it, so it gives
    // none.
    auto const found = std::lower_bound(TRANSLITERATIONS.begin(), TRANSLITERATIONS.end(), code_point,
        [](Transliteration const& entry, char32_t value) { return entry.last < value; });
    if (found == TRANSLITERATIONS.end() || code_point < found->first)
        return std::nullopt;
    return found->text;
}

std::string to_cp1252(std::string_view text)
{
    std::string bytes;
    // Only a guess at the size: transliterations such as "(tm)" can make the result longer.
    bytes.reserve(text.size());
    for_each_code_point(text, [&](char32_t code_point) {
        char byte_storage = 0;
        bytes.append(font_piece(code_point, byte_storage));
    });
    return bytes;
}

std::size_t left_out_of_cp1252(std::string_view text)
{
    std::size_t count = 0;
    for_each_code_point(text, [&](char32_t code_point) {
        // Dropped controls are not counted; anything else that yields an empty piece has been left
        // out.
        bool const control = code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
        char byte_storage = 0;
        if (!control && font_piece(code_point, byte_storage).empty())
            ++count;
    });
    return count;
}

std::string to_printable_ascii(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for_each_code_point(text, [&](char32_t code_point) {
        // Font letters are not kept here, so U+00E9 goes to the table and becomes "e".
        if (is_printable_ascii(code_point))
            bytes.push_back(static_cast<char>(code_point));
        else
            bytes.append(transliterate(code_point).value_or(std::string_view {}));
    });
    return bytes;
}

std::size_t glyph_count(std::string_view text)
{
    // Printable ASCII is one glyph a byte, and most chat is nothing else.
    if (std::all_of(text.begin(), text.end(), [](char byte) { return byte >= 0x20 && byte <= 0x7E; }))
        return text.size();
    std::size_t count = 0;
    for_each_code_point(text, [&](char32_t code_point) {
        char byte_storage = 0;
        // Summing the piece sizes keeps this equal to the length of to_cp1252's output: U+2026
        // counts three cells.
        count += font_piece(code_point, byte_storage).size();
    });
    return count;
}

std::string one_row_text(std::string_view text)
{
    // Most text holds no control at all and is copied as it is.
    if (std::none_of(text.begin(), text.end(), [](char byte) {
            auto const value = static_cast<uint8_t>(byte);
            // Bytes below 0x20 and DEL are the ASCII controls; 0xC2 leads every UTF-8 encoding of
            // U+0080 to U+00BF, which includes the C1 controls and U+0085; 0xE2 leads U+2028 and
            // U+2029. Text without any of these holds nothing to change.
            return value < 0x20 || value == 0x7F || value == 0xC2 || value == 0xE2;
        }))
        return std::string(text);
    std::string row;
    row.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t const begin = offset;
        // The offset moves past the character, and begin to offset covers its original bytes, so a
        // kept character is copied exactly as it came, malformed bytes included.
        char32_t const code_point = detail::next_code_point(text, offset);
        // A carriage return with its line feed is taken as one break, so "a\r\nb" becomes "a b".
        if (code_point == U'\r' && offset < text.size() && text[offset] == '\n')
            ++offset;
        if (is_row_break(code_point))
            row += ' ';
        else if (!is_control(code_point))
            row.append(text.substr(begin, offset - begin));
    }
    return row;
}

}
