// Tokenizing through the library's event parser, with an input iterator that counts lines and columns (the
// events themselves carry no position), and the typed readers over the tokens.
#include "persistence/json_reader.h"

#include "base/unicode.h"
#include "persistence/json_writer.h"

#include <bit>
#include <cmath>
#include <fmt/format.h>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

namespace quellix::persistence::json {

namespace {

// Line numbers start at 1 and columns at 0, so the first character taken moves the column to 1 and
// positions read as counted from 1.
struct TextPosition {
    uint32_t line { 1 };
    uint32_t column { 0 };
};

/// Follows the characters the tokenizer has taken from the text.
struct PositionCounter {
    /// Of the last character taken, and of the one before it.
    TextPosition current;
    // Kept because a number's event arrives only after the tokenizer has taken the character that
    // ends it, so the number's own last character is the previous one.
    TextPosition previous;
    // The line advances only when the character after a line feed is taken, so the line feed keeps
    // the position at the end of its own line; for "a\nb" the positions are 1:1, 1:2 and then 2:1.
    bool line_ended { false };
    /// The tokenizer asked for a character past the end of the text.
    bool reached_end { false };

    // Saves the old position before changing anything, so `previous` is always exactly one
    // character behind `current`.
    void took(char c)
    {
        previous = current;
        if (line_ended) {
            ++current.line;
            current.column = 0;
            line_ended = false;
        }
        // A line feed belongs to the end of its line; UTF-8 continuation bytes belong to their character.
        if (!base::is_utf8_continuation(c))
            ++current.column;
        // Only marks the break; the new line starts on the next call.
        if (c == '\n')
            line_ended = true;
    }
};

/// A character iterator that reports every step to a counter, so the tokenizer's progress is known in the
/// middle of its events.
class CountingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = char const*;
    using reference = char const&;

    // A default iterator has no counter, which is why equality checks for one before touching it.
    CountingIterator() = default;
    CountingIterator(char const* at, PositionCounter* counter)
        : m_at(at)
        , m_counter(counter)
    {
    }

    reference operator*() const { return *m_at; }
    // Reports the character being stepped over before moving, so after each step the counter's
    // `current` is the last character the tokenizer has consumed.
    CountingIterator& operator++()
    {
        m_counter->took(*m_at);
        ++m_at;
        return *this;
    }
    // Returns the position before the step; the step itself is still reported through the prefix
    // form.
    CountingIterator operator++(int)
    {
        auto copy = *this;
        ++*this;
        return copy;
    }
    // The tokenizer compares with the end before each character it takes; equality means it wants one past
    // the end.
    friend bool operator==(CountingIterator const& a, CountingIterator const& b)
    {
        // Only the left operand's counter is marked, and only when both point at the same byte;
        // the flag stays set from then on.
        bool const equal = a.m_at == b.m_at;
        if (equal && a.m_counter)
            a.m_counter->reached_end = true;
        return equal;
    }

private:
    char const* m_at { nullptr };
    PositionCounter* m_counter { nullptr };
};

/// The library's message without its "[json.exception...] parse error at line 1, column 2: " prefix; the
/// position is added again from the counter.
std::string library_fault_text(std::string_view what)
{
    // Strips up to the first "] " only when the text starts with the library's tag; otherwise the
    // text is left as it is.
    if (auto const bracket = what.find("] "); what.starts_with("[json.exception") && bracket != what.npos)
        what.remove_prefix(bracket + 2);
    // The first ": " after "parse error" ends the library's position part, so the rest is just the
    // description.
    if (what.starts_with("parse error")) {
        if (auto const colon = what.find(": "); colon != what.npos)
            what.remove_prefix(colon + 2);
    }
    return std::string(what);
}

}

/// Receives the parser's events and appends one token per event.
class TokenListBuilder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    // Holds references, so the reader and the counter must outlive the builder; the counter is the
    // same one the iterators update during parsing.
    TokenListBuilder(Reader& reader, PositionCounter const& counter)
        : m_reader(reader)
        , m_counter(counter)
    {
    }

    // Each event handler returns true to let the parser go on; false stops it, and then the parse
    // as a whole reports failure.
    bool null() { return scalar(TokenKind::Null); }
    bool boolean(bool value)
    {
        push(TokenKind::Bool).boolean = value;
        return value_done();
    }
    bool number_integer(number_integer_t value)
    {
        // The signed value is stored as its bit pattern in the shared 64-bit field, and signed_of
        // reverses the cast.
        push(TokenKind::Signed, number_position()).number = std::bit_cast<uint64_t>(int64_t { value });
        return value_done();
    }
    bool number_unsigned(number_unsigned_t value)
    {
        push(TokenKind::Unsigned, number_position()).number = value;
        return value_done();
    }
    bool number_float(number_float_t value, string_t const& literal)
    {
        // The literal is kept so that error texts can show the number exactly as it was written,
        // not as the double it became.
        auto& token = push(TokenKind::Float, number_position());
        token.number = std::bit_cast<uint64_t>(double { value });
        token.text_index = add_text(literal);
        return value_done();
    }
    bool string(string_t& value)
    {
        push(TokenKind::String).text_index = add_text(std::move(value));
        return value_done();
    }
    // The JSON input format should never produce this event, but it still ends the list with a
    // fault, like any other refusal.
    bool binary(binary_t&) { return fault(ReadErrorKind::Syntax, "binary values are not JSON"); }
    bool start_object(std::size_t) { return open(TokenKind::BeginObject); }
    // A key is not a value, so it neither calls value_done nor can complete the document.
    bool key(string_t& name)
    {
        push(TokenKind::Key).text_index = add_text(std::move(name));
        return true;
    }
    bool end_object() { return close(TokenKind::EndObject); }
    bool start_array(std::size_t) { return open(TokenKind::BeginArray); }
    bool end_array() { return close(TokenKind::EndArray); }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const& error)
    {
        // Once a complete top-level value has been seen, any later parse error must come from text
        // after it; for "1 2" the value 1 completes at depth 0 and the error at '2' becomes a
        // trailing-characters fault.
        if (m_complete)
            return fault(ReadErrorKind::TrailingCharacters, "trailing characters");
        return fault(ReadErrorKind::Syntax, library_fault_text(error.what()));
    }

    // Only the first fault is recorded, so the list always ends at the earliest fault; a later
    // call, such as the fallback in from_text after a handler has refused, adds nothing. It always
    // returns false so that the parser stops.
    bool fault(ReadErrorKind kind, std::string message)
    {
        if (!m_faulted) {
            auto& token = push(TokenKind::Fault);
            token.fault_kind = static_cast<uint8_t>(kind);
            token.text_index = add_text(std::move(message));
            m_faulted = true;
        }
        return false;
    }

    // After a fault, the Fault token is already the last token and no End may follow it.
    void finish()
    {
        if (!m_faulted)
            push(TokenKind::End);
    }

private:
    // Tokens go straight into the reader's list. The returned reference is only valid until the
    // next token is pushed, so callers fill it in at once.
    Token& push(TokenKind kind, TextPosition position)
    {
        auto& token = m_reader.m_tokens.emplace_back();
        token.kind = kind;
        token.line = position.line;
        token.column = position.column;
        return token;
    }
    // The position of the last character taken: the closing quote of a string, the final letter of
    // a literal, the bracket itself for a container.
    Token& push(TokenKind kind) { return push(kind, m_counter.current); }

    // The tokenizer reads one character past a number to see where it ends, unless the text ends first.
    TextPosition number_position() const { return m_counter.reached_end ? m_counter.current : m_counter.previous; }

    uint32_t add_text(std::string text)
    {
        m_reader.m_texts.push_back(std::move(text));
        // The texts are indexed in the order they are added, so each token's index stays valid
        // however many texts follow.
        return static_cast<uint32_t>(m_reader.m_texts.size() - 1);
    }

    bool scalar(TokenKind kind)
    {
        push(kind);
        return value_done();
    }
    // The top-level container brings the depth to 1, so with MAX_NESTING at 127 the 128th nested
    // opening is refused before any token for it is pushed.
    bool open(TokenKind kind)
    {
        // Checked as each level opens, so neither the token list nor the typed readers' recursion can grow
        // past the limit whatever the text holds.
        if (++m_depth > MAX_NESTING)
            return fault(ReadErrorKind::RecursionLimit, "recursion limit exceeded");
        push(kind);
        return true;
    }
    // The depth drops after the closing token is pushed, so a closing that returns to depth 0
    // marks the whole document complete.
    bool close(TokenKind kind)
    {
        push(kind);
        --m_depth;
        return value_done();
    }
    // A scalar at depth 0 is itself the whole document, as in a text holding only "true".
    bool value_done()
    {
        if (m_depth == 0)
            m_complete = true;
        return true;
    }

    Reader& m_reader;
    PositionCounter const& m_counter;
    unsigned m_depth { 0 };
    bool m_complete { false };
    bool m_faulted { false };
};

std::string to_string(ReadError const& error)
{
    return fmt::format("{} at line {} column {}", error.message, error.line, error.column);
}

Reader Reader::from_text(std::string_view text)
{
    // The text is the file's or a service's bytes: anything at all. The parser keeps no recursion of its own,
    // nesting is refused past MAX_NESTING, and the token list grows at most by one token per few bytes.
    Reader reader;
    PositionCounter counter;
    TokenListBuilder builder(reader, counter);
    // The three bytes are the UTF-8 byte-order mark.
    if (text.starts_with("\xEF\xBB\xBF")) {
        // The library would skip a byte-order mark; the files never hold one and a text that does is refused.
        counter.took('\xEF');
        builder.fault(ReadErrorKind::Syntax, "expected value, found a byte-order mark");
        return reader;
    }
    CountingIterator const first(text.data(), &counter);
    CountingIterator const last(text.data() + text.size(), &counter);
    // The final argument makes the parse strict, so the text has to end after the top-level value;
    // anything else reaches parse_error.
    bool const parsed = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
    // A failed parse normally already has its fault token from a handler; the fallback message is
    // only used if no handler left one.
    if (parsed)
        builder.finish();
    else
        builder.fault(ReadErrorKind::Syntax, "unexpected end of parsing");
    return reader;
}

// The list always ends in End or Fault, both of which leave the cursor where it is, so repeated
// calls at the end keep returning the same result and never index past the list.
ReadResult<Token> Reader::take()
{
    auto const& token = m_tokens[m_cursor];
    if (token.kind == TokenKind::Fault)
        return base::Unexpected(fault_error(token));
    if (token.kind != TokenKind::End)
        ++m_cursor;
    return token;
}

// Reverses the bit cast made when the Signed token was built.
int64_t Reader::signed_of(Token const& token) const { return std::bit_cast<int64_t>(token.number); }

double Reader::float_of(Token const& token) const { return std::bit_cast<double>(token.number); }

ReadError Reader::fault_error(Token const& token) const
{
    // The fault's kind travels as a byte in the token, and its message is one of the reader's
    // texts.
    return error_at(token, static_cast<ReadErrorKind>(token.fault_kind), std::string(text_of(token)));
}

ReadError Reader::error_at(Token const& token, ReadErrorKind kind, std::string message)
{
    return { kind, std::move(message), token.line, token.column };
}

std::string Reader::describe(Token const& token) const
{
    // Only value tokens have a description of their own; every other kind falls through to "end of
    // value".
    switch (token.kind) {
    case TokenKind::Null:
        return "null";
    case TokenKind::Bool:
        return fmt::format("boolean `{}`", token.boolean);
    case TokenKind::Unsigned:
        return fmt::format("integer `{}`", token.number);
    case TokenKind::Signed:
        return fmt::format("integer `{}`", signed_of(token));
    case TokenKind::Float:
        return fmt::format("floating point `{}`", text_of(token));
    case TokenKind::String:
    case TokenKind::Key: {
        // Quoted with the writer's escaping so that control characters from the file stay out of the log.
        constexpr std::size_t SHOWN_BYTES = 64;
        auto const text = text_of(token);
        std::string shown;
        // Only the first 64 bytes are shown; a 100-byte string appears as the first 64, quoted,
        // followed by "...".
        append_json_string(shown, text.size() > SHOWN_BYTES ? text.substr(0, SHOWN_BYTES) : text);
        if (text.size() > SHOWN_BYTES)
            shown += "...";
        return "string " + shown;
    }
    case TokenKind::BeginObject:
        return "map";
    case TokenKind::BeginArray:
        return "sequence";
    case TokenKind::EndObject:
    case TokenKind::EndArray:
    case TokenKind::End:
    case TokenKind::Fault:
        break;
    }
    // For example, reading a boolean where the next token closes an array gives "invalid type: end
    // of value, expected a boolean".
    return "end of value";
}

ReadError Reader::wrong_type(Token const& token, std::string_view expected) const
{
    return error_at(
        token, ReadErrorKind::WrongType, fmt::format("invalid type: {}, expected {}", describe(token), expected));
}

ReadResult<void> skip_value(Reader& reader)
{
    // The depth counts open containers; a scalar leaves it at 0 and ends the loop after a single
    // token. For {"a":[1]} it goes 1, 1, 2, 2, 1, 0.
    std::size_t depth = 0;
    do {
        // Keys and scalars inside the value are taken without changing the depth.
        auto const token = TRY(reader.take());
        if (token.kind == TokenKind::BeginObject || token.kind == TokenKind::BeginArray)
            ++depth;
        else if (token.kind == TokenKind::EndObject || token.kind == TokenKind::EndArray)
            --depth;
    } while (depth > 0);
    return {};
}

ReadResult<void> expect_end(Reader& reader)
{
    // Succeeds only if the next token is End; since take leaves End in place, the call can be
    // repeated.
    auto const token = TRY(reader.take());
    if (token.kind != TokenKind::End)
        return base::Unexpected(Reader::error_at(token, ReadErrorKind::TrailingCharacters, "trailing characters"));
    return {};
}

ReadResult<void> expect_object(Reader const& reader, std::string_view record_name)
{
    // Peeks without taking, so the record reader that follows still sees the opening brace.
    auto const& next = reader.peek();
    // A fault at this point is reported as itself, not as a wrong type.
    if (next.kind == TokenKind::Fault)
        return base::Unexpected(reader.fault_error(next));
    if (next.kind != TokenKind::BeginObject)
        return base::Unexpected(reader.wrong_type(next, record_name));
    return {};
}

ReadResult<bool> read_bool(Reader& reader)
{
    // Any other token, a fault aside, is a wrong type.
    auto const token = TRY(reader.take());
    if (token.kind != TokenKind::Bool)
        return base::Unexpected(reader.wrong_type(token, "a boolean"));
    return token.boolean;
}

namespace {

/// True for a number literal without fraction or exponent: an integer too large for the event parser's
/// integer types, which it hands over as a float.
bool is_integer_literal(std::string_view literal) { return literal.find_first_of(".eE") == literal.npos; }

// The literal is passed in as text, so integers too large for 64 bits show up exactly as they were
// written.
ReadError out_of_range(Token const& token, std::string_view literal, std::string_view type_name)
{
    return Reader::error_at(
        token, ReadErrorKind::OutOfRange, fmt::format("invalid value: integer `{}`, expected {}", literal, type_name));
}

}

ReadResult<uint64_t> read_unsigned(Reader& reader, uint64_t max, std::string_view type_name)
{
    auto const token = TRY(reader.take());
    switch (token.kind) {
    case TokenKind::Unsigned:
        // For a u8 field with max 255, the value 256 is out of range, not a wrong type.
        if (token.number > max)
            return base::Unexpected(out_of_range(token, fmt::format_int(token.number).str(), type_name));
        return token.number;
    case TokenKind::Signed:
        // "-0" is the only non-negative value the parser reports as signed.
        if (reader.signed_of(token) != 0)
            return base::Unexpected(out_of_range(token, fmt::format_int(reader.signed_of(token)).str(), type_name));
        return uint64_t { 0 };
    case TokenKind::Float:
        // 18446744073709551616 reaches here as a float with an integer literal and is reported out
        // of range, while 1.0 or 1e3 falls through to the wrong-type error.
        if (is_integer_literal(reader.text_of(token)))
            return base::Unexpected(out_of_range(token, reader.text_of(token), type_name));
        break;
    default:
        break;
    }
    return base::Unexpected(reader.wrong_type(token, type_name));
}

ReadResult<int32_t> read_i32(Reader& reader)
{
    constexpr std::string_view TYPE_NAME = "i32";
    auto const token = TRY(reader.take());
    switch (token.kind) {
    case TokenKind::Unsigned:
        // 2147483648 comes as Unsigned and fails here.
        if (token.number > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            return base::Unexpected(out_of_range(token, fmt::format_int(token.number).str(), TYPE_NAME));
        return static_cast<int32_t>(token.number);
    case TokenKind::Signed: {
        auto const value = reader.signed_of(token);
        // -2147483649 fails here.
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
            return base::Unexpected(out_of_range(token, fmt::format_int(value).str(), TYPE_NAME));
        return static_cast<int32_t>(value);
    }
    case TokenKind::Float:
        if (is_integer_literal(reader.text_of(token)))
            return base::Unexpected(out_of_range(token, reader.text_of(token), TYPE_NAME));
        break;
    default:
        break;
    }
    return base::Unexpected(reader.wrong_type(token, TYPE_NAME));
}

namespace {

/// Rounds to the nearest float; beyond the largest float by half a step or more gives an infinity, as the
/// IEEE conversion does, without converting an out-of-range value (which C++ leaves undefined).
float narrow_to_f32(double value)
{
    // Widened to double so that it can be compared against the argument without another
    // conversion.
    constexpr double LARGEST = std::numeric_limits<float>::max();
    // Lies half a unit in the last place above the largest float, midway between the largest float
    // and 2 to the 128th; values from here upward become an infinity.
    constexpr double HALFWAY_TO_INFINITY = 0x1.ffffffp127;
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN();
    if (value >= HALFWAY_TO_INFINITY)
        return std::numeric_limits<float>::infinity();
    if (value <= -HALFWAY_TO_INFINITY)
        return -std::numeric_limits<float>::infinity();
    // Values above the largest float but below the halfway point round down to it.
    if (value > LARGEST)
        return std::numeric_limits<float>::max();
    if (value < -LARGEST)
        return -std::numeric_limits<float>::max();
    // The value is now within float range, so the conversion is defined.
    return static_cast<float>(value);
}

}

ReadResult<float> read_f32(Reader& reader)
{
    auto const token = TRY(reader.take());
    switch (token.kind) {
    case TokenKind::Unsigned:
        // Every 64-bit integer is within float range, so these conversions only round.
        return static_cast<float>(token.number);
    case TokenKind::Signed:
        return static_cast<float>(reader.signed_of(token));
    case TokenKind::Float:
        return narrow_to_f32(reader.float_of(token));
    default:
        return base::Unexpected(reader.wrong_type(token, "f32"));
    }
}

ReadResult<std::string> read_string(Reader& reader)
{
    auto const token = TRY(reader.take());
    // A key token is refused here too, even though its text is held the same way.
    if (token.kind != TokenKind::String)
        return base::Unexpected(reader.wrong_type(token, "a string"));
    return std::string(reader.text_of(token));
}

namespace {

ReadResult<std::size_t> find_variant(
    Reader const& reader, Token const& token, std::span<std::string_view const> names, VariantLookup lookup)
{
    auto const name = reader.text_of(token);
    // When a lookup is given it replaces the search in `names` entirely; `names` is then used only
    // for the error text.
    if (lookup != nullptr) {
        if (auto const index = lookup(name))
            return *index;
    } else {
        for (std::size_t index = 0; index < names.size(); ++index) {
            if (names[index] == name)
                return index;
        }
    }
    std::string expected;
    for (auto const candidate : names) {
        if (!expected.empty())
            expected += ", ";
        expected += fmt::format("`{}`", candidate);
    }
    std::string shown;
    // The unknown name is cut to 64 bytes and escaped, in the same way describe shows strings.
    append_json_string(shown, name.substr(0, std::min<std::size_t>(name.size(), 64)));
    return base::Unexpected(Reader::error_at(
        token, ReadErrorKind::UnknownVariant, fmt::format("unknown variant {}, expected one of {}", shown, expected)));
}

}

ReadResult<std::size_t> read_variant(
    Reader& reader, std::span<std::string_view const> names, std::string_view enumeration_name, VariantLookup lookup)
{
    auto const token = TRY(reader.take());
    // The string form, as in "A".
    if (token.kind == TokenKind::String)
        return find_variant(reader, token, names, lookup);
    if (token.kind != TokenKind::BeginObject)
        return base::Unexpected(reader.wrong_type(token, enumeration_name));

    // The object form, as in {"A": null}; for "{}" the next token is the closing brace, which
    // gives "invalid length 0".
    auto const name = TRY(reader.take());
    if (name.kind != TokenKind::Key) {
        return base::Unexpected(Reader::error_at(name, ReadErrorKind::InvalidLength,
            fmt::format("invalid length 0, expected {} as an object with one member", enumeration_name)));
    }
    // An unknown name is reported before its value is looked at.
    auto const variant = TRY(find_variant(reader, name, names, lookup));
    auto const value = TRY(reader.take());
    if (value.kind != TokenKind::Null)
        return base::Unexpected(reader.wrong_type(value, "unit variant (null)"));
    auto const close = TRY(reader.take());
    // A second member, as in {"A":null,"B":null}, leaves a key here instead of the closing brace.
    if (close.kind != TokenKind::EndObject) {
        return base::Unexpected(Reader::error_at(close, ReadErrorKind::InvalidLength,
            fmt::format("invalid length, expected {} as an object with one member", enumeration_name)));
    }
    return variant;
}

namespace detail {

std::optional<std::size_t> field_for_key(RecordShape const& shape, std::string_view key)
{
    // Declared keys are searched before aliases, and the first match wins.
    for (std::size_t field = 0; field < shape.keys.size(); ++field) {
        if (shape.keys[field] == key)
            return field;
    }
    for (auto const& alias : shape.aliases) {
        if (alias.name == key)
            return alias.field;
    }
    return std::nullopt;
}

ReadError invalid_length(Token const& at, RecordShape const& shape, std::size_t count)
{
    auto const fields = shape.keys.size();
    // "element" is made plural for every field count except 1, as in "expected struct Keybind with
    // 2 elements".
    return Reader::error_at(at, ReadErrorKind::InvalidLength,
        fmt::format(
            "invalid length {}, expected {} with {} element{}", count, shape.name, fields, fields == 1 ? "" : "s"));
}

}

}
