// The pretty JSON writer of the persisted records: two-blank indent, one member or element per line, floats in
// their shortest 32-bit form, strings escaped only where JSON requires it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quellix::persistence::json {

/// Writes one JSON value into a growing text. The caller opens and closes objects and arrays and, inside them,
/// announces each member with key() or each element with element() before writing its value.
class PrettyWriter {
public:
    explicit PrettyWriter(std::size_t initial_capacity = 128);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();

    /// Starts an object member: the separator, the indent and `"key": `.
    void key(std::string_view name);
    /// Starts an array element: the separator and the indent.
    void element();

    void write_null();
    void write_bool(bool value);
    void write_unsigned(uint64_t value);
    void write_signed(int64_t value);
    /// The fewest digits that read back as the same 32-bit value, always with a decimal point or an exponent
    /// (1.0, 0.65, -0.0). Infinities, which only a hand-edited number beyond the 32-bit range can give, are
    /// written as 1e39 and -1e39, which read back as the same infinities; NaN, which no file can give, as 0.0.
    void write_f32(float value);
    /// A JSON string; non-ASCII text stays raw UTF-8.
    void write_string(std::string_view text);

    std::string take() { return std::move(m_text); }

private:
    void separator_and_indent();
    void close(char bracket);

    std::string m_text;
    std::size_t m_depth { 0 };
    bool m_has_member { false };
};

/// Appends `text` as a JSON string literal with the writer's escaping.
void append_json_string(std::string& out, std::string_view text);

/// Appends the writer's text of a 32-bit float.
void append_f32(std::string& out, float value);

}
