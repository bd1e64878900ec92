// Outgoing text in the zone's code page.
#include "net/packet/zone_text.h"

#include "base/unicode.h"
#include "base/windows_1252.h"

namespace quellix::net::packet {

namespace {

constexpr uint8_t REPLACEMENT_BYTE = '?';

}

std::vector<uint8_t> encode_zone_text(std::string_view text)
{
    std::vector<uint8_t> bytes;
    // Every character gives exactly one byte, so the UTF-8 length bounds the result.
    bytes.reserve(text.size());
    base::for_each_code_point(
        text, [&](char32_t code_point) { bytes.push_back(base::cp1252_byte(code_point).value_or(REPLACEMENT_BYTE)); });
    return bytes;
}

}
