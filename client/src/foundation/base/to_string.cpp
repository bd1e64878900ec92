// Messages of the base library's error enumerations.
#include "base/parse_int.h"

namespace quellix::base {

std::string_view to_string(ParseIntError error)
{
    switch (error) {
    case ParseIntError::Empty:
        return "empty";
    case ParseIntError::InvalidDigit:
        return "invalid digit";
    case ParseIntError::TooLarge:
        return "too large";
    case ParseIntError::TooSmall:
        return "too small";
    }
    // Reached only when `error` holds a value outside the listed enumerators, since each of those
    // returns from the switch.
    return "invalid number";
}

}
