// The server game packet parser. Every byte of the packet is the zone's and the packet may be a reassembled one
// far longer than a datagram. Each type checks its minimum length before it reads a fixed offset; the record
// loops test what remains before each record; text fields are bounded by their width or by the packet's end.
// What a parsed packet owns (texts, lists, the boxed settings record) is proportional to the packet's length.
#include "net/packet/s2c.h"

#include "net/packet/wire_read.h"
#include "net/packet/wire_text.h"

#include <array>
#include <utility>

namespace quellix::net::packet {

namespace {

using wire::i16_at;
using wire::time31_at;
using wire::u16_at;
using wire::u32_at;
using wire::u8_at;
using SP = ServerPacket;

// Each player record is 64 bytes. The parser reads offsets 1 to 63 of it: two 20-byte text fields
// at 3 and 23, then numbers up to the flags byte at 63.
constexpr std::size_t PLAYER_RECORD_BYTES = 64;
constexpr std::size_t PLAYER_TEXT_BYTES = 20;
constexpr std::size_t FILE_NAME_BYTES = 16;
// A full map file record is a 16-byte name, a word at +16 and a size word at +20. A record of only
// 20 bytes lacks the size and can only be the last one.
constexpr std::size_t MAP_FILE_RECORD_BYTES = 24;
constexpr std::size_t MAP_FILE_RECORD_MIN_BYTES = 20;
// A single byte, then one LVZ object definition of fixed size.
constexpr std::size_t LVZ_MODIFY_RECORD_BYTES = 1 + lvz::OBJECT_DEFINITION_BYTES;
// A small record is a one-byte id plus a two-byte time word plus the seven-byte tail read by
// read_batched_tail (3 + 7 = 10). A large record has a two-byte id word instead (4 + 7 = 11).
constexpr std::size_t SMALL_BATCH_RECORD_BYTES = 10;
constexpr std::size_t LARGE_BATCH_RECORD_BYTES = 11;
// The full item block is three u16 values and one u32 (2 + 2 + 2 + 4 = 10). A tail of 2 to 9 bytes
// carries only the energy word.
constexpr std::size_t ITEM_BLOCK_FULL_BYTES = 10;
constexpr std::size_t ITEM_BLOCK_ENERGY_BYTES = 2;
// Type 25 holds a 256-byte text field at offsets 1 to 256, then a 17-byte field at 257 to 273.
// Each field must contain its NUL.
constexpr std::size_t KIND_25_FIRST_END = 257;
constexpr std::size_t KIND_25_SECOND_END = 274;

// The whole-packet minimum of each type (index = type); 1 where the type has a rule of its own or takes any
// length.
constexpr std::array<uint16_t, LAST_SERVER_TYPE + 1> MIN_LENGTH {
    0, // no type 0
    3, 1, 1, 3, 21, 10, 5, 13, 15, 28, // 1-10
    7, 3, 5, 3, static_cast<uint16_t>(arena_settings::ARENA_SETTINGS_BYTES), 17, 1, 9, 5, 7, // 11-20
    3, 3, 1, 17, 1, 3, 1, 2, 6, 2, // 21-30
    99, 5, 1, 3, 5, 38, 2, 1, 1, 16, // 31-40
    21, 17, 5, 8, 5, 16, 1, 10, 1, 5, // 41-50
    1, 7, 3, 12, 2, 1, 11, 12, 1, 1, // 51-60
    2, 1, 1, 1, 1, 1, // 61-66
};

// These wrap each outcome in IncomingPacket, so every branch of parse_typed returns one type.
// size_error always names the packet's own type.
IncomingPacket game(ServerPacket packet) { return IncomingPacket::Game { std::move(packet) }; }
IncomingPacket failure(PacketError error) { return IncomingPacket::Error { error }; }
IncomingPacket size_error(uint8_t type) { return failure(PacketError::invalid_game_size(type)); }
IncomingPacket ignored() { return IncomingPacket::Ignored {}; }

// Wire ships 0-7 are ships 1-8; anything higher is the spectator.
uint8_t ship_from_wire(uint8_t wire_ship)
{
    // Example: wire 0 gives ship 1 and wire 7 gives ship 8. Any value of SHIP_COUNT or more gives
    // SPECTATOR_SHIP.
    return wire_ship < arena_settings::SHIP_COUNT ? static_cast<uint8_t>(wire_ship + 1)
                                                  : arena_settings::SPECTATOR_SHIP;
}

// parse_chat uses this to pass through types 1 to 9 and 79 unchanged. Every other chat type
// becomes 0, so consumers see one value for all unlisted types.
bool is_kept_chat_type(uint8_t chat_type) { return (chat_type >= 1 && chat_type <= 9) || chat_type == 79; }

// A UTF-8 text from `offset` to the first NUL of `bytes`, which must be there.
Result<std::string, PacketError> nul_text(std::span<uint8_t const> bytes, std::size_t offset)
{
    // With no NUL the field is an error rather than running to the packet's end. A NUL at the
    // first byte gives an empty text.
    auto const field = bytes.subspan(offset);
    auto const nul = find_nul(field);
    if (!nul)
        return Unexpected(PacketError::missing_nul());
    return decode_utf8_field(field.first(*nul));
}

// A 14-bit two's complement value.
int16_t sign_extend_14(uint32_t bits)
{
    // Keeps the low 14 bits, so the range is -8192 to 8191. Example: 0x3FFF is 16383, which is at
    // least 0x2000, so it gives 16383 - 16384 = -1. 0x1FFF stays 8191.
    auto const value = static_cast<int32_t>(bits & 0x3FFF);
    return static_cast<int16_t>(value >= 0x2000 ? value - 0x4000 : value);
}

// The tail shared by both batched forms: the position word (x, y, low bits of x velocity), the y velocity
// word (with bits 4-5 of the x velocity) and the high byte of the x velocity.
void read_batched_tail(std::span<uint8_t const> record, std::size_t offset, BatchedPosition& position)
{
    // The tail takes 7 bytes: the u32 at `offset`, the u16 at `offset + 4` and the byte at `offset
    // + 6`. Callers pass records long enough for it.
    uint32_t const packed = u32_at(record, offset);
    uint16_t const velocity_word = u16_at(record, offset + 4);
    uint8_t const high = u8_at(record, offset + 6);
    // The packed word holds x in bits 0-13, y in bits 14-27 and the low four bits of the x
    // velocity in bits 28-31.
    position.x = static_cast<uint16_t>(packed & 0x3FFF);
    position.y = static_cast<uint16_t>((packed >> 14) & 0x3FFF);
    position.velocity_y = sign_extend_14(velocity_word);
    // The three sources form a 14-bit value. Bits 0-3 come from the packed word, bits 4-5 from the
    // top of the velocity word and bits 6-13 from the high byte. Example: all of them set gives
    // 0x3FFF, which becomes -1.
    uint32_t const velocity_x_bits
        = (packed >> 28) | (static_cast<uint32_t>(velocity_word >> 14) << 4) | (static_cast<uint32_t>(high) << 6);
    position.velocity_x = sign_extend_14(velocity_x_bits);
}

BatchedPosition read_small_batched(std::span<uint8_t const> record)
{
    BatchedPosition position;
    position.form = BatchedPosition::Form::Small;
    // The small form has a one-byte id, so ids above 255 cannot appear in it.
    position.player_id = u8_at(record, 0);
    uint16_t const time_word = u16_at(record, 1);
    // The low 10 bits are the time and the top 6 bits are the rotation, 0 to 63.
    position.time10 = static_cast<uint16_t>(time_word & 0x3FF);
    position.rotation = static_cast<uint8_t>(time_word >> 10);
    read_batched_tail(record, 3, position);
    return position;
}

BatchedPosition read_large_batched(std::span<uint8_t const> record)
{
    BatchedPosition position;
    position.form = BatchedPosition::Form::Large;
    // The low 10 bits hold the id (0 to 1023) and the top 6 bits hold the status.
    uint16_t const id_word = u16_at(record, 0);
    position.player_id = static_cast<PlayerId>(id_word & 0x3FF);
    position.status = static_cast<uint8_t>(id_word >> 10);
    uint16_t const time_word = u16_at(record, 2);
    position.time10 = static_cast<uint16_t>(time_word & 0x3FF);
    position.rotation = static_cast<uint8_t>(time_word >> 10);
    read_batched_tail(record, 4, position);
    return position;
}

IncomingPacket parse_player_entering(std::span<uint8_t const> p)
{
    SP::PlayerEntering entering;
    // Matches the loop exactly: it runs floor(size / 64) times. A packet under 64 bytes gives an
    // empty list, not an error.
    entering.players.reserve(p.size() / PLAYER_RECORD_BYTES);
    // The first record starts at the type byte, which takes the place of the record's unread first byte.
    for (std::size_t at = 0; p.size() - at >= PLAYER_RECORD_BYTES; at += PLAYER_RECORD_BYTES) {
        auto const record = p.subspan(at, PLAYER_RECORD_BYTES);
        // up_to_nul takes the bytes before the first NUL, or all 20 if there is none. A name that
        // fills the field has no terminator.
        auto name = decode_utf8_field(up_to_nul(record.subspan(3, PLAYER_TEXT_BYTES)));
        // One bad text fails the whole packet. Players already parsed from earlier records are
        // dropped.
        if (!name)
            return failure(name.error());
        auto squad = decode_utf8_field(up_to_nul(record.subspan(23, PLAYER_TEXT_BYTES)));
        if (!squad)
            return failure(squad.error());
        EnteringPlayer player;
        player.ship = ship_from_wire(u8_at(record, 1));
        player.name = std::move(*name);
        player.squad = std::move(*squad);
        player.kill_points = u32_at(record, 43);
        player.flag_points = u32_at(record, 47);
        player.player_id = u16_at(record, 51);
        player.frequency = u16_at(record, 53);
        player.kills = u16_at(record, 55);
        player.deaths = u16_at(record, 57);
        player.turret_host_id = u16_at(record, 59);
        player.flags_carried = u16_at(record, 61);
        // Only bit 0 (crown) and bit 7 (bot) are read. The other bits are ignored.
        uint8_t const flags = u8_at(record, 63);
        player.crown = (flags & 0x01) != 0;
        player.bot = (flags & 0x80) != 0;
        entering.players.push_back(std::move(player));
    }
    return game(std::move(entering));
}

IncomingPacket parse_large_position(std::span<uint8_t const> p)
{
    SP::LargePosition position;
    // Type 5's minimum of 21 covers every offset read here, 1 through 20.
    position.rotation = u8_at(p, 1);
    position.time = u16_at(p, 2);
    position.x = u16_at(p, 4);
    position.velocity_y = i16_at(p, 6);
    position.player_id = u16_at(p, 8);
    position.velocity_x = i16_at(p, 10);
    position.unused_byte = u8_at(p, 12);
    position.status = u8_at(p, 13);
    position.delay_ticks = u8_at(p, 14);
    position.y = u16_at(p, 15);
    position.bounty = u16_at(p, 17);
    position.weapon = u16_at(p, 19);
    // Whatever follows byte 20 is the optional item block. Example: a 23-byte packet leaves a
    // 2-byte tail, which gives the energy-only form.
    position.items = parse_item_block(p.subspan(21));
    return game(position);
}

IncomingPacket parse_small_position(std::span<uint8_t const> p)
{
    SP::SmallPosition position;
    // Type 40's minimum of 16 covers offsets up to 15. The item block tail starts at 16.
    position.rotation = u8_at(p, 1);
    position.time = u16_at(p, 2);
    position.x = u16_at(p, 4);
    position.delay_ticks = u8_at(p, 6);
    position.bounty = u8_at(p, 7);
    position.player_id = u8_at(p, 8);
    position.status = u8_at(p, 9);
    position.velocity_y = i16_at(p, 10);
    position.y = u16_at(p, 12);
    position.velocity_x = i16_at(p, 14);
    position.items = parse_item_block(p.subspan(16));
    return game(position);
}

IncomingPacket parse_chat(std::span<uint8_t const> p)
{
    // The text starts at offset 5, after the chat type, a byte and a u16. Type 7's minimum of 5
    // allows an empty span here, and an empty span has no NUL, so it is an error.
    auto const text = p.subspan(5);
    auto const nul = find_nul(text);
    if (!nul)
        return failure(PacketError::missing_nul());
    uint8_t const chat_type = u8_at(p, 1);
    return game(SP::Chat { is_kept_chat_type(chat_type) ? chat_type : uint8_t { 0 }, u8_at(p, 2), u16_at(p, 3),
        decode_cp1252_field(text.first(*nul)) });
}

IncomingPacket parse_arena_settings_packet(std::span<uint8_t const> p)
{
    // A longer packet is cut to the record: bytes past the fields a type reads are ignored.
    auto settings = arena_settings::parse_arena_settings(p.first(arena_settings::ARENA_SETTINGS_BYTES));
    // Any failure of the settings parser is reported as the size error for type 15.
    if (!settings)
        return size_error(p[0]);
    // The record is held through a shared pointer to const, so copies of the packet share one
    // settings record.
    return game(SP::ArenaSettings { std::make_shared<arena_settings::ArenaSettings const>(std::move(*settings)) });
}

IncomingPacket parse_file_packet(std::span<uint8_t const> p)
{
    // Both file types have a minimum of 17, so the 16-byte name at offset 1 always fits.
    auto name = read_fixed_text(p, 1, FILE_NAME_BYTES);
    if (!name)
        return failure(name.error());
    // Everything after the name becomes the content, which may be empty.
    auto const rest = p.subspan(1 + FILE_NAME_BYTES);
    std::vector<uint8_t> bytes(rest.begin(), rest.end());
    // Only types 16 and 42 reach here: 16 yields FileBytes and every other type yields MapFile.
    if (p[0] == 16)
        return game(SP::FileBytes { std::move(*name), std::move(bytes) });
    return game(SP::MapFile { std::move(*name), std::move(bytes) });
}

IncomingPacket parse_kind_25(std::span<uint8_t const> p)
{
    // The table gives type 25 a minimum of 1, so lengths are checked here. The first text is
    // decoded before the second length is checked. A 260-byte packet with no NUL in the first
    // field therefore reports missing_nul, not a size error.
    if (p.size() < KIND_25_FIRST_END)
        return size_error(p[0]);
    auto const first = p.subspan(1, KIND_25_FIRST_END - 1);
    auto const first_nul = find_nul(first);
    if (!first_nul)
        return failure(PacketError::missing_nul());
    auto long_text = decode_utf8_field(first.first(*first_nul));
    if (!long_text)
        return failure(long_text.error());
    if (p.size() < KIND_25_SECOND_END)
        return size_error(p[0]);
    auto const second = p.subspan(KIND_25_FIRST_END, KIND_25_SECOND_END - KIND_25_FIRST_END);
    auto const second_nul = find_nul(second);
    if (!second_nul)
        return failure(PacketError::missing_nul());
    auto short_text = decode_utf8_field(second.first(*second_nul));
    if (!short_text)
        return failure(short_text.error());
    return game(SP::TextPair { std::move(*long_text), std::move(*short_text) });
}

IncomingPacket parse_map_information(std::span<uint8_t const> p)
{
    SP::MapInformation information;
    // The +1 leaves room for a trailing 20-to-23-byte record. Example: 45 bytes gives 44 / 24 + 1
    // = 2. The loop reads a full record at 1, then a partial one at 25 (20 bytes remain) and
    // stops.
    information.files.reserve((p.size() - 1) / MAP_FILE_RECORD_BYTES + 1);
    // A record needs at least 20 bytes. Type 41's minimum of 21 guarantees at least one record.
    for (std::size_t at = 1; p.size() - at >= MAP_FILE_RECORD_MIN_BYTES; at += MAP_FILE_RECORD_BYTES) {
        auto name = decode_utf8_field(up_to_nul(p.subspan(at, FILE_NAME_BYTES)));
        if (!name)
            return failure(name.error());
        // The size starts at 0 with its presence flag false. Only a full 24-byte record sets them.
        MapFileInfo file { std::move(*name), u32_at(p, at + 16), 0, false };
        if (p.size() - at >= MAP_FILE_RECORD_BYTES) {
            file.size = u32_at(p, at + 20);
            file.size_present = true;
        }
        information.files.push_back(std::move(file));
        // A partial record is the last one. Breaking here stops `at` from stepping past the end,
        // which would wrap the unsigned subtraction in the loop test.
        if (p.size() - at < MAP_FILE_RECORD_BYTES)
            break;
    }
    return game(std::move(information));
}

IncomingPacket parse_arena_list(std::span<uint8_t const> p)
{
    SP::ArenaList list;
    // An entry can be 3 bytes, so count the entries first rather than let the list grow in steps.
    std::size_t entry_count = 0;
    for (std::size_t at = 1; p.size() - at > 2; ++entry_count) {
        auto const nul = find_nul(p.subspan(at));
        if (!nul || p.size() - (at + *nul + 1) < 2)
            break;
        at += *nul + 3;
    }
    list.arenas.reserve(entry_count);
    std::size_t at = 1;
    // The loop stops once 2 or fewer bytes remain, so a trailing 1 or 2 bytes are ignored.
    while (p.size() - at > 2) {
        auto const name_bytes = p.subspan(at);
        auto const nul = find_nul(name_bytes);
        // A name with no NUL is a size error here, not missing_nul.
        if (!nul)
            return size_error(p[0]);
        auto name = decode_utf8_field(name_bytes.first(*nul));
        if (!name)
            return failure(name.error());
        at += *nul + 1;
        if (p.size() - at < 2)
            return size_error(p[0]);
        int16_t const count = i16_at(p, at);
        at += 2;
        // A negative count marks the arena the client is in.
        auto const magnitude = static_cast<uint16_t>(count < 0 ? -static_cast<int32_t>(count) : count);
        list.arenas.push_back({ std::move(*name), magnitude, count < 0 });
    }
    return game(std::move(list));
}

IncomingPacket parse_lvz_modify(std::span<uint8_t const> p)
{
    SP::LvzModify modify;
    // Whole records only. Leftover bytes short of one record are ignored, and a one-byte packet
    // gives no messages.
    std::size_t const count = (p.size() - 1) / LVZ_MODIFY_RECORD_BYTES;
    modify.messages.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto const record = p.subspan(1 + i * LVZ_MODIFY_RECORD_BYTES, LVZ_MODIFY_RECORD_BYTES);
        modify.messages.push_back(
            { record[0], lvz::decode_object_definition(record.subspan<1, lvz::OBJECT_DEFINITION_BYTES>()) });
    }
    return game(std::move(modify));
}

template <typename Batch>
IncomingPacket parse_batch(
    std::span<uint8_t const> p, std::size_t record_bytes, BatchedPosition (*read)(std::span<uint8_t const>))
{
    Batch batch;
    // Example: a 25-byte type 57 packet gives 24 / 10 = 2 records. Its last 4 bytes are ignored.
    std::size_t const count = (p.size() - 1) / record_bytes;
    batch.positions.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        batch.positions.push_back(read(p.subspan(1 + i * record_bytes, record_bytes)));
    return game(std::move(batch));
}

std::vector<uint16_t> u16_list(std::span<uint8_t const> p)
{
    // One value per two bytes after the type byte, so an odd trailing byte is ignored. Types 34
    // and 53 both have a minimum of 3, so they yield at least one value.
    std::vector<uint16_t> values((p.size() - 1) / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = u16_at(p, 1 + 2 * i);
    return values;
}

IncomingPacket parse_typed(uint8_t type, std::span<uint8_t const> p)
{
    // Each fixed-offset case reads only bytes covered by its type's MIN_LENGTH. The switch covers
    // every type from 1 to 66, so the default is reached only for types parse_s2c_packet already
    // rejects.
    switch (type) {
    case 1:
        return game(SP::OwnPlayerId { u16_at(p, 1) });
    case 2:
        return game(SP::EmptyPacket<2> {});
    case 3:
        return parse_player_entering(p);
    case 4:
        return game(SP::PlayerLeaving { u16_at(p, 1) });
    case 5:
        return parse_large_position(p);
    case 6:
        return game(SP::PlayerDeath { u8_at(p, 1), u16_at(p, 2), u16_at(p, 4), u16_at(p, 6), u16_at(p, 8) });
    case 7:
        return parse_chat(p);
    case 8:
        return game(SP::PrizeTaken { time31_at(p, 1), u16_at(p, 5), u16_at(p, 7), i16_at(p, 9), u16_at(p, 11) });
    case 9:
        return game(SP::ScoreUpdate { u16_at(p, 1), u32_at(p, 3), u32_at(p, 7), u16_at(p, 11), u16_at(p, 13) });
    case 10:
        return game(
            SP::LoginReply { login_response_from_wire(u8_at(p, 1)), u32_at(p, 2), u8_at(p, 19) != 0, u32_at(p, 24) });
    case 11:
        return game(SP::Goal { u16_at(p, 1), u32_at(p, 3) });
    case 12:
        // Everything from offset 3 to the end is copied into the packet.
        return game(SP::WordAndBytes { u16_at(p, 1), std::vector<uint8_t>(p.begin() + 3, p.end()) });
    case 13:
        return game(SP::FrequencyChange { u16_at(p, 1), u16_at(p, 3) });
    case 14:
        // Type 14's minimum of 3 guarantees only the first id. The second id is read only when 5
        // or more bytes are present; otherwise it is NO_PLAYER.
        return game(SP::TurretAttach { u16_at(p, 1), p.size() >= 5 ? u16_at(p, 3) : player::NO_PLAYER });
    case 15:
        return parse_arena_settings_packet(p);
    case 16:
    case 42:
        return parse_file_packet(p);
    case 17:
        return game(SP::EmptyPacket<17> {});
    case 18:
        return game(SP::FlagPosition { u16_at(p, 1), u16_at(p, 3), u16_at(p, 5), u16_at(p, 7) });
    case 19:
        return game(SP::FlagClaim { u16_at(p, 1), u16_at(p, 3) });
    case 20:
        return game(SP::FlagVictory { u16_at(p, 1), u32_at(p, 3) });
    case 21:
        return game(SP::TurretKickOff { u16_at(p, 1) });
    case 22:
        return game(SP::FlagsDropped { u16_at(p, 1) });
    case 23:
        return game(SP::EmptyPacket<23> {});
    case 24:
        return game(SP::SecurityRequest { u32_at(p, 1), u32_at(p, 5), time31_at(p, 9), u32_at(p, 13) });
    case 25:
        return parse_kind_25(p);
    case 26:
        return game(SP::ScoreReset { u16_at(p, 1) });
    case 27:
        return game(SP::ShipReset {});
    case 28:
        // The length selects the form: exactly 2 bytes gives the one-byte value, and 3 or more
        // give the u16 at 1.
        if (p.size() == 2)
            return game(SP::ExtraPositionData { u8_at(p, 1), std::nullopt });
        return game(SP::ExtraPositionData { std::nullopt, u16_at(p, 1) });
    case 29:
        return game(SP::ShipChange { ship_from_wire(u8_at(p, 1)), u16_at(p, 2), u16_at(p, 4) });
    case 30:
        return game(SP::SwitchPacket<30> { u8_at(p, 1) != 0 });
    case 31: {
        SP::PlayerBanner banner { u16_at(p, 1), {} };
        // Relies on type 31's minimum of 99 covering the banner bytes that start at offset 3.
        std::copy_n(p.begin() + 3, BANNER_BYTES, banner.banner.begin());
        return game(banner);
    }
    case 32:
        return game(SP::PrizeGrant { u16_at(p, 1), i16_at(p, 3) });
    case 33:
        // A one-byte type 33 is a valid empty form. Two to 16 bytes is a size error, and 17 or
        // more gives a brick drop.
        if (p.size() == 1)
            return game(SP::EmptyPacket<33> {});
        if (p.size() < 17)
            return size_error(type);
        return game(SP::BrickDrop {
            u16_at(p, 1), u16_at(p, 3), u16_at(p, 5), u16_at(p, 7), u16_at(p, 9), u16_at(p, 11), time31_at(p, 13) });
    case 34:
        return game(SP::TurfFlagOwners { u16_list(p) });
    case 35: {
        SP::PointsAward award;
        // One award per 4 bytes: a u16 at +1 and a u16 at +3. Leftover bytes are ignored.
        award.awards.resize((p.size() - 1) / 4);
        for (std::size_t i = 0; i < award.awards.size(); ++i)
            award.awards[i] = { u16_at(p, 1 + 4 * i), u16_at(p, 3 + 4 * i) };
        return game(std::move(award));
    }
    case 36:
        // Type 36's minimum of 38 covers the final u32 at offset 34.
        return game(SP::VictoryFigures { u8_at(p, 1) != 0, u16_at(p, 2),
            { u32_at(p, 4), u32_at(p, 8), u32_at(p, 12), u32_at(p, 16), u32_at(p, 20), u32_at(p, 24) },
            { u16_at(p, 28), u16_at(p, 30), u16_at(p, 32) }, u32_at(p, 34) });
    case 37:
        return game(SP::SwitchPacket<37> { u8_at(p, 1) != 0 });
    case 38:
        return game(SP::EmptyPacket<38> {});
    case 39:
        return game(SP::EmptyPacket<39> {});
    case 40:
        return parse_small_position(p);
    case 41:
        return parse_map_information(p);
    case 43:
        return game(SP::CrownSet { u32_at(p, 1) });
    case 44:
        return game(SP::CrownToggle { u8_at(p, 1) != 0, u32_at(p, 2), u16_at(p, 6) });
    case 45:
        return game(SP::CrownExtend { u32_at(p, 1) });
    case 46:
        return game(SP::BallPosition {
            u8_at(p, 1), u16_at(p, 2), u16_at(p, 4), i16_at(p, 6), i16_at(p, 8), u16_at(p, 10), time31_at(p, 12) });
    case 47:
        return parse_arena_list(p);
    case 48:
        return game(SP::HeaderAndBytes {
            u8_at(p, 1), u16_at(p, 2), u16_at(p, 4), u32_at(p, 6), std::vector<uint8_t>(p.begin() + 10, p.end()) });
    case 49:
        return game(SP::EmptyPacket<49> {});
    case 50:
        return game(SP::ServerWarp { u16_at(p, 1), u16_at(p, 3) });
    case 51: {
        auto text = nul_text(p, 1);
        if (!text)
            return failure(text.error());
        return game(SP::ServerText { std::move(*text) });
    }
    case 52:
        return game(SP::WordAndNumber { u16_at(p, 1), u32_at(p, 3) });
    case 53:
        return game(SP::LvzToggle { u16_list(p) });
    case 54:
        return parse_lvz_modify(p);
    case 55:
        return game(SP::DamageReports { u8_at(p, 1) != 0 });
    case 56:
        return game(SP::EmptyPacket<56> {});
    case 57:
        return parse_batch<SP::BatchedSmall>(p, SMALL_BATCH_RECORD_BYTES, read_small_batched);
    case 58:
        return parse_batch<SP::BatchedLarge>(p, LARGE_BATCH_RECORD_BYTES, read_large_batched);
    case 59:
        return game(SP::EmptyPacket<59> {});
    case 60:
        return game(parse_select_box_packet(p.subspan(1)));
    case 61:
        // The rich HUD parser never fails, so this type always yields Game. Type 61's minimum of 2
        // guarantees the body has its version byte.
        return game(SP::RichHud { parse_rich_hud_packet(p.subspan(1)) });
    case 62:
        // A malformed body in types 62, 64, 65 or 66 is Ignored rather than an error, so the
        // packet is dropped without failing the stream.
        if (auto notification = parse_server_notification(p.subspan(1)))
            return game(std::move(*notification));
        return ignored();
    case 63:
        // A lone type 63 byte is Ignored. Any longer packet uses only byte 1.
        if (p.size() == 1)
            return ignored();
        return game(SP::ClearState { u8_at(p, 1) });
    case 64:
        if (auto target = parse_upload_target_packet(p.subspan(1)))
            return game(std::move(*target));
        return ignored();
    case 65:
        if (auto bits = parse_player_bits_packet(p.subspan(1)))
            return game(std::move(*bits));
        return ignored();
    case 66:
        if (auto cosmetics = parse_cosmetics_packet(p.subspan(1)))
            return game(std::move(*cosmetics));
        return ignored();
    default:
        return failure(PacketError::unknown_game_kind(type));
    }
}

}

IncomingPacket parse_s2c_packet(std::span<uint8_t const> bytes)
{
    // An empty span has no type byte, so the error carries type 0.
    if (bytes.empty())
        return size_error(0);
    uint8_t const type = bytes[0];
    // The range check must come before indexing MIN_LENGTH, which has entries only for 0 to
    // LAST_SERVER_TYPE.
    if (type < FIRST_SERVER_TYPE || type > LAST_SERVER_TYPE)
        return failure(PacketError::unknown_game_kind(type));
    // Example: a 20-byte type 5 packet is below its minimum of 21, so it gives the size error for
    // type 5.
    if (bytes.size() < MIN_LENGTH[type])
        return size_error(type);
    return parse_typed(type, bytes);
}

Result<std::string, PacketError> read_fixed_text(std::span<uint8_t const> packet, std::size_t offset, std::size_t width)
{
    // The kind is used only in the error. An empty packet gives kind 0.
    uint8_t const kind = packet.empty() ? uint8_t { 0 } : packet[0];
    // The whole field must lie inside the packet. A field with no NUL is taken whole rather than
    // rejected.
    if (!wire::fits(packet, offset, width))
        return Unexpected(PacketError::invalid_game_size(kind));
    return decode_utf8_field(up_to_nul(packet.subspan(offset, width)));
}

ItemBlock parse_item_block(std::span<uint8_t const> tail)
{
    ItemBlock items;
    // Bytes past the first 10 are ignored.
    if (tail.size() >= ITEM_BLOCK_FULL_BYTES) {
        items.form = ItemBlockForm::Full;
        items.block = { u16_at(tail, 0), u16_at(tail, 2), u16_at(tail, 4), u32_at(tail, 6) };
    } else if (tail.size() >= ITEM_BLOCK_ENERGY_BYTES) {
        items.form = ItemBlockForm::EnergyOnly;
        items.block.energy = u16_at(tail, 0);
    }
    // A tail of 0 or 1 bytes leaves the block as default-constructed.
    return items;
}

}
