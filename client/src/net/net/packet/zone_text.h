// The conversion of outgoing text from UTF-8 to the zone's Windows-1252 bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quellix::net::packet {

/// One byte per character of the UTF-8 `text`: its Windows-1252 byte, or "?" for a character the code page
/// lacks (a malformed sequence counts as one such character). Never fails; an empty text gives no bytes.
std::vector<uint8_t> encode_zone_text(std::string_view text);

}
