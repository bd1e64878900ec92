// The pretty writer's layout and value texts.
#include "persistence/json_writer.h"

#include "base/hex.h"

#include <cmath>
#include <fmt/format.h>

namespace quellix::persistence::json {

// The reserve only spares the first reallocations; the text still grows past it as values are
// appended.
PrettyWriter::PrettyWriter(std::size_t initial_capacity) { m_text.reserve(initial_capacity); }

void PrettyWriter::begin_object()
{
    m_text += '{';
    // Members of this container are indented by two blanks per level, so a key at depth 1 starts
    // after a newline and two blanks.
    ++m_depth;
    // No value has been written at the new level yet, so the first key() or element() inside gets
    // no comma.
    m_has_member = false;
}

void PrettyWriter::begin_array()
{
    m_text += '[';
    ++m_depth;
    m_has_member = false;
}

void PrettyWriter::end_object() { close('}'); }

void PrettyWriter::end_array() { close(']'); }

void PrettyWriter::close(char bracket)
{
    // An unbalanced end call leaves the depth at zero instead of wrapping the unsigned count.
    if (m_depth > 0)
        --m_depth;
    // An empty container closes on its own line as "{}" or "[]". Otherwise the bracket goes on a
    // new line at the parent's indent: an object opened at depth 0 with one member ends "\n}".
    if (m_has_member) {
        m_text += '\n';
        m_text.append(2 * m_depth, ' ');
    }
    m_text += bracket;
    // The closed container is itself a member or element of the one around it.
    m_has_member = true;
}

void PrettyWriter::separator_and_indent()
{
    // A comma goes only after a value already written at this level, so each member or element
    // after the first is preceded by ",\n".
    m_text += m_has_member ? ",\n" : "\n";
    m_text.append(2 * m_depth, ' ');
}

void PrettyWriter::key(std::string_view name)
{
    separator_and_indent();
    append_json_string(m_text, name);
    m_text += ": ";
}

void PrettyWriter::element() { separator_and_indent(); }

void PrettyWriter::write_null()
{
    m_text += "null";
    m_has_member = true;
}

void PrettyWriter::write_bool(bool value)
{
    m_text += value ? "true" : "false";
    m_has_member = true;
}

void PrettyWriter::write_unsigned(uint64_t value)
{
    m_text += fmt::format_int(value).c_str();
    m_has_member = true;
}

void PrettyWriter::write_signed(int64_t value)
{
    m_text += fmt::format_int(value).c_str();
    m_has_member = true;
}

void PrettyWriter::write_f32(float value)
{
    append_f32(m_text, value);
    m_has_member = true;
}

void PrettyWriter::write_string(std::string_view text)
{
    append_json_string(m_text, text);
    m_has_member = true;
}

void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    for (char const c : text) {
        auto const byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case 0x08:
            out += "\\b";
            break;
        case 0x09:
            out += "\\t";
            break;
        case 0x0A:
            out += "\\n";
            break;
        case 0x0C:
            out += "\\f";
            break;
        case 0x0D:
            out += "\\r";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                base::append_hex_byte(out, byte);
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void append_f32(std::string& out, float value)
{
    // JSON has no NaN or infinity literals.
    if (std::isnan(value)) {
        out += "0.0";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-1e39" : "1e39";
        return;
    }
    // fmt gives the shortest text that reads back as the same float (not the digits of its double widening);
    // the longest such text is under 20 characters.
    char buffer[32];
    auto const end = fmt::format_to_n(buffer, sizeof buffer, "{}", value).out;
    std::string_view const text(buffer, static_cast<std::size_t>(end - buffer));
    out += text;
    // An integral float such as 1.0f formats as "1" and is given ".0" so it reads back as a number
    // with a fraction; "0.65" or an exponent form is left as it is.
    if (text.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

}
