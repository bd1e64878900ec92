// The JSON reader of the persisted records. The library's event parser tokenizes the text into a list of
// tokens, each stamped with its line and column; typed readers then walk that list in document order, so the
// first fault in the text, of syntax or of content, is the one reported, with its position.
#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quellix::persistence::json {

/// Objects and arrays may nest this deep, the top-level value counting as the first level.
inline constexpr unsigned MAX_NESTING = 127;

enum class ReadErrorKind {
    /// Malformed JSON: a missing colon, comma or bracket, a trailing comma, a bad literal, end of text.
    Syntax,
    /// Something other than white space after the top-level value.
    TrailingCharacters,
    /// A 128th level of nesting.
    RecursionLimit,
    /// A value of the wrong JSON kind, such as 8.0 for an integer or a number for a text.
    WrongType,
    /// An integer outside its field's range.
    OutOfRange,
    /// A text that names no variant of an enumeration.
    UnknownVariant,
    /// A record member given twice.
    DuplicateField,
    /// A required record member left out.
    MissingField,
    /// A record read from an array with too few or too many values.
    InvalidLength,
};

/// A reading fault: what is wrong and the line and column (from 1, in characters) where it was found.
struct ReadError {
    ReadErrorKind kind;
    std::string message;
    uint32_t line { 0 };
    uint32_t column { 0 };
};

/// "{message} at line {line} column {column}".
std::string to_string(ReadError const& error);

template <typename T>
using ReadResult = base::Result<T, ReadError>;

enum class TokenKind : uint8_t {
    Null,
    Bool,
    Unsigned,
    Signed,
    Float,
    String,
    Key,
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
    /// The text ended after a complete value: the last token.
    End,
    /// The text is faulty here; the message is the fault's. The last token.
    Fault,
};

/// One token and where it was found (the position of its last character).
struct Token {
    TokenKind kind { TokenKind::End };
    bool boolean { false };
    /// For Fault, the ReadErrorKind.
    uint8_t fault_kind { 0 };
    uint32_t line { 0 };
    uint32_t column { 0 };
    /// Index into the reader's texts: the value of String and Key, the literal of Float, the message of Fault.
    uint32_t text_index { 0 };
    /// The value of Unsigned; of Signed and Float as the bits of an int64_t and a double.
    uint64_t number { 0 };
};

/// The tokens of one document and a cursor over them.
class Reader {
public:
    /// Tokenizes the whole text. Never fails: a fault ends the token list with a Fault token.
    static Reader from_text(std::string_view text);

    /// The next token, without taking it.
    Token const& peek() const { return m_tokens[m_cursor]; }
    /// Takes the next token; a Fault becomes its error. The End and Fault tokens are never passed.
    ReadResult<Token> take();

    std::string_view text_of(Token const& token) const { return m_texts[token.text_index]; }
    int64_t signed_of(Token const& token) const;
    double float_of(Token const& token) const;

    /// The error of a fault token.
    ReadError fault_error(Token const& token) const;

    /// An error of this kind at the token's position.
    static ReadError error_at(Token const& token, ReadErrorKind kind, std::string message);

    /// How a value token reads in an error text: "integer `8`", "string \"abc\"", "floating point `8.0`".
    std::string describe(Token const& token) const;

    /// The "invalid type: {token}, expected {expected}" error.
    ReadError wrong_type(Token const& token, std::string_view expected) const;

private:
    friend class TokenListBuilder;

    std::vector<Token> m_tokens;
    std::vector<std::string> m_texts;
    std::size_t m_cursor { 0 };
};

/// Reads past one whole value, whatever it holds.
ReadResult<void> skip_value(Reader& reader);

/// Succeeds when nothing but white space follows the value read last ("trailing characters" otherwise).
ReadResult<void> expect_end(Reader& reader);

/// Succeeds, taking nothing, when the next value is an object: for a record that only an object may give, where
/// read_record would also take an array of its values. Else the "invalid type" error naming `record_name`.
ReadResult<void> expect_object(Reader const& reader, std::string_view record_name);

ReadResult<bool> read_bool(Reader& reader);

/// An integer from 0 to `max`, refusing numbers with a fraction or exponent. `type_name` ("u8") goes into the
/// error texts.
ReadResult<uint64_t> read_unsigned(Reader& reader, uint64_t max, std::string_view type_name);

template <typename T>
ReadResult<T> read_unsigned_as(Reader& reader, std::string_view type_name)
{
    auto const value = TRY(read_unsigned(reader, static_cast<uint64_t>(static_cast<T>(~T {})), type_name));
    return static_cast<T>(value);
}

ReadResult<int32_t> read_i32(Reader& reader);

/// Any JSON number, rounded to the nearest 32-bit float; magnitudes beyond the 32-bit range become infinities.
ReadResult<float> read_f32(Reader& reader);

ReadResult<std::string> read_string(Reader& reader);

/// The index of the variant named exactly `name`, none for a name the enumeration does not have.
using VariantLookup = std::optional<std::size_t> (*)(std::string_view name);

/// An enumeration value, given as a string holding a variant name or as an object with one member named
/// after the variant whose value is null. Gives the variant's index in `names`, found by the enumeration's own
/// `lookup` where it has one, else by matching `names`; an unknown name's error lists `names`.
ReadResult<std::size_t> read_variant(Reader& reader, std::span<std::string_view const> names,
    std::string_view enumeration_name, VariantLookup lookup = nullptr);

/// A JSON array, each element read by `read_element(reader)` returning a ReadResult<T>.
template <typename ReadElement>
auto read_list(Reader& reader, ReadElement&& read_element)
    -> ReadResult<std::vector<typename std::invoke_result_t<ReadElement&, Reader&>::value_type>>
{
    using Element = typename std::invoke_result_t<ReadElement&, Reader&>::value_type;
    auto const open = TRY(reader.take());
    if (open.kind != TokenKind::BeginArray)
        return base::Unexpected(reader.wrong_type(open, "a sequence"));
    std::vector<Element> elements;
    while (true) {
        if (reader.peek().kind == TokenKind::EndArray) {
            (void)TRY(reader.take());
            return elements;
        }
        elements.push_back(TRY(read_element(reader)));
    }
}

/// null as absent, anything else read by `read_value`.
template <typename ReadValue>
auto read_optional(Reader& reader, ReadValue&& read_value)
    -> ReadResult<std::optional<typename std::invoke_result_t<ReadValue&, Reader&>::value_type>>
{
    if (reader.peek().kind == TokenKind::Null) {
        (void)TRY(reader.take());
        return std::nullopt;
    }
    return TRY(read_value(reader));
}

/// A second name that stands for a field.
struct FieldAlias {
    std::string_view name;
    std::size_t field;
};

/// The member names of a record, in declaration order, and which members must be present.
struct RecordShape {
    /// The record's name in error texts: "struct Keybind".
    std::string_view name;
    std::span<std::string_view const> keys;
    std::span<FieldAlias const> aliases {};
    /// Bit i set: field i has no default and must be given.
    uint64_t required { 0 };
};

namespace detail {

/// The field a member key stands for, or none for a key the record does not know.
std::optional<std::size_t> field_for_key(RecordShape const& shape, std::string_view key);
/// The InvalidLength error of an array of `count` values.
ReadError invalid_length(Token const& at, RecordShape const& shape, std::size_t count);

}

/// A record, given as an object with members in any order (unknown members skipped, a member given twice an
/// error) or as an array of its field values in declaration order. `read_field(field, reader)` reads one
/// field's value and returns ReadResult<void>; fields left out keep whatever the caller set before.
template <typename ReadField>
ReadResult<void> read_record(Reader& reader, RecordShape const& shape, ReadField&& read_field)
{
    auto const open = TRY(reader.take());
    uint64_t seen = 0;
    if (open.kind == TokenKind::BeginObject) {
        while (true) {
            auto const token = TRY(reader.take());
            if (token.kind == TokenKind::EndObject) {
                auto const missing = shape.required & ~seen;
                for (std::size_t field = 0; field < shape.keys.size(); ++field) {
                    if ((missing >> field) & 1u) {
                        return base::Unexpected(Reader::error_at(token, ReadErrorKind::MissingField,
                            "missing field `" + std::string(shape.keys[field]) + "`"));
                    }
                }
                return {};
            }
            auto const field = detail::field_for_key(shape, reader.text_of(token));
            if (!field) {
                TRY(skip_value(reader));
                continue;
            }
            if ((seen >> *field) & 1u) {
                return base::Unexpected(Reader::error_at(
                    token, ReadErrorKind::DuplicateField, "duplicate field `" + std::string(shape.keys[*field]) + "`"));
            }
            seen |= uint64_t { 1 } << *field;
            TRY(read_field(*field, reader));
        }
    }
    if (open.kind == TokenKind::BeginArray) {
        std::size_t count = 0;
        while (reader.peek().kind != TokenKind::EndArray) {
            if (count >= shape.keys.size())
                break;
            TRY(read_field(count, reader));
            seen |= uint64_t { 1 } << count;
            ++count;
        }
        // Values beyond the last field: count them all for the error text.
        bool const too_many = reader.peek().kind != TokenKind::EndArray;
        while (reader.peek().kind != TokenKind::EndArray) {
            TRY(skip_value(reader));
            ++count;
        }
        auto const close = TRY(reader.take());
        if (too_many || (shape.required & ~seen) != 0)
            return base::Unexpected(detail::invalid_length(close, shape, count));
        return {};
    }
    return base::Unexpected(reader.wrong_type(open, shape.name));
}

}
