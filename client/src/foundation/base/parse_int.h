// Strict decimal integer parsing: an optional sign, then decimal digits only, in range of the type.
#pragma once

#include "base/result.h"

#include <concepts>
#include <limits>
#include <string_view>

namespace quellix::base {

enum class ParseIntError {
    Empty,
    InvalidDigit,
    TooLarge,
    TooSmall,
};

/// "empty", "invalid digit", "too large", "too small".
std::string_view to_string(ParseIntError);

/// `text` as a decimal number of type T: an optional "+" (or "-" for signed types), then one or more
/// digits 0 to 9 and nothing else. No white space, no base prefixes; leading zeros do not mean octal.
template <std::integral T>
Result<T, ParseIntError> parse_decimal(std::string_view text)
{
    if (text.empty())
        return Unexpected(ParseIntError::Empty);
    bool negative = false;
    if (text.front() == '+' || (std::is_signed_v<T> && text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        if (text.empty())
            return Unexpected(ParseIntError::InvalidDigit);
    }
    T value = 0;
    for (char const c : text) {
        if (c < '0' || c > '9')
            return Unexpected(ParseIntError::InvalidDigit);
        auto const digit = static_cast<T>(c - '0');
        if (__builtin_mul_overflow(value, T { 10 }, &value)
            || (negative ? __builtin_sub_overflow(value, digit, &value) : __builtin_add_overflow(value, digit, &value)))
            return Unexpected(negative ? ParseIntError::TooSmall : ParseIntError::TooLarge);
    }
    return value;
}

}
