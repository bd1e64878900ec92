// Parsers of the extension packet bodies. Every body is the zone's: each length byte is checked against what
// remains before the bytes it announces are read, counts are capped (8 entries a player, 32 cosmetics, 32
// data bytes, 48 name bytes), and what a parser keeps is proportional to the body.
#include "net/packet/s2c_extension.h"

#include "net/packet/wire_read.h"
#include "net/packet/wire_text.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace quellix::net::packet {

namespace {

using wire::u16_at;
using wire::u32_at;
using wire::u8_at;

bool valid_entry_key(uint16_t key) { return key != 0 && key <= MAX_ENTRY_KEY; }

}

SelectBox parse_select_box_packet(std::span<uint8_t const> body)
{
    SelectBox box;
    auto const title_end = find_nul(body);
    if (!title_end)
        return box;
    box.title = decode_cp1252_field(body.first(*title_end));
    // A row can be 3 bytes, so count the rows first rather than let the list grow in steps.
    std::size_t row_count = 0;
    for (std::size_t at = *title_end + 1; body.size() - at >= 3; ++row_count) {
        auto const text_end = find_nul(body.subspan(at + 2));
        if (!text_end)
            break;
        at += 2 + *text_end + 1;
    }
    box.rows.reserve(row_count);
    std::size_t position = *title_end + 1;
    while (body.size() - position >= 3) {
        uint16_t const value = u16_at(body, position);
        auto const text = body.subspan(position + 2);
        auto const text_end = find_nul(text);
        if (!text_end)
            break;
        box.rows.push_back({ decode_cp1252_field(text.first(*text_end)), value });
        position += 2 + *text_end + 1;
    }
    return box;
}

std::optional<UploadTarget> parse_upload_target_packet(std::span<uint8_t const> body)
{
    if (body.size() < 3 || body[0] != EXTENSION_VERSION)
        return std::nullopt;
    if ((body[1] & 1) == 0)
        return UploadTarget { UploadTarget::Clear {} };
    std::size_t const url_length = body[2];
    // The token is the rest of the body and must not be empty.
    if (url_length >= body.size() - 3)
        return std::nullopt;
    auto url = decode_utf8_field(body.subspan(3, url_length));
    auto token = decode_utf8_field(body.subspan(3 + url_length));
    if (!url || !token)
        return std::nullopt;
    std::string_view const address = *url;
    if (address.starts_with("https://"))
        return UploadTarget { UploadTarget::Set { std::move(*url), std::move(*token) } };
    if (address.starts_with("http://"))
        return UploadTarget { UploadTarget::RefusedInsecure { std::move(*url) } };
    return std::nullopt;
}

std::optional<PlayerBits> parse_player_bits_packet(std::span<uint8_t const> body)
{
    if (body.empty() || body[0] != EXTENSION_VERSION)
        return std::nullopt;
    // The records are counted first (an upper bound when the body is malformed), so that their list is made
    // once at its size: growing it by doubling would hold about three times what it keeps at the last step.
    std::size_t records = 0;
    for (std::size_t at = 1; at + 3 <= body.size(); ++records) {
        std::size_t const count = body[at + 2];
        at += 3;
        for (std::size_t i = 0; i < count && at + 3 <= body.size(); ++i)
            at += 3 + std::size_t { body[at + 2] };
    }
    PlayerBits bits;
    bits.records.reserve(records);
    std::size_t position = 1;
    while (position < body.size()) {
        if (!wire::fits(body, position, 3))
            return std::nullopt;
        PlayerBits::Record record;
        record.player_id = u16_at(body, position);
        std::size_t const count = u8_at(body, position + 2);
        position += 3;
        if (count > MAX_PLAYER_ENTRIES)
            return std::nullopt;
        std::vector<PlayerEntry> entries;
        entries.reserve(std::min(count, (body.size() - position) / 3));
        for (std::size_t i = 0; i < count; ++i) {
            if (!wire::fits(body, position, 3))
                return std::nullopt;
            uint16_t const key = u16_at(body, position);
            std::size_t const data_length = u8_at(body, position + 2);
            position += 3;
            if (!valid_entry_key(key) || data_length > MAX_ENTRY_DATA_BYTES || !wire::fits(body, position, data_length))
                return std::nullopt;
            auto const data = body.subspan(position, data_length);
            entries.push_back({ key, std::vector<uint8_t>(data.begin(), data.end()) });
            position += data_length;
        }
        if (!entries.empty())
            record.entries = std::make_shared<std::vector<PlayerEntry> const>(std::move(entries));
        bits.records.push_back(std::move(record));
    }
    return bits;
}

std::optional<Cosmetics> parse_cosmetics_packet(std::span<uint8_t const> body)
{
    if (body.size() < 4 || body[0] != EXTENSION_VERSION || body[1] > 3)
        return std::nullopt;
    uint8_t const kind = body[1];
    std::size_t const count = body[3];
    Cosmetics update;
    switch (kind) {
    case 0:
        if (count > MAX_OWNED_COSMETICS)
            return std::nullopt;
        update.state_code = 3;
        break;
    case 1:
        update.state_code = 4;
        break;
    case 2:
        update.state_code = body[2] == 1 ? 0 : body[2] == 2 ? 1 : 2;
        break;
    default:
        update.state_code = 6;
        break;
    }
    if (kind != 0 && count != 0)
        return std::nullopt;

    // An entry takes at least 13 bytes, so a count the body cannot hold reserves no more than the body can.
    update.entries.reserve(std::min(count, (body.size() - 4) / 13));
    std::size_t position = 4;
    for (std::size_t i = 0; i < count; ++i) {
        if (!wire::fits(body, position, 12))
            return std::nullopt;
        CosmeticEntry entry;
        entry.id = u32_at(body, position);
        entry.key = u16_at(body, position + 4);
        entry.flag = (u8_at(body, position + 6) & 1) != 0;
        uint32_t const expiry = u32_at(body, position + 7);
        if (expiry != 0)
            entry.expiry = expiry;
        std::size_t const data_length = u8_at(body, position + 11);
        position += 12;
        if (entry.id == 0 || !valid_entry_key(entry.key) || data_length > MAX_ENTRY_DATA_BYTES
            || !wire::fits(body, position, data_length + 1))
            return std::nullopt;
        auto const data = body.subspan(position, data_length);
        entry.data.assign(data.begin(), data.end());
        position += data_length;
        std::size_t const name_length = u8_at(body, position);
        position += 1;
        if (name_length > MAX_COSMETIC_NAME_BYTES || !wire::fits(body, position, name_length))
            return std::nullopt;
        entry.name = decode_cp1252_field(body.subspan(position, name_length));
        position += name_length;
        update.entries.push_back(std::move(entry));
    }
    if (position != body.size())
        return std::nullopt;
    return update;
}

void apply_cosmetics_update(CosmeticsState& state, Cosmetics update)
{
    switch (update.state_code) {
    case 0:
    case 1:
    case 2: {
        std::vector<CosmeticEntry> kept;
        if (auto* owned = std::get_if<CosmeticsState::Owned>(&state.value))
            kept = std::move(owned->entries);
        state.value = CosmeticsState::Owned { std::move(kept), update.state_code };
        break;
    }
    case 3:
        state.value = CosmeticsState::Owned { std::move(update.entries), 3 };
        break;
    case 4:
        state.value = CosmeticsState::Unavailable {};
        break;
    case 6:
        state.value = CosmeticsState::SignInNeeded {};
        break;
    default:
        break;
    }
}

}
