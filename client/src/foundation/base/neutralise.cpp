// The one rule for text from outside in logs. The input is hostile and of any length; the work is linear in it and
// the output at most four bytes per input byte (a control byte's "\x1b" is the widest).
#include "base/neutralise.h"

#include "base/unicode.h"

namespace quellix::base {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// The replacement character as well-formed UTF-8, which the decoder also gives for a malformed sequence.
constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

void append_byte_escape(std::string& out, uint8_t byte)
{
    out += "\\x";
    out += HEX_DIGITS[byte >> 4];
    out += HEX_DIGITS[byte & 0xF];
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
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t const start = offset;
        char32_t const code_point = detail::next_code_point(text, offset);
        auto const character = text.substr(start, offset - start);
        if (code_point == 0xFFFD && character != REPLACEMENT_UTF8) {
            for (char const byte : character)
                append_byte_escape(out, static_cast<uint8_t>(byte));
        } else if (is_neutralised(code_point)) {
            append_escape(out, code_point);
        } else {
            out += character;
        }
    }
}

std::string neutralised(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    append_neutralised(out, text);
    return out;
}

}
