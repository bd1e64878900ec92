// The client's game packets laid out byte by byte.
#include "net/packet/c2s.h"

#include "base/clock.h"
#include "base/game_time.h"
#include "base/parse_int.h"
#include "base/unicode.h"
#include "base/verify.h"

#include <algorithm>
#include <cstring>

namespace quellix::net::packet {

namespace {

// The checksum byte follows the type (1), rotation (1), time (4), vx (2) and y (2) bytes: 1 + 1 +
// 4 + 2 + 2 = 10.
constexpr std::size_t POSITION_CHECKSUM_OFFSET = 10;
// The type byte and the u32 base tick.
constexpr std::size_t DAMAGE_HEADER_BYTES = 5;
// Four u16 fields (attacker, weapon, energy, damage) and the one-byte tick delta: 4 x 2 + 1 = 9.
constexpr std::size_t DAMAGE_RECORD_BYTES = 9;
constexpr uint8_t MAX_DAMAGE_TICK_DELTA = 255;

// Together these pin 56 as the largest record count that still fits: 5 + 9 x 56 = 509 fits the
// reliable payload limit, while 57 records would need 518 bytes and does not.
static_assert(DAMAGE_HEADER_BYTES + DAMAGE_RECORD_BYTES * MAX_DAMAGE_RECORDS_PER_PACKET <= MAX_RELIABLE_PAYLOAD_BYTES);
static_assert(
    DAMAGE_HEADER_BYTES + DAMAGE_RECORD_BYTES * (MAX_DAMAGE_RECORDS_PER_PACKET + 1) > MAX_RELIABLE_PAYLOAD_BYTES);

// The login packet's constant bytes.
constexpr uint8_t LOGIN_FIXED_BYTE = 4;
// With these zeros the login packet totals 101 bytes: 1 + 1 + 32 + 32 + 4 + 1 + 2 + 2 + 2 + 2 + 2
// + 4 + 4 + 12.
constexpr std::size_t LOGIN_TRAILING_ZEROS = 12;

// Field widths of the registration form.
constexpr std::size_t REGISTRATION_NAME_BYTES = 32;
// The fields sit back to back after the type byte, at offsets 1, 33, 97 and 129, so the state
// field ends at 153, where the sex byte goes.
constexpr std::size_t REGISTRATION_EMAIL_BYTES = 64;
constexpr std::size_t REGISTRATION_CITY_BYTES = 32;
constexpr std::size_t REGISTRATION_STATE_BYTES = 24;

// The registration this client sends: it asks the player nothing, so every zone sees the same values.
constexpr std::string_view REGISTRATION_NAME = "quellix";
// Each fixed value is shorter than its field, so write_form_text never cuts these.
constexpr std::string_view REGISTRATION_EMAIL = "quellix@zorvane.net";
constexpr std::string_view REGISTRATION_CITY = "quellix city";
constexpr std::string_view REGISTRATION_STATE = "quellix state";

// Every builder starts here, so byte 0 of each packet is its ClientPacketType.
OutgoingPacket start_packet(ClientPacketType type)
{
    OutgoingPacket packet;
    packet.push_u8(static_cast<uint8_t>(type));
    return packet;
}

// Sends the two's-complement bits unchanged, so -1 goes out as 0xFFFF.
void push_i16(OutgoingPacket& packet, int16_t value) { packet.push_u16(static_cast<uint16_t>(value)); }

// Text bytes in a field of `width` bytes, zero-padded; the text must fit.
template <std::size_t Width>
std::array<uint8_t, Width> fixed_field(std::string_view text)
{
    // Callers check the length first: build_login_record refuses long texts, and choose_arena
    // passes only names of at most 16 bytes. A text of exactly Width bytes fills the field and
    // leaves no NUL.
    QX_VERIFY(text.size() <= Width);
    std::array<uint8_t, Width> field {};
    std::memcpy(field.data(), text.data(), text.size());
    return field;
}

// Writes `text` at `offset` of `form`, cut at a character boundary to `width` bytes; the rest of the field is
// zero.
void write_form_text(RegistrationForm& form, std::size_t offset, std::size_t width, std::string_view text)
{
    // offset + width must lie within the 766-byte form, or subspan's precondition is broken.
    auto const field = std::span(form).subspan(offset, width);
    // Clearing first keeps no bytes of an earlier text when a reused form gets a shorter one.
    std::fill(field.begin(), field.end(), uint8_t { 0 });
    auto const cut = base::cut_to_bytes(text, width);
    std::memcpy(field.data(), cut.data(), cut.size());
}

// Little-endian: 0x01020304 is written as 04 03 02 01.
void write_form_u32(RegistrationForm& form, std::size_t offset, uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        form[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The arena word and the name field of an arena login; the name stays all zero unless the word is
// ARENA_WORD_NAMED.
struct ArenaChoice {
    uint16_t word;
    std::array<uint8_t, ARENA_NAME_BYTES> name;
};

// Tried in order: no arena gives ANY, then a number, then a name. "+7" gives word 7; "70000" does
// not fit a u16, so the parser refuses it and, at 5 bytes, it is sent as a name.
ArenaChoice choose_arena(std::optional<std::string_view> arena)
{
    if (!arena)
        return { ARENA_WORD_ANY, {} };
    // An optional "+" and digits: what the strict decimal parser of a u16 accepts ("-12" and a lone "+" are not).
    if (auto const number = base::parse_decimal<uint16_t>(*arena))
        return { *number, {} };
    // A name of exactly 16 bytes fills the field with no NUL; a 17-byte name falls through to ANY.
    if (arena->size() <= ARENA_NAME_BYTES)
        return { ARENA_WORD_NAMED, fixed_field<ARENA_NAME_BYTES>(*arena) };
    return { ARENA_WORD_ANY, {} };
}

// Raises the size to the minimum and caps it at 0xFFFF: width 1280 gives 1920, 2560 stays 2560,
// 100000 gives 65535.
uint16_t view_word(uint32_t size, uint32_t minimum)
{
    return static_cast<uint16_t>(std::clamp<uint32_t>(size, minimum, 0xFFFF));
}

uint8_t damage_tick_delta(uint32_t base_tick, uint32_t tick)
{
    // A record before the base reads as a delta past the byte's range.
    uint32_t const delta = base::tick_elapsed(tick, base_tick);
    // With base 1000, tick 1003 gives 3 and tick 1400 gives 255.
    return static_cast<uint8_t>(std::min<uint32_t>(delta, MAX_DAMAGE_TICK_DELTA));
}

// The packet is 5 + 9 x n bytes for n records; callers keep n at 56 or fewer.
OutgoingPacket damage_report_packet(std::span<DamageRecord const> records)
{
    auto packet = start_packet(ClientPacketType::DamageReport);
    // An empty span would have no front(), so base tick 0 stands in and the packet is the 5-byte
    // header alone.
    uint32_t const base_tick = records.empty() ? 0 : records.front().tick;
    packet.push_u32(base_tick);
    for (auto const& record : records) {
        packet.push_u16(record.attacker);
        packet.push_u16(record.weapon);
        packet.push_u16(record.energy);
        packet.push_u16(record.damage);
        packet.push_u8(damage_tick_delta(base_tick, record.tick));
    }
    return packet;
}

// The shared 6-byte layout of the ball pickup and the goal: type, ball, u32 time.
OutgoingPacket ball_event(ClientPacketType type, uint8_t ball, uint32_t time)
{
    auto packet = start_packet(type);
    packet.push_u8(ball);
    packet.push_u32(time);
    return packet;
}

// The 3-byte layout of every request that carries one u16 after its type.
OutgoingPacket word_packet(ClientPacketType type, uint16_t value)
{
    auto packet = start_packet(type);
    packet.push_u16(value);
    return packet;
}

}

std::string_view to_string(BuildError error)
{
    switch (error) {
    case BuildError::NameTooLong:
        return "name is longer than 32 bytes";
    case BuildError::PasswordTooLong:
        return "password is longer than 32 bytes";
    case BuildError::TextTooLong:
        return "text does not fit in one packet";
    }
    // Reached only for a value outside the enumerators, since each enumerator returns in the
    // switch.
    return "unknown packet build error";
}

// 27 bytes: type, ship, a u16, width, height, arena word, the 16-byte name and a final 0.
OutgoingPacket build_arena_login(std::optional<std::string_view> arena, uint32_t view_width, uint32_t view_height)
{
    auto const choice = choose_arena(arena);
    auto packet = start_packet(ClientPacketType::ArenaLogin);
    packet.push_u8(SHIP_REQUEST_SPECTATOR);
    packet.push_u16(1);
    packet.push_u16(view_word(view_width, ARENA_LOGIN_MIN_VIEW_WIDTH));
    packet.push_u16(view_word(view_height, ARENA_LOGIN_MIN_VIEW_HEIGHT));
    packet.push_u16(choice.word);
    packet.push_bytes(choice.name);
    packet.push_u8(0);
    return packet;
}

// With shields 1, super 0 and a first item count of 3, the word is 1 | 3 << 2 = 0x0D. Counts are
// masked to four bits, so a count of 17 is sent as 1, and the seven counts fill bits 2 to 29.
uint32_t position_item_word(PositionReport const& report)
{
    uint32_t word = (report.shields & 1u) | ((report.super & 1u) << 1);
    for (std::size_t i = 0; i < report.item_counts.size(); ++i)
        word |= (report.item_counts[i] & 0xFu) << (2 + 4 * i);
    return word;
}

OutgoingPacket build_position_packet(PositionReport const& report)
{
    auto packet = start_packet(ClientPacketType::Position);
    packet.push_u8(report.rotation);
    packet.push_u32(report.time);
    push_i16(packet, report.vx);
    packet.push_u16(report.y);
    packet.push_u8(0); // The checksum, once the other 21 bytes are in place.
    packet.push_u8(report.status);
    packet.push_u16(report.x);
    push_i16(packet, report.vy);
    packet.push_u16(report.bounty);
    packet.push_u16(report.energy);
    packet.push_u16(report.weapon);

    // The XOR covers all 22 bytes with a 0 at offset 10, so it leaves the checksum byte itself
    // out. Once the checksum is stored, all 22 bytes XOR to 0.
    uint8_t checksum = 0;
    for (uint8_t const byte : packet.bytes())
        checksum ^= byte;
    packet.mutable_bytes()[POSITION_CHECKSUM_OFFSET] = checksum;

    // The block goes after the checksum, so the checksum never covers it: 22 + 2 + 2 + 2 + 4 = 32
    // bytes. Any shields value other than 2 adds the block, but only bit 0 reaches the item word.
    if (report.shields != SHIELDS_NO_EXTRA_BLOCK) {
        packet.push_u16(report.energy_extra);
        packet.push_u16(report.latency);
        packet.push_u16(report.timer);
        packet.push_u32(position_item_word(report));
    }
    return packet;
}

// The limits count bytes, not characters, so a multi-byte name may be refused with fewer than 32
// characters. The name is checked first, so when both are too long the error is NameTooLong.
Result<LoginRecord, BuildError> build_login_record(std::string_view name, std::string_view password, bool new_user,
    uint32_t machine_id, uint16_t timezone_bias, uint16_t client_version, uint32_t fixed_id)
{
    if (name.size() > LOGIN_TEXT_BYTES)
        return Unexpected(BuildError::NameTooLong);
    if (password.size() > LOGIN_TEXT_BYTES)
        return Unexpected(BuildError::PasswordTooLong);
    LoginRecord record;
    record.name = fixed_field<LOGIN_TEXT_BYTES>(name);
    record.password = fixed_field<LOGIN_TEXT_BYTES>(password);
    record.new_user = new_user ? 1 : 0;
    record.machine_id = machine_id;
    record.timezone_bias = timezone_bias;
    record.client_version = client_version;
    record.fixed_id = fixed_id;
    return record;
}

Result<LoginRecord, BuildError> build_client_login_record(
    std::string_view name, std::string_view password, bool new_user)
{
    // The machine id, client version and fixed id are fixed constants; only the time-zone bias is
    // read at call time.
    return build_login_record(name, password, new_user, LOGIN_MACHINE_ID, base::timezone_bias_minutes(),
        LOGIN_CLIENT_VERSION, LOGIN_FIXED_ID);
}

// Fields in wire order: the password starts at LOGIN_PASSWORD_OFFSET (34). The VERIFY checks that
// the layout adds up to the 101 bytes set by the constants.
OutgoingPacket build_login_packet(LoginRecord const& record)
{
    auto packet = start_packet(ClientPacketType::Login);
    packet.push_u8(record.new_user);
    packet.push_bytes(record.name);
    packet.push_bytes(record.password);
    packet.push_u32(record.machine_id);
    packet.push_u8(LOGIN_FIXED_BYTE);
    packet.push_u16(record.timezone_bias);
    packet.push_u16(0);
    packet.push_u16(record.client_version);
    packet.push_u16(LOGIN_BUILD_WORD_A);
    packet.push_u16(LOGIN_BUILD_WORD_B);
    packet.push_u32(LOGIN_BUILD_NUMBER);
    packet.push_u32(record.fixed_id);
    packet.push_bytes(std::array<uint8_t, LOGIN_TRAILING_ZEROS> {});
    QX_VERIFY(packet.size() == LOGIN_PACKET_BYTES);
    return packet;
}

// The texts are copied whole, with no length check; build_registration_form cuts them when writing
// the form.
RegistrationRecord build_registration_record(
    std::string_view name, std::string_view email, std::string_view city, std::string_view state, bool female)
{
    return RegistrationRecord {
        std::string(name),
        std::string(email),
        std::string(city),
        std::string(state),
        female,
    };
}

RegistrationRecord build_client_registration_record()
{
    return build_registration_record(
        REGISTRATION_NAME, REGISTRATION_EMAIL, REGISTRATION_CITY, REGISTRATION_STATE, true);
}

RegistrationForm new_registration_buffer() { return RegistrationForm {}; }

// Writes bytes 0 to 164: the type, four text fields ending at 153, the sex byte, the 3 trailer
// bytes at 154 to 156, and two zero words at 157 and 161. The zero words are written explicitly so
// that a reused form holds no old values there.
void build_registration_form(RegistrationRecord const& record, RegistrationForm& form)
{
    form[0] = static_cast<uint8_t>(ClientPacketType::RegistrationForm);
    write_form_text(form, 1, REGISTRATION_NAME_BYTES, record.name);
    write_form_text(form, 33, REGISTRATION_EMAIL_BYTES, record.email);
    write_form_text(form, 97, REGISTRATION_CITY_BYTES, record.city);
    write_form_text(form, 129, REGISTRATION_STATE_BYTES, record.state);
    // An ASCII letter: 'F' when female, else 'M'.
    form[153] = record.female ? 'F' : 'M';
    std::copy(record.trailer.begin(), record.trailer.end(), form.begin() + 154);
    write_form_u32(form, 157, 0);
    write_form_u32(form, 161, 0);
}

// Never returns an empty vector. 120 records reserve (120 + 55) / 56 = 3 packets and are split 56,
// 56 and 8, each packet with its own base tick.
std::vector<OutgoingPacket> build_damage_report(std::span<DamageRecord const> records)
{
    if (records.empty())
        return { damage_report_packet(records) };
    std::vector<OutgoingPacket> packets;
    packets.reserve((records.size() + MAX_DAMAGE_RECORDS_PER_PACKET - 1) / MAX_DAMAGE_RECORDS_PER_PACKET);
    while (!records.empty()) {
        auto const count = std::min(records.size(), MAX_DAMAGE_RECORDS_PER_PACKET);
        packets.push_back(damage_report_packet(records.first(count)));
        records = records.subspan(count);
    }
    return packets;
}

// 40 bytes: the type, six u32 values, seven u16 values and a 0: 1 + 24 + 14 + 1.
OutgoingPacket build_security_response(SecurityReport const& report)
{
    auto packet = start_packet(ClientPacketType::SecurityResponse);
    packet.push_u32(report.weapon_count);
    packet.push_u32(report.settings_checksum);
    packet.push_u32(report.client_checksum);
    packet.push_u32(report.map_checksum);
    packet.push_u32(report.late_total);
    packet.push_u32(report.on_time_total);
    packet.push_u16(report.late_count);
    packet.push_u16(report.on_time_count);
    packet.push_u16(report.mean_lag);
    packet.push_u16(report.round_trip);
    packet.push_u16(report.round_trip_mean);
    packet.push_u16(report.round_trip_min);
    packet.push_u16(report.round_trip_max);
    packet.push_u8(0);
    QX_VERIFY(packet.size() == SECURITY_RESPONSE_BYTES);
    return packet;
}

OutgoingPacket build_death_report(uint16_t killer_id, uint16_t bounty)
{
    auto packet = start_packet(ClientPacketType::Death);
    packet.push_u16(killer_id);
    packet.push_u16(bounty);
    return packet;
}

// The 5-byte header goes in first, so push_nul_str sees how much of the packet is left. When the
// text does not fit, the partly built packet is dropped.
Result<OutgoingPacket, BuildError> build_chat_packet(
    uint8_t chat_type, uint8_t sound, uint16_t target_id, std::string_view text)
{
    auto packet = start_packet(ClientPacketType::Chat);
    packet.push_u8(chat_type);
    packet.push_u8(sound);
    packet.push_u16(target_id);
    if (!push_nul_str(packet, text))
        return Unexpected(BuildError::TextTooLong);
    return packet;
}

// 11 bytes: the type, a u32 time and three u16 values.
OutgoingPacket build_prize_pickup(uint32_t time, uint16_t tile_x, uint16_t tile_y, uint16_t prize)
{
    auto packet = start_packet(ClientPacketType::PrizePickup);
    packet.push_u32(time);
    packet.push_u16(tile_x);
    packet.push_u16(tile_y);
    packet.push_u16(prize);
    return packet;
}

OutgoingPacket build_spectate_request(uint16_t player_id) { return word_packet(ClientPacketType::Spectate, player_id); }

// With no index the packet is the type byte alone, which requests the map.
OutgoingPacket build_file_request(std::optional<uint16_t> lvz_index)
{
    auto packet = start_packet(ClientPacketType::FileRequest);
    if (lvz_index)
        packet.push_u16(*lvz_index);
    return packet;
}

OutgoingPacket build_frequency_change(uint16_t frequency)
{
    return word_packet(ClientPacketType::FrequencyChange, frequency);
}

OutgoingPacket build_attach_request(uint16_t player_id) { return word_packet(ClientPacketType::Attach, player_id); }

OutgoingPacket build_flag_pickup(uint16_t flag_id) { return word_packet(ClientPacketType::FlagPickup, flag_id); }

OutgoingPacket build_turret_kick_off() { return start_packet(ClientPacketType::TurretKickOff); }

OutgoingPacket build_flag_drop() { return start_packet(ClientPacketType::FlagDrop); }

OutgoingPacket build_ship_request(uint8_t ship)
{
    auto packet = start_packet(ClientPacketType::ShipRequest);
    packet.push_u8(ship);
    return packet;
}

// The banner's 96 bytes follow the type byte unchanged, for 97 in all.
OutgoingPacket build_banner_upload(std::span<uint8_t const, BANNER_UPLOAD_BYTES> banner)
{
    auto packet = start_packet(ClientPacketType::Banner);
    packet.push_bytes(banner);
    return packet;
}

OutgoingPacket build_brick_drop(uint16_t tile_x, uint16_t tile_y)
{
    auto packet = start_packet(ClientPacketType::BrickDrop);
    packet.push_u16(tile_x);
    packet.push_u16(tile_y);
    return packet;
}

OutgoingPacket build_crown_expired() { return start_packet(ClientPacketType::CrownExpired); }

// 16 bytes: the type, the ball byte, five 16-bit fields and a u32 time.
OutgoingPacket build_ball_fire(BallFireReport const& report)
{
    auto packet = start_packet(ClientPacketType::BallFire);
    packet.push_u8(report.ball);
    packet.push_u16(report.x);
    packet.push_u16(report.y);
    push_i16(packet, report.vx);
    push_i16(packet, report.vy);
    packet.push_u16(report.player_id);
    packet.push_u32(report.time);
    return packet;
}

OutgoingPacket build_ball_pickup(uint8_t ball, uint32_t time)
{
    return ball_event(ClientPacketType::BallPickup, ball, time);
}

OutgoingPacket build_goal(uint8_t ball, uint32_t time) { return ball_event(ClientPacketType::Goal, ball, time); }

// 7 bytes. For kind 0 the id sent is 0, whatever `cosmetic_id` holds.
OutgoingPacket build_cosmetic_request(uint8_t request_kind, uint32_t cosmetic_id)
{
    auto packet = start_packet(ClientPacketType::CosmeticRequest);
    packet.push_u8(1);
    packet.push_u8(request_kind);
    packet.push_u32(request_kind == 0 ? 0 : cosmetic_id);
    return packet;
}

}
