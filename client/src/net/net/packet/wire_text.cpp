// Text fields of zone packets. The bytes are the zone's; every decode here is bounded by the field's span.
#include "net/packet/wire_text.h"

#include "base/unicode.h"
#include "base/windows_1252.h"

#include <algorithm>
#include <string_view>

namespace quellix::net::packet {

namespace {

// Views the same bytes as characters without copying; the length comes from the span, so embedded
// NULs stay in the text.
std::string_view as_chars(std::span<uint8_t const> bytes)
{
    return { reinterpret_cast<char const*>(bytes.data()), bytes.size() };
}

}

std::optional<std::size_t> find_nul(std::span<uint8_t const> bytes)
{
    auto const nul = std::find(bytes.begin(), bytes.end(), uint8_t { 0 });
    if (nul == bytes.end())
        return std::nullopt;
    // The distance from the start is the index: bytes 'a', 'b', 0 give 2.
    return static_cast<std::size_t>(nul - bytes.begin());
}

std::span<uint8_t const> up_to_nul(std::span<uint8_t const> bytes)
{
    // With no NUL, value_or takes the whole span; a NUL at index 0 gives an empty span.
    return bytes.first(find_nul(bytes).value_or(bytes.size()));
}

Result<std::string, PacketError> decode_utf8_field(std::span<uint8_t const> bytes)
{
    auto const text = as_chars(bytes);
    // Both the valid prefix length and the bad sequence's length count from this field's first
    // byte.
    if (auto const fault = base::find_utf8_error(text))
        return Unexpected(PacketError::invalid_text(fault->valid_up_to, fault->error_length));
    // The text is copied only after the whole field has passed the check.
    return std::string(text);
}

std::string decode_utf8_lossy(std::span<uint8_t const> bytes) { return base::to_valid_utf8(as_chars(bytes)); }

std::string decode_cp1252_field(std::span<uint8_t const> bytes) { return base::decode_windows_1252(bytes); }

}
