/*
 * Exercises the JSON reader through a small Point record and through direct calls to its value
 * readers. read_record walks an object or an array and calls back with each field's index,
 * read_point fills a Point from those calls, and parse_point adds expect_end so that trailing text
 * is refused. The tests cover the accepted forms, each error kind with its message and position,
 * which fault wins when several are present, columns counted in characters, the nesting limit,
 * enumeration values, floats, and the list and optional combinators. A message position marks
 * where the reader stopped: the last character of a bad value, the closing quote of a bad key, or
 * a closing bracket.
 */
#include "persistence/json_reader.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace quellix::persistence::json {
namespace {

using namespace std::string_view_literals;

// A key's index is the field number read_field receives: 0 is x, 1 is y, 2 is name. The alias
// entry maps "ex" to index 0, so it fills x and clashes with an x that is also given.
constexpr std::array POINT_KEYS { "x"sv, "y"sv, "name"sv };
constexpr std::array POINT_ALIASES { FieldAlias { "ex", 0 } };
/// A small record for the record reader: x required, y and name optional.
constexpr RecordShape POINT_SHAPE { "struct Point", POINT_KEYS, POINT_ALIASES, 0b001 };

// y and name default to non-zero values so that a test can tell an absent member from one given as
// zero; x is the required field, so its default never survives a successful read.
struct Point {
    uint8_t x { 0 };
    int32_t y { -1 };
    std::string name { "none" };
    bool operator==(Point const&) const = default;
};

// Key and position matching, the required check and the duplicate check all happen inside
// read_record; read_field only converts the value at the reader's position into the chosen member,
// and its error is what parse_point reports, position included.
ReadResult<Point> read_point(Reader& reader)
{
    Point point;
    auto const read_field = [&](std::size_t field, Reader& r) -> ReadResult<void> {
        if (field == 0)
            point.x = TRY(read_unsigned_as<uint8_t>(r, "u8"));
        else if (field == 1)
            point.y = TRY(read_i32(r));
        else
            point.name = TRY(read_string(r));
        return {};
    };
    TRY(read_record(reader, POINT_SHAPE, read_field));
    return point;
}

// The record is read first, so a fault inside it is reported before expect_end checks for trailing
// text.
ReadResult<Point> parse_point(std::string_view text)
{
    auto reader = Reader::from_text(text);
    auto point = TRY(read_point(reader));
    TRY(expect_end(reader));
    return point;
}

TEST(JsonReader, RecordsReadFromObjectsOrArrays)
{
    struct Case {
        char const* name;
        std::string_view text;
        Point expected;
    };
    Case const cases[] = {
        { "members in any order", R"({"name": "p", "y": -7, "x": 3})", { 3, -7, "p" } },
        { "defaults for absent members", R"({"x": 1})", { 1, -1, "none" } },
        { "an alias", R"({"ex": 9})", { 9, -1, "none" } },
        { "unknown members of any kind are skipped",
            R"({"a": {"b": [1, {"c": null}]}, "x": 2, "z": [], "w": null, "v": "s", "u": 1.5})", { 2, -1, "none" } },
        { "a short array", "[4]", { 4, -1, "none" } },
        { "a full array", R"([4, 5, "q"])", { 4, 5, "q" } },
        { "white space around", " \t\r\n{\"x\":0}\n\n \t\r", { 0, -1, "none" } },
        { "minus zero is zero", R"({"x": -0})", { 0, -1, "none" } },
        { "escapes", R"({"x": 0, "name": "\u00e9\n\"\\\/\ud83d\ude00"})",
            { 0, -1, "\xc3\xa9\n\"\\/\xf0\x9f\x98\x80" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const point = parse_point(c.text);
        ASSERT_TRUE(point.has_value()) << to_string(point.error());
        EXPECT_EQ(*point, c.expected);
    }
}

TEST(JsonReader, FaultsNameWhatAndWhere)
{
    struct Case {
        char const* name;
        std::string_view text;
        ReadErrorKind kind;
        char const* message;
    };
    // A missing field is reported at the record's closing brace, column 8 of {"y": 1}; a
    // duplicate, or an alias clashing with its member, is reported at the closing quote of the
    // second key. For the five-value array the whole array is counted before the length fault, so
    // it reports 5 at the final bracket, column 19, although the fourth value already exceeds the
    // three fields.
    Case const cases[] = {
        { "a missing required member", R"({"y": 1})", ReadErrorKind::MissingField,
            "missing field `x` at line 1 column 8" },
        { "a member twice", "{\"x\": 1,\n \"x\": 2}", ReadErrorKind::DuplicateField,
            "duplicate field `x` at line 2 column 4" },
        { "an alias of a member given", "{\"x\": 1, \"ex\": 2}", ReadErrorKind::DuplicateField,
            "duplicate field `x` at line 1 column 13" },
        { "a fraction for an integer", R"({"x": 8.0})", ReadErrorKind::WrongType,
            "invalid type: floating point `8.0`, expected u8 at line 1 column 9" },
        { "an exponent for an integer", R"({"x": 1e2})", ReadErrorKind::WrongType,
            "invalid type: floating point `1e2`, expected u8 at line 1 column 9" },
        { "above the range", R"({"x": 256})", ReadErrorKind::OutOfRange,
            "invalid value: integer `256`, expected u8 at line 1 column 9" },
        { "below the range", R"({"x": -1})", ReadErrorKind::OutOfRange,
            "invalid value: integer `-1`, expected u8 at line 1 column 8" },
        { "beyond 64 bits", R"({"x": 18446744073709551616})", ReadErrorKind::OutOfRange,
            "invalid value: integer `18446744073709551616`, expected u8 at line 1 column 26" },
        { "beyond 32 signed bits", R"({"x": 0, "y": 2147483648})", ReadErrorKind::OutOfRange,
            "invalid value: integer `2147483648`, expected i32 at line 1 column 24" },
        { "a string for an integer", R"({"x": "1"})", ReadErrorKind::WrongType,
            "invalid type: string \"1\", expected u8 at line 1 column 9" },
        { "a bool for a string", R"({"x": 0, "name": true})", ReadErrorKind::WrongType,
            "invalid type: boolean `true`, expected a string at line 1 column 21" },
        { "null for a record", "null", ReadErrorKind::WrongType,
            "invalid type: null, expected struct Point at line 1 column 4" },
        { "too many values", "[1, 2, \"n\", 4, [5]]", ReadErrorKind::InvalidLength,
            "invalid length 5, expected struct Point with 3 elements at line 1 column 19" },
        { "an empty array without the required value", "[]", ReadErrorKind::InvalidLength,
            "invalid length 0, expected struct Point with 3 elements at line 1 column 2" },
        { "trailing text", "{\"x\": 1}\n}", ReadErrorKind::TrailingCharacters,
            "trailing characters at line 2 column 1" },
        { "trailing text right after", "[1]x", ReadErrorKind::TrailingCharacters,
            "trailing characters at line 1 column 4" },
        { "a trailing comma", "{\"x\": 1,}", ReadErrorKind::Syntax, nullptr },
        { "a missing colon", "{\"x\" 1}", ReadErrorKind::Syntax, nullptr },
        { "a missing comma", "[1 2]", ReadErrorKind::Syntax, nullptr },
        { "a missing bracket", "[1, 2", ReadErrorKind::Syntax, nullptr },
        { "single quotes", "{'x': 1}", ReadErrorKind::Syntax, nullptr },
        { "a comment", "{\"x\": 1 /* c */}", ReadErrorKind::Syntax, nullptr },
        { "an empty text", "", ReadErrorKind::Syntax, nullptr },
        { "only blanks", "  \n ", ReadErrorKind::Syntax, nullptr },
        { "a byte-order mark", "\xEF\xBB\xBF{\"x\": 1}", ReadErrorKind::Syntax, nullptr },
        { "a bad escape", R"({"x": 1, "name": "\x"})", ReadErrorKind::Syntax, nullptr },
        { "a lone surrogate", R"({"x": 1, "name": "\ud800"})", ReadErrorKind::Syntax, nullptr },
        { "a raw control character in a string", "{\"x\": 1, \"name\": \"a\tb\"}", ReadErrorKind::Syntax, nullptr },
        { "a form feed between tokens", "{\"x\":\f1}", ReadErrorKind::Syntax, nullptr },
        { "a leading zero", R"({"x": 01})", ReadErrorKind::Syntax, nullptr },
        { "a number too large for any float", R"({"x": 0, "u": 1e400})", ReadErrorKind::Syntax, nullptr },
        { "invalid UTF-8 in a string", "{\"x\": 1, \"name\": \"\xff\"}", ReadErrorKind::Syntax, nullptr },
    };
    // Syntax cases with a null message are checked by kind only, but every fault must still carry
    // a nonzero line, and no message may begin with the "[json.exception" prefix.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const point = parse_point(c.text);
        ASSERT_FALSE(point.has_value());
        EXPECT_EQ(point.error().kind, c.kind) << to_string(point.error());
        if (c.message) {
            EXPECT_EQ(to_string(point.error()), c.message);
        }
        EXPECT_NE(point.error().line, 0u);
        EXPECT_FALSE(point.error().message.starts_with("[json.exception")) << point.error().message;
    }
}

TEST(JsonReader, SyntaxFaultsCarryThePositionOfTheFault)
{
    auto const point = parse_point("{\n  \"x\": 1,\n  \"skip\": [1,,2]\n}");
    ASSERT_FALSE(point.has_value());
    EXPECT_EQ(point.error().kind, ReadErrorKind::Syntax);
    EXPECT_EQ(point.error().line, 3u);
    EXPECT_EQ(point.error().column, 14u);
    EXPECT_TRUE(to_string(point.error()).ends_with(" at line 3 column 14")) << to_string(point.error());
}

TEST(JsonReader, TheFirstFaultInTheTextIsTheOneReported)
{
    // A content fault before a syntax fault wins, as a streaming reader would find it first...
    auto const content_first = parse_point("{\"x\": 300, \"y\": }");
    ASSERT_FALSE(content_first.has_value());
    EXPECT_EQ(content_first.error().kind, ReadErrorKind::OutOfRange);
    // ...and a syntax fault before any content fault wins.
    auto const syntax_first = parse_point("{\"skip\": [,], \"x\": 300}");
    ASSERT_FALSE(syntax_first.has_value());
    EXPECT_EQ(syntax_first.error().kind, ReadErrorKind::Syntax);
}

TEST(JsonReader, ColumnsCountCharactersNotBytes)
{
    // The fault is the floating point 1.5 given for the u8 x, placed after a name holding two
    // two-byte characters.
    auto const point = parse_point("{\"name\": \"\xc3\xa9\xc3\xa9\", \"x\": 1.5}");
    ASSERT_FALSE(point.has_value());
    // é is two bytes: counted in bytes the number would end at column 25.
    EXPECT_EQ(point.error().column, 23u) << to_string(point.error());
}

// nested(2, "0") gives [[0]]: levels opening brackets, the inside text, then as many closing
// brackets.
std::string nested(std::size_t levels, std::string_view inside)
{
    return std::string(levels, '[') + std::string(inside) + std::string(levels, ']');
}

TEST(JsonReader, NestingStopsAtTheHundredAndTwentyEighthLevel)
{
    // The record is the first level; the skipped member's arrays count too.
    auto const deepest = parse_point("{\"x\": 1, \"skip\": " + nested(MAX_NESTING - 1, "0") + "}");
    EXPECT_TRUE(deepest.has_value()) << to_string(deepest.error());

    // One more bracket crosses the limit; column 144 lies within the run of brackets, so the fault
    // is reported where the limit is crossed rather than at the end of the text.
    auto const too_deep = parse_point("{\"x\": 1, \"skip\": " + nested(MAX_NESTING, "0") + "}");
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error().kind, ReadErrorKind::RecursionLimit);
    EXPECT_EQ(to_string(too_deep.error()), "recursion limit exceeded at line 1 column 144");

    // A text far deeper than the limit costs no more than one at the limit.
    auto reader = Reader::from_text(std::string(1'000'000, '['));
    // skip_value stops with RecursionLimit on the bare run of opening brackets, before the missing
    // closing brackets could cause a syntax fault.
    auto const skipped = skip_value(reader);
    ASSERT_FALSE(skipped.has_value());
    EXPECT_EQ(skipped.error().kind, ReadErrorKind::RecursionLimit);
}

TEST(JsonReader, EnumerationValues)
{
    constexpr std::array names { "Off"sv, "ProxWeapons"sv };
    struct Case {
        char const* text;
        std::optional<std::size_t> index;
        char const* message;
    };
    // read_variant returns an index into names. A variant is either its name as a string or an
    // object with exactly one member whose value is null. An object with two members fails at the
    // second key's closing quote, column 27, and an empty object fails at its closing brace.
    Case const cases[] = {
        { "\"ProxWeapons\"", 1, nullptr },
        { "{\"ProxWeapons\": null}", 1, nullptr },
        { " { \"Off\" : null } ", 0, nullptr },
        { "\"proxweapons\"", {},
            "unknown variant \"proxweapons\", expected one of `Off`, `ProxWeapons` at line 1 column 13" },
        { "\"Prox\"", {}, "unknown variant \"Prox\", expected one of `Off`, `ProxWeapons` at line 1 column 6" },
        { "{\"ProxWeapons\": 0}", {}, "invalid type: integer `0`, expected unit variant (null) at line 1 column 17" },
        { "{\"Off\": null, \"ProxWeapons\": null}", {},
            "invalid length, expected enum HitboxMode as an object with one member at line 1 column 27" },
        { "{}", {}, "invalid length 0, expected enum HitboxMode as an object with one member at line 1 column 2" },
        { "1", {}, "invalid type: integer `1`, expected enum HitboxMode at line 1 column 1" },
        { "[\"Off\"]", {}, "invalid type: sequence, expected enum HitboxMode at line 1 column 1" },
        { "null", {}, "invalid type: null, expected enum HitboxMode at line 1 column 4" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto reader = Reader::from_text(c.text);
        auto const index = read_variant(reader, names, "enum HitboxMode");
        if (c.index) {
            ASSERT_TRUE(index.has_value()) << to_string(index.error());
            EXPECT_EQ(*index, *c.index);
            // A successful read must consume the whole value, including the closing brace and the
            // trailing blanks of the object form.
            EXPECT_TRUE(expect_end(reader).has_value());
        } else {
            ASSERT_FALSE(index.has_value());
            EXPECT_EQ(to_string(index.error()), c.message);
        }
    }
}

TEST(JsonReader, FloatsTakeAnyNumber)
{
    struct Case {
        char const* text;
        float value;
    };
    // Any JSON number reads as a float, integers included. 18446744073709551616 is 2 to the 64th
    // and is exactly representable, while 1e39 is beyond the float range and reads as infinity
    // rather than as a fault.
    Case const cases[] = {
        { "1", 1.0f },
        { "-3", -3.0f },
        { "0.65", 0.65f },
        { "1e-2", 0.01f },
        { "18446744073709551616", 18446744073709551616.0f },
        { "3.4028235e38", std::numeric_limits<float>::max() },
        { "1e39", std::numeric_limits<float>::infinity() },
        { "-1e39", -std::numeric_limits<float>::infinity() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto reader = Reader::from_text(c.text);
        auto const value = read_f32(reader);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, c.value);
    }
    // A quoted number is a string, so it is refused as a wrong type rather than read as a number.
    auto reader = Reader::from_text("\"1.0\"");
    EXPECT_EQ(read_f32(reader).error().kind, ReadErrorKind::WrongType);
}

TEST(JsonReader, ListsAndOptionalValues)
{
    // Each element passes through read_optional, so null becomes nullopt and any list, even an
    // empty one, becomes a present vector of bytes.
    auto reader = Reader::from_text("[null, [1, 2], []]");
    auto const lists = read_list(reader, [](Reader& r) {
        return read_optional(r, [](Reader& inner) {
            return read_list(inner, [](Reader& byte) { return read_unsigned_as<uint8_t>(byte, "u8"); });
        });
    });
    ASSERT_TRUE(lists.has_value());
    ASSERT_EQ(lists->size(), 3u);
    EXPECT_EQ((*lists)[0], std::nullopt);
    EXPECT_EQ((*lists)[1], (std::vector<uint8_t> { 1, 2 }));
    EXPECT_EQ((*lists)[2], std::vector<uint8_t> {});

    // read_string is passed as the element reader, but the object is refused before any element is
    // read, at column 1 where the value starts.
    auto not_a_list = Reader::from_text("{}");
    auto const refused = read_list(not_a_list, read_string);
    EXPECT_EQ(to_string(refused.error()), "invalid type: map, expected a sequence at line 1 column 1");
}

}
}
