/*
 * Checks the pretty JSON writer against exact text. It covers nested objects and arrays indented
 * two spaces per level, empty containers kept on one line, and bare top-level values. It also
 * covers string escaping limited to the quote, the backslash and control bytes, and 32-bit floats
 * written as their shortest text. A seeded sweep of bit patterns then reads each written float
 * back through the reader to show it round-trips bit for bit.
 */
#include "persistence/json_writer.h"

#include "persistence/json_reader.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quellix::persistence::json {
namespace {

/// The writer's text of a 32-bit float.
std::string written_f32(float value)
{
    // append_f32 appends to the string it is given, so starting from an empty one yields exactly
    // the float's text.
    std::string text;
    append_f32(text, value);
    return text;
}

TEST(JsonWriter, NestedLayoutIndentsByTwoBlanksPerLevel)
{
    PrettyWriter writer;
    writer.begin_object();
    writer.key("empty_list");
    writer.begin_array();
    writer.end_array();
    writer.key("empty_record");
    writer.begin_object();
    writer.end_object();
    writer.key("bytes");
    writer.begin_array();
    // Each array element is announced with element() before its value, where object members use
    // key() instead; the writer relies on these calls to place commas, newlines and indentation.
    writer.element();
    writer.write_unsigned(1);
    writer.element();
    writer.write_unsigned(2);
    writer.end_array();
    writer.key("nested");
    writer.begin_object();
    writer.key("flag");
    writer.write_bool(false);
    writer.key("none");
    writer.write_null();
    writer.end_object();
    writer.key("last");
    writer.write_signed(-5);
    writer.end_object();
    EXPECT_EQ(writer.take(),
        "{\n"
        "  \"empty_list\": [],\n"
        "  \"empty_record\": {},\n"
        "  \"bytes\": [\n"
        "    1,\n"
        "    2\n"
        "  ],\n"
        "  \"nested\": {\n"
        "    \"flag\": false,\n"
        "    \"none\": null\n"
        "  },\n"
        "  \"last\": -5\n"
        "}");
}

TEST(JsonWriter, ATopLevelScalarOrEmptyRecordHasNothingAround)
{
    PrettyWriter scalar;
    scalar.write_string("x");
    // A lone scalar gets no indentation and no newline around it.
    EXPECT_EQ(scalar.take(), "\"x\"");
    PrettyWriter empty;
    empty.begin_object();
    empty.end_object();
    EXPECT_EQ(empty.take(), "{}");
}

TEST(JsonWriter, StringsEscapeOnlyWhatJsonRequires)
{
    struct Case {
        std::string_view text;
        char const* written;
    };
    Case const cases[] = {
        { "quote \" backslash \\ tab \t one \x01", "\"quote \\\" backslash \\\\ tab \\t one \\u0001\"" },
        { "\b\f\n\r", "\"\\b\\f\\n\\r\"" },
        { std::string_view("\0\x1f", 2), "\"\\u0000\\u001f\"" },
        { "caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\"" },
        { "\x7f/", "\"\x7f/\"" },
    };
    for (auto const& c : cases) {
        std::string out;
        append_json_string(out, c.text);
        EXPECT_EQ(out, c.written);
    }
}

TEST(JsonWriter, FloatsAreTheShortestTextOfTheThirtyTwoBitValue)
{
    struct Case {
        float value;
        char const* text;
    };
    // Whole values keep a trailing ".0", and negative zero keeps its sign. Values such as 0.65f
    // and 0.1f come out as their short decimal forms rather than the longer expansion of the
    // binary value the float holds. Infinity has no JSON spelling, so it is written as 1e39, a
    // number beyond the float range.
    Case const cases[] = {
        { 1.0f, "1.0" },
        { 0.65f, "0.65" },
        { 0.4f, "0.4" },
        { 0.6f, "0.6" },
        { 0.0f, "0.0" },
        { -0.0f, "-0.0" },
        { 512.0f, "512.0" },
        { -2.5f, "-2.5" },
        { 0.1f, "0.1" },
        { std::numeric_limits<float>::infinity(), "1e39" },
        { -std::numeric_limits<float>::infinity(), "-1e39" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(written_f32(c.value), c.text);
    }
}

TEST(JsonWriter, EveryWrittenFloatReadsBackUnchanged)
{
    // A spread of bit patterns, subnormals and extremes included.
    uint32_t bits = 1;
    for (int i = 0; i < 20000; ++i) {
        // A 32-bit linear congruential step whose unsigned wraparound is well defined, walking
        // through patterns in every exponent range, subnormals included.
        bits = bits * 1664525u + 1013904223u;
        auto const value = std::bit_cast<float>(bits);
        // NaN patterns are skipped; only numbers and infinities are checked.
        if (std::isnan(value))
            continue;
        auto const text = written_f32(value);
        auto reader = Reader::from_text(text);
        auto const read = read_f32(reader);
        ASSERT_TRUE(read.has_value()) << text;
        // Bits are compared rather than values, so a lost sign on zero or a changed subnormal
        // would be caught.
        EXPECT_EQ(std::bit_cast<uint32_t>(*read), bits) << text;
    }
    for (float const value : { std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
             std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
             std::numeric_limits<float>::infinity() }) {
        auto reader = Reader::from_text(written_f32(value));
        // Here values are compared, so infinity must come back from its 1e39 text.
        EXPECT_EQ(read_f32(reader).value(), value) << written_f32(value);
    }
}

}
}
