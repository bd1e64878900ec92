// The rich HUD packet body. The body is the zone's: each record's payload length is checked against what
// remains before the record is read, and each field against the payload's length.
#include "net/packet/rich_hud_packet.h"

#include "net/packet/wire_read.h"
#include "net/packet/wire_text.h"

#include <optional>

namespace quellix::net::packet {

namespace {

using wire::i16_at;
using wire::u16_at;
using wire::u32_at;
using wire::u8_at;

constexpr uint8_t RICH_HUD_VERSION = 1;
constexpr std::size_t RECORD_HEADER_BYTES = 3;
constexpr std::size_t ELEMENT_HEADER_BYTES = 13;
constexpr uint8_t MAX_ANCHOR = 8;

RichHudColour colour_at(std::span<uint8_t const> payload, std::size_t offset)
{
    QX_VERIFY(wire::fits(payload, offset, 4));
    return { payload[offset], payload[offset + 1], payload[offset + 2], payload[offset + 3] };
}

// The kind fields of an element payload, or none when the payload is too short for its kind or a field is out
// of range.
std::optional<RichHudKindFields> parse_kind_fields(uint8_t kind, std::span<uint8_t const> p)
{
    std::size_t const length = p.size();
    switch (kind) {
    case 1: {
        if (length < 20)
            return std::nullopt;
        std::size_t const text_length = u8_at(p, 19);
        if (text_length > length - 20)
            return std::nullopt;
        return RichHudText { u8_at(p, 13), colour_at(p, 14), u8_at(p, 18),
            decode_utf8_lossy(p.subspan(20, text_length)) };
    }
    case 2:
        if (length < 27)
            return std::nullopt;
        return RichHudPanel { u16_at(p, 13), u16_at(p, 15), colour_at(p, 17), colour_at(p, 21), u8_at(p, 25),
            u8_at(p, 26) };
    case 3: {
        if (length < 26 || u8_at(p, 22) > 2)
            return std::nullopt;
        return RichHudTimer { u32_at(p, 13), u8_at(p, 17), colour_at(p, 18), u8_at(p, 22), u8_at(p, 23),
            u16_at(p, 24) };
    }
    case 4:
        if (length < 21)
            return std::nullopt;
        return RichHudPlayer { u16_at(p, 13), u8_at(p, 15), colour_at(p, 16), u8_at(p, 20) };
    case 5:
        if (length < 26)
            return std::nullopt;
        return RichHudPips { u16_at(p, 13), u16_at(p, 15), u8_at(p, 17), colour_at(p, 18), colour_at(p, 22) };
    case 6:
        if (length < 26 || u8_at(p, 13) > 64)
            return std::nullopt;
        return RichHudIcon { u8_at(p, 13), u16_at(p, 14), colour_at(p, 16), colour_at(p, 20), u8_at(p, 24),
            u8_at(p, 25) };
    default:
        return std::nullopt;
    }
}

std::optional<RichHudElement> parse_element(std::span<uint8_t const> p)
{
    if (p.size() < ELEMENT_HEADER_BYTES || u8_at(p, 3) > MAX_ANCHOR)
        return std::nullopt;
    auto fields = parse_kind_fields(u8_at(p, 12), p);
    if (!fields)
        return std::nullopt;
    RichHudElement element;
    element.id = u16_at(p, 0);
    element.group = u8_at(p, 2);
    element.anchor = u8_at(p, 3);
    element.x = i16_at(p, 4);
    element.y = i16_at(p, 6);
    element.level = u8_at(p, 8);
    element.flags = u8_at(p, 9);
    element.lifetime = u16_at(p, 10);
    element.fields = std::move(*fields);
    return element;
}

}

std::vector<RichHudCommand> parse_rich_hud_packet(std::span<uint8_t const> body)
{
    std::vector<RichHudCommand> commands;
    if (body.empty() || body[0] != RICH_HUD_VERSION)
        return commands;
    // A record can be 3 bytes, so count them first rather than let the list grow in steps. Each command's own
    // size is bounded by its record's bytes (a removal list holds one id per two payload bytes), so what the
    // list holds stays proportional to the body.
    std::size_t record_count = 0;
    for (std::size_t at = 1; body.size() - at >= RECORD_HEADER_BYTES; ++record_count) {
        std::size_t const length = u16_at(body, at + 1);
        at += RECORD_HEADER_BYTES;
        if (length > body.size() - at)
            break;
        at += length;
    }
    commands.reserve(record_count);
    std::size_t position = 1;
    while (body.size() - position >= RECORD_HEADER_BYTES) {
        uint8_t const record_type = u8_at(body, position);
        std::size_t const payload_length = u16_at(body, position + 1);
        position += RECORD_HEADER_BYTES;
        if (payload_length > body.size() - position)
            break;
        auto const payload = body.subspan(position, payload_length);
        position += payload_length;
        switch (record_type) {
        case 1:
            if (auto element = parse_element(payload))
                commands.push_back(RichHudCommand { RichHudCommand::Upsert { std::move(*element) } });
            break;
        case 2: {
            RichHudCommand::RemoveIds remove;
            remove.ids.reserve(payload.size() / 2);
            for (std::size_t offset = 0; offset + 2 <= payload.size(); offset += 2)
                remove.ids.push_back(u16_at(payload, offset));
            commands.push_back(RichHudCommand { std::move(remove) });
            break;
        }
        case 3:
            if (!payload.empty())
                commands.push_back(RichHudCommand { RichHudCommand::RemoveGroup { payload[0] } });
            break;
        case 4:
            commands.push_back(RichHudCommand { RichHudCommand::RemoveAll {} });
            break;
        default:
            break;
        }
    }
    return commands;
}

}
