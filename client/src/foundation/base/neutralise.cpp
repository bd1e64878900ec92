// The one rule for text from outside in logs. The input is hostile and of any length; the work is linear in it and
// the output at most four bytes per input byte (a control byte's "\x1b" is the widest), or the bound a caller gives.
#include "base/neutralise.h"

#include "base/hex.h"
#include "base/unicode.h"

#include <algorithm>

namespace quellix::base {

namespace {

// The replacement character as well-formed UTF-8, which the decoder also gives for a malformed sequence.
constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

void append_byte_escape(std::string& out, uint8_t byte)
{
    out += "\\x";
    append_hex_byte(out, byte);
}

void append_escape(std::string& out, char32_t code_point)
{
    if (code_point <= 0xFF) {
        append_byte_escape(out, static_cast<uint8_t>(code_point));
        return;
    }
    out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(code_point));
}

}

bool is_neutralised(char32_t code_point)
{
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) || code_point == 0x2028
        || code_point == 0x2029 || is_bidi_control(code_point);
}

void append_neutralised(std::string& out, std::string_view text)
{
    append_neutralised(out, text, std::string_view::npos);
}

void append_neutralised(std::string& out, std::string_view text, std::size_t max_characters)
{
    // Each character is written to `piece` first: its width (a kept character counts one, an escape its length)
    // decides whether it still fits before the cut.
    std::string piece;
    std::size_t used = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t const start = offset;
        char32_t const code_point = detail::next_code_point(text, offset);
        auto const character = text.substr(start, offset - start);
        piece.clear();
        std::size_t width = 0;
        if (code_point == 0xFFFD && character != REPLACEMENT_UTF8) {
            for (char const byte : character)
                append_byte_escape(piece, static_cast<uint8_t>(byte));
            width = piece.size();
        } else if (is_neutralised(code_point)) {
            append_escape(piece, code_point);
            width = piece.size();
        } else if (code_point == U'\\') {
            piece = "\\\\";
            width = piece.size();
        } else {
            piece = character;
            width = 1;
        }
        if (width > max_characters - used) {
            out += fmt::format("\\...({} more bytes)", text.size() - start);
            return;
        }
        out += piece;
        used += width;
    }
}

std::string neutralised_for_log(std::string_view text)
{
    std::string out;
    out.reserve(std::min(text.size(), MAX_LOGGED_TEXT_CHARACTERS));
    append_neutralised(out, text, MAX_LOGGED_TEXT_CHARACTERS);
    return out;
}

}
