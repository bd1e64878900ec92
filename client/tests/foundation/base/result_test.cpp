/*
 * Tests Result<T, E>, built from a value or an Unexpected error, and TRY, which yields the value
 * of a success and returns the error from the enclosing function on a failure. Calling value() or
 * error() on the wrong alternative stops the program with an assertion.
 */
#include "base/result.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace quellix::base {
namespace {

enum class ParseError {
    Empty,
    Negative,
};

Result<int, ParseError> parse_positive(int value)
{
    if (value == 0)
        return Unexpected(ParseError::Empty);
    if (value < 0)
        return Unexpected(ParseError::Negative);
    return value;
}

Result<int, ParseError> sum_of_two(int a, int b)
{
    // When a is not positive, TRY returns here before b is parsed, so sum_of_two(0, -1) gives
    // Empty and not Negative.
    int const first = TRY(parse_positive(a));
    int const second = TRY(parse_positive(b));
    return first + second;
}

Result<void, ParseError> check_both(int a, int b)
{
    TRY(parse_positive(a));
    TRY(parse_positive(b));
    // An empty brace list is the success value of a Result<void, ParseError>.
    return {};
}

TEST(Result, TryPassesValuesAndReturnsTheFirstError)
{
    EXPECT_EQ(sum_of_two(2, 3).value(), 5);
    EXPECT_EQ(sum_of_two(0, -1).error(), ParseError::Empty);
    EXPECT_EQ(sum_of_two(4, -1).error(), ParseError::Negative);
    EXPECT_TRUE(check_both(1, 1).has_value());
    EXPECT_EQ(check_both(1, 0).error(), ParseError::Empty);
}

TEST(Result, HoldsMoveOnlyValues)
{
    Result<std::unique_ptr<std::string>, ParseError> result = std::make_unique<std::string>("kept");
    ASSERT_TRUE(result);
    // value() on the rvalue result must move the pointer out, because a unique_ptr cannot be
    // copied.
    auto owned = std::move(result).value();
    EXPECT_EQ(*owned, "kept");
}

TEST(Result, ValueOrGivesTheFallbackOnError)
{
    EXPECT_EQ(parse_positive(-3).value_or(7), 7);
    EXPECT_EQ(parse_positive(3).value_or(7), 3);
}

TEST(ResultDeathTest, ReadingTheWrongAlternativeIsABrokenInvariant)
{
    EXPECT_DEATH((void)parse_positive(0).value(), "assertion failed");
    EXPECT_DEATH((void)parse_positive(1).error(), "assertion failed");
}

}
}

namespace quellix::base {
namespace {

Result<int, ParseError> nested_try(int a)
{
    // A TRY whose expression holds a lambda with a TRY of its own: the two temporaries must not collide.
    return TRY(([a]() -> Result<int, ParseError> { return TRY(parse_positive(a)) * 2; })());
}

TEST(Result, NestedTryKeepsEachErrorPath)
{
    EXPECT_EQ(nested_try(4).value(), 8);
    EXPECT_EQ(nested_try(0).error(), ParseError::Empty);
}

}
}
