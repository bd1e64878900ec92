// ICU-backed implementations of the Unicode helpers. Only ICU's locale-independent calls are used.
#include "base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quellix::base {

// ICU's UTF-8 macros expand to C casts and mixed-sign arithmetic; the warnings concern the macros, not us.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"

namespace {

// Decodes the character starting at `offset`; a malformed sequence gives a negative code point and
// advances by at least one byte, as ICU's U8_NEXT does.
UChar32 decode_at(std::string_view text, std::size_t& offset)
{
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    auto const length = static_cast<int32_t>(text.size());
    auto index = static_cast<int32_t>(offset);
    UChar32 code_point = 0;
    U8_NEXT(bytes, index, length, code_point);
    // U8_NEXT moved `index` past the character, or past the skipped bytes when malformed, and
    // writing it back advances the caller's cursor.
    offset = static_cast<std::size_t>(index);
    return code_point;
}

// The start of the character that ends at `end` (exclusive); a malformed byte is a character of its own.
std::size_t previous_boundary(std::string_view text, std::size_t end, UChar32& code_point)
{
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    auto index = static_cast<int32_t>(end);
    // Bounded below by 0, U8_PREV steps `index` back to the first byte of the character ending at
    // `end`.
    U8_PREV(bytes, 0, index, code_point);
    return static_cast<std::size_t>(index);
}

}

// Negative, above U+10FFFF or surrogate values become U+FFFD, so the unchecked append always
// encodes a valid scalar into the U8_MAX_LENGTH buffer.
void append_utf8(std::string& text, char32_t code_point)
{
    auto value = static_cast<UChar32>(code_point);
    if (value < 0 || value > 0x10FFFF || U_IS_SURROGATE(value))
        value = 0xFFFD;
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, value);
    text.append(reinterpret_cast<char const*>(buffer), static_cast<std::size_t>(length));
}

char32_t detail::next_code_point(std::string_view text, std::size_t& offset)
{
    UChar32 const code_point = decode_at(text, offset);
    // A malformed sequence is read as one U+FFFD, and `offset` has still moved past it.
    return code_point < 0 ? char32_t { 0xFFFD } : static_cast<char32_t>(code_point);
}

#pragma GCC diagnostic pop

// This stops at the first malformed sequence, and empty text counts as valid.
bool is_valid_utf8(std::string_view text)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (decode_at(text, offset) < 0)
            return false;
    }
    return true;
}

std::optional<Utf8Error> find_utf8_error(std::string_view text)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t const start = offset;
        if (decode_at(text, offset) >= 0)
            continue;
        // The decoder skipped the maximal subpart. When that subpart runs to the end and is shorter than its
        // lead byte promises, the text was cut inside a character rather than holding a wrong byte.
        auto const lead = static_cast<uint8_t>(text[start]);
        // Continuation bytes, C0, C1 and F5 and above promise 0, so a malformed sequence that
        // starts with one of them is never reported as cut. For "a\xE2\x82" the lead promises 3
        // and two bytes run to the end, so the error at 1 carries no length. For "a\xE2\x82A" the
        // skip stops before the end, so it reports length 2.
        std::size_t const promised = lead >= 0xC2 && lead <= 0xDF ? 2
            : lead >= 0xE0 && lead <= 0xEF                        ? 3
            : lead >= 0xF0 && lead <= 0xF4                        ? 4
                                                                  : 0;
        std::size_t const skipped = offset - start;
        if (offset == text.size() && skipped < promised)
            return Utf8Error { start, std::nullopt };
        return Utf8Error { start, static_cast<uint8_t>(skipped) };
    }
    return std::nullopt;
}

// Valid text is copied unchanged. Otherwise the text is rebuilt from decoded code points, and the
// reserve leaves a little room because a U+FFFD takes three bytes.
std::string to_valid_utf8(std::string_view text)
{
    if (is_valid_utf8(text))
        return std::string(text);
    std::string valid;
    valid.reserve(text.size() + 8);
    for_each_code_point(text, [&](char32_t code_point) { append_utf8(valid, code_point); });
    return valid;
}

bool is_white_space(char32_t code_point)
{
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE) != 0;
}

bool is_bidi_control(char32_t code_point)
{
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_BIDI_CONTROL) != 0;
}

std::string_view trim_white_space(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        auto const code_point = decode_at(text, next);
        if (code_point < 0 || !is_white_space(static_cast<char32_t>(code_point)))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        UChar32 code_point = 0;
        auto const start = previous_boundary(text, end, code_point);
        if (code_point < 0 || !is_white_space(static_cast<char32_t>(code_point)))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Malformed bytes are copied through unchanged rather than replaced. Each code point gets ICU's
// one-to-one fold, so the byte length can change.
std::string simple_case_fold(std::string_view text)
{
    std::string folded;
    folded.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        auto const start = offset;
        auto const code_point = decode_at(text, offset);
        if (code_point < 0) {
            folded.append(text.substr(start, offset - start));
            continue;
        }
        append_utf8(folded, static_cast<char32_t>(u_foldCase(code_point, U_FOLD_CASE_DEFAULT)));
    }
    return folded;
}

// Only ASCII A–Z change. The bytes of multi-byte characters are all 0x80 or above, so they are
// untouched.
std::string ascii_lowercase(std::string_view text)
{
    std::string lowered { text };
    for (auto& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

// `end` is the last character boundary at or below `max_bytes`, so no character is split. For
// "añb" with 2, "a" ends at 1 and "ñ" at 3, which is over 2, so the cut gives "a".
std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    std::size_t end = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        decode_at(text, offset);
        if (offset > max_bytes)
            break;
        end = offset;
    }
    return text.substr(0, end);
}

// A malformed subpart counts as one character here, as it does in character_count.
std::string_view cut_to_characters(std::string_view text, std::size_t max_characters)
{
    std::size_t offset = 0;
    for (std::size_t count = 0; count < max_characters && offset < text.size(); ++count)
        decode_at(text, offset);
    return text.substr(0, offset);
}

// Malformed subparts count as one character each, and empty text gives 0.
std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        decode_at(text, offset);
        ++count;
    }
    return count;
}

}
