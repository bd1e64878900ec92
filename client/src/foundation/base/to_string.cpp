// Messages of the base library's error enumerations.
#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/parse_int.h"

namespace quellix::base {

std::string_view to_string(ReadError error)
{
    switch (error) {
    case ReadError::ShortInput:
        return "unexpected end of input";
    }
    return "unknown read error";
}

std::string_view to_string(WriteError error)
{
    switch (error) {
    case WriteError::Overflow:
        return "write past the end of the buffer";
    }
    return "unknown write error";
}

}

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
    return "invalid number";
}

}
