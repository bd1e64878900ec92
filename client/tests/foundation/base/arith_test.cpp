#include "base/arith.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace quellix::base {
namespace {

constexpr int32_t I32_MAX = std::numeric_limits<int32_t>::max();
constexpr int32_t I32_MIN = std::numeric_limits<int32_t>::min();

TEST(Arith, WrappingArithmeticIsModular)
{
    EXPECT_EQ(wrap_add_i32(I32_MAX, 1), I32_MIN);
    EXPECT_EQ(wrap_sub_i32(I32_MIN, 1), I32_MAX);
    EXPECT_EQ(wrap_mul_i32(0x10000, 0x10000), 0);
    EXPECT_EQ(wrap_sub_i32(0, I32_MIN), I32_MIN);
    EXPECT_EQ(wrap_add_u32(0xFFFF'FFFFu, 2), 1u);
    EXPECT_EQ(wrap_sub_u32(0, 1), 0xFFFF'FFFFu);
    EXPECT_EQ(wrap_add_u16(0xFFFF, 1), 0);
}

TEST(Arith, SaturatingArithmeticClampsAtTheBounds)
{
    struct Case {
        int32_t a, b, sum, difference;
    };
    constexpr Case cases[] = {
        { I32_MAX, 1, I32_MAX, I32_MAX - 1 },
        { I32_MIN, -1, I32_MIN, I32_MIN + 1 },
        { I32_MIN, 1, I32_MIN + 1, I32_MIN },
        { 0, I32_MIN, I32_MIN, I32_MAX },
        { -5, 3, -2, -8 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(sat_add_i32(c.a, c.b), c.sum);
        EXPECT_EQ(sat_sub_i32(c.a, c.b), c.difference);
    }
    EXPECT_EQ(sat_sub<uint32_t>(3, 5), 0u);
    EXPECT_EQ(sat_add_u32(0xFFFF'FFF0u, 0x20), 0xFFFF'FFFFu);
    EXPECT_EQ(sat_mul<int32_t>(-0x10000, 0x10000), I32_MIN);
    EXPECT_EQ((sat_cast<uint16_t>(70000)), 0xFFFF);
    EXPECT_EQ((sat_cast<int8_t>(-1000)), -128);
    EXPECT_EQ((sat_cast<uint32_t>(-1)), 0u);
}

TEST(Arith, FloatToIntegerTruncatesTowardZeroAndSaturates)
{
    struct Case {
        double value;
        int32_t expected;
    };
    Case const cases[] = {
        { 2.9, 2 },
        { -2.9, -2 },
        { 2147483647.9, I32_MAX },
        { 2147483648.0, I32_MAX },
        { 1e300, I32_MAX },
        { -2147483648.9, I32_MIN },
        { -1e300, I32_MIN },
        { std::numeric_limits<double>::infinity(), I32_MAX },
        { std::nan(""), 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(trunc_sat_cast<int32_t>(c.value), c.expected);
    }
    EXPECT_EQ(trunc_sat_cast<uint32_t>(-0.5), 0u);
    EXPECT_EQ(trunc_sat_cast<uint32_t>(4294967296.0f), 0xFFFF'FFFFu);
    EXPECT_EQ(trunc_sat_cast<int16_t>(40000.0f), 32767);
    EXPECT_EQ(round_sat_cast<int32_t>(-2.5), -3);
    EXPECT_EQ(round_sat_cast<int32_t>(0.49), 0);
}

TEST(Arith, EuclideanDivisionKeepsTheRemainderNonNegative)
{
    struct Case {
        int32_t a, b, quotient, remainder;
    };
    constexpr Case cases[] = {
        { 7, 3, 2, 1 },
        { -7, 3, -3, 2 },
        { 7, -3, -2, 1 },
        { -7, -3, 3, 2 },
        { -6, 3, -2, 0 },
        { I32_MIN, -1, I32_MAX, 0 },
        { I32_MIN, 16000, -134218, 4352 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        EXPECT_EQ(rem_euclid(c.a, c.b), c.remainder);
        EXPECT_EQ(div_euclid(c.a, c.b), c.quotient);
    }
    EXPECT_EQ(trunc_div(-7, 2), -3);
    EXPECT_DOUBLE_EQ(rem_euclid(-1.0, 40.0), 39.0);
}

}
}

#include "base/parse_int.h"

namespace quellix::base {
namespace {

TEST(ParseDecimal, AcceptsOnlyPlainDecimalNumbersInRange)
{
    struct Case {
        char const* text;
        std::optional<uint16_t> value;
        ParseIntError error;
    };
    Case const cases[] = {
        { "5000", 5000, {} },
        { "+5", 5, {} },
        { "010", 10, {} },
        { "0", 0, {} },
        { "65535", 65535, {} },
        { "65536", std::nullopt, ParseIntError::TooLarge },
        { "70000", std::nullopt, ParseIntError::TooLarge },
        { "", std::nullopt, ParseIntError::Empty },
        { "+", std::nullopt, ParseIntError::InvalidDigit },
        { "-1", std::nullopt, ParseIntError::InvalidDigit },
        { "0x10", std::nullopt, ParseIntError::InvalidDigit },
        { " 5", std::nullopt, ParseIntError::InvalidDigit },
        { "abc", std::nullopt, ParseIntError::InvalidDigit },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const result = parse_decimal<uint16_t>(c.text);
        if (c.value) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, *c.value);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.error);
        }
    }
    EXPECT_EQ(parse_decimal<int32_t>("-2147483648").value(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(parse_decimal<int32_t>("-2147483649").error(), ParseIntError::TooSmall);
    EXPECT_EQ(parse_decimal<uint32_t>("4294967295").value(), 0xFFFF'FFFFu);
    EXPECT_EQ(parse_decimal<uint32_t>("4294967296").error(), ParseIntError::TooLarge);
}

}
}
