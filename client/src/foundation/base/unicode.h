// Unicode text helpers on ICU: white space by the White_Space property, simple case folding and cutting text
// at character boundaries. None of them depends on the process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::base {

/// True when the byte continues a UTF-8 character (its top bits 10) instead of starting one.
constexpr bool is_utf8_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }
constexpr bool is_utf8_continuation(char byte) { return is_utf8_continuation(static_cast<uint8_t>(byte)); }

/// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

/// Where UTF-8 text first goes wrong: the length of its valid prefix, and the length of the malformed
/// sequence that starts there (its maximal subpart, 1 to 3 bytes), or none when the text ends inside a
/// sequence that more bytes could have completed.
struct Utf8Error {
    std::size_t valid_up_to { 0 };
    std::optional<uint8_t> error_length {};
    bool operator==(Utf8Error const&) const = default;
};

/// The first fault of `text` as UTF-8, or none when it is well-formed.
std::optional<Utf8Error> find_utf8_error(std::string_view text);

/// `text` with each malformed sequence (its maximal subpart) replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

/// `text` without leading and trailing characters that have the Unicode White_Space property. A malformed
/// UTF-8 sequence counts as a character that is not white space.
std::string_view trim_white_space(std::string_view text);

/// True when the code point has the Unicode White_Space property.
bool is_white_space(char32_t code_point);

/// True when the code point has the Unicode Bidi_Control property: the invisible characters that reorder the text
/// around them as it is shown (embeddings and overrides U+202A-U+202E, isolates U+2066-U+2069, and the marks
/// U+200E, U+200F and U+061C).
bool is_bidi_control(char32_t code_point);

/// Simple (one-to-one) Unicode case folding of each character; malformed sequences are kept as they are.
std::string simple_case_fold(std::string_view text);

/// ASCII letters A to Z lowered; every other byte unchanged.
std::string ascii_lowercase(std::string_view text);

/// The longest prefix of `text` of at most `max_bytes` bytes that does not split a UTF-8 character.
std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes);

/// The prefix of `text` holding at most `max_characters` characters (code points).
std::string_view cut_to_characters(std::string_view text, std::size_t max_characters);

/// Appends the UTF-8 form of a code point (a surrogate or a value past U+10FFFF appends U+FFFD).
void append_utf8(std::string& text, char32_t code_point);

/// Calls `visit(code_point)` for each character of UTF-8 text; a malformed sequence is one U+FFFD.
template <typename Visitor>
void for_each_code_point(std::string_view text, Visitor&& visit);

namespace detail {
/// Decodes the character at `offset` and moves past it; a malformed sequence gives U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& offset);
}

template <typename Visitor>
void for_each_code_point(std::string_view text, Visitor&& visit)
{
    std::size_t offset = 0;
    while (offset < text.size())
        visit(detail::next_code_point(text, offset));
}

/// Number of characters (code points) in `text`; each malformed byte counts as one.
std::size_t character_count(std::string_view text);

}
