// Builders of the game packets the client sends to the zone, and the records some of them are built from.
// Every builder gives the whole packet, type byte first, ready for the link's send operations; the caller picks
// the send (reliable, unreliable, or large reliable for the registration form).
#pragma once

#include "base/result.h"
#include "net/packet/login_constants.h"
#include "net/packet/packet_buffer.h"
#include "net/packet/zone_text.h" // encode_zone_text, the conversion of every outgoing text

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::net::packet {

/// Byte 0 of a client game packet.
enum class ClientPacketType : uint8_t {
    ArenaLogin = 0x01,
    Position = 0x03,
    Death = 0x05,
    Chat = 0x06,
    PrizePickup = 0x07,
    Spectate = 0x08,
    Login = 0x09,
    FileRequest = 0x0C,
    FrequencyChange = 0x0F,
    Attach = 0x10,
    FlagPickup = 0x13,
    TurretKickOff = 0x14,
    FlagDrop = 0x15,
    RegistrationForm = 0x17,
    ShipRequest = 0x18,
    Banner = 0x19,
    SecurityResponse = 0x1A,
    BrickDrop = 0x1C,
    CrownExpired = 0x1E,
    BallFire = 0x1F,
    BallPickup = 0x20,
    Goal = 0x21,
    DamageReport = 0x32,
    CosmeticRequest = 0x3F,
};

/// Why a builder refused its input.
enum class BuildError : uint8_t {
    /// The login name does not fit its 32-byte field.
    NameTooLong,
    /// The login password (or the sign-in token that travels as the password) does not fit its 32-byte field.
    PasswordTooLong,
    /// A text and its NUL do not fit in what is left of the 520-byte packet.
    TextTooLong,
};

/// "name is longer than 32 bytes", ...
std::string_view to_string(BuildError);

/// The player id of the spectate request that follows nobody.
inline constexpr uint16_t SPECTATE_NOBODY = 0xFFFF;
/// The player id of the attach request that detaches the own ship.
inline constexpr uint16_t ATTACH_DETACH = 0xFFFF;
/// The ship number of a ship request (and of the arena login) that asks to spectate.
inline constexpr uint8_t SHIP_REQUEST_SPECTATOR = 8;

// --- Arena login (0x01) ---

/// The arena word of an arena login that asks for no particular arena.
inline constexpr uint16_t ARENA_WORD_ANY = 0xFFFF;
/// The arena word of an arena login whose arena is named in its name field.
inline constexpr uint16_t ARENA_WORD_NAMED = 0xFFFD;
/// The width of the arena name field.
inline constexpr std::size_t ARENA_NAME_BYTES = 16;
/// The smallest view the arena login reports, so that the zone sends everything a large screen may show.
inline constexpr uint32_t ARENA_LOGIN_MIN_VIEW_WIDTH = 1920;
inline constexpr uint32_t ARENA_LOGIN_MIN_VIEW_HEIGHT = 1080;

/// 0x01, 27 bytes: enter an arena as a spectator. `arena` is the arena the user asked for: none asks for any;
/// decimal digits (optionally after one "+") whose value fits 16 bits ask for that arena number; any other text
/// of at most 16 bytes names the arena; a longer text asks for any. The view size is raised to 1920 x 1080 and
/// capped at 0xFFFF.
OutgoingPacket build_arena_login(std::optional<std::string_view> arena, uint32_t view_width, uint32_t view_height);

// --- Position (0x03) ---

/// The `shields` value of a position report that has no extra block.
inline constexpr uint8_t SHIELDS_NO_EXTRA_BLOCK = 2;
/// Lengths of the position packet without and with the extra block.
inline constexpr std::size_t POSITION_PACKET_BYTES = 22;
inline constexpr std::size_t POSITION_PACKET_EXTRA_BYTES = 32;

/// The own ship's state for one position packet, built by the client session each time a position is due.
struct PositionReport {
    /// Own energy in whole units (extra block).
    uint16_t energy_extra { 0 };
    /// The latest position lag in ticks (extra block).
    uint16_t latency { 0 };
    /// The carried-flag timer in whole seconds, or the crown timer when the flag timer is 0 (extra block).
    uint16_t timer { 0 };
    /// 0 or 1: shields active; `SHIELDS_NO_EXTRA_BLOCK`: the 22-byte packet without the extra block.
    uint8_t shields { SHIELDS_NO_EXTRA_BLOCK };
    /// 0 or 1: super active (extra block).
    uint8_t super { 0 };
    /// Bursts, repels, thors, bricks, decoys, rockets and portals, in this order; each is sent as 4 bits.
    std::array<uint8_t, 7> item_counts {};
    /// Server time in ticks.
    uint32_t time { 0 };
    /// Position in pixels.
    uint16_t x { 0 };
    uint16_t y { 0 };
    int16_t vx { 0 };
    int16_t vy { 0 };
    uint16_t bounty { 0 };
    /// Own energy in whole units.
    uint16_t energy { 0 };
    /// The weapon word, 0 when nothing is fired.
    uint16_t weapon { 0 };
    uint8_t rotation { 0 };
    uint8_t status { 0 };
};

/// The extra block's item word: bit 0 shields, bit 1 super, then the low four bits of the seven item counts from
/// bit 2 on.
uint32_t position_item_word(PositionReport const& report);

/// 0x03: 22 bytes, or 32 with the extra block (energy, latency, timer and the item word), with the checksum of
/// the first 22 bytes at offset 10.
OutgoingPacket build_position_packet(PositionReport const& report);

// --- Login (0x09) ---

/// The width of the name and password fields of the login packet.
inline constexpr std::size_t LOGIN_TEXT_BYTES = 32;
inline constexpr std::size_t LOGIN_PACKET_BYTES = 101;
/// Where the password field starts: after the type byte, the new-user byte and the name.
inline constexpr std::size_t LOGIN_PASSWORD_OFFSET = 2 + LOGIN_TEXT_BYTES;

/// The variable part of the login packet.
struct LoginRecord {
    /// The name's bytes, zero-padded.
    std::array<uint8_t, LOGIN_TEXT_BYTES> name {};
    /// The password's bytes, zero-padded.
    std::array<uint8_t, LOGIN_TEXT_BYTES> password {};
    uint8_t new_user { 0 };
    uint32_t machine_id { 0 };
    /// Minutes to add to local time to give UTC.
    uint16_t timezone_bias { 0 };
    uint16_t client_version { 0 };
    uint32_t fixed_id { 0 };
};

/// The login record of `name` and `password`, each copied as its UTF-8 bytes into 32 zero-padded bytes. A text
/// longer than 32 bytes is refused: cutting it would log in with another name, or send a token that cannot match.
Result<LoginRecord, BuildError> build_login_record(std::string_view name, std::string_view password, bool new_user,
    uint32_t machine_id, uint16_t timezone_bias, uint16_t client_version, uint32_t fixed_id);

/// The login record this client sends on every login path: the build's fixed numbers and the local time zone.
Result<LoginRecord, BuildError> build_client_login_record(
    std::string_view name, std::string_view password, bool new_user);

/// 0x09, 101 bytes.
OutgoingPacket build_login_packet(LoginRecord const& record);

// --- Registration form (0x17) ---

inline constexpr std::size_t REGISTRATION_FORM_BYTES = 766;
using RegistrationForm = std::array<uint8_t, REGISTRATION_FORM_BYTES>;

/// What the registration form tells the zone about the player.
struct RegistrationRecord {
    std::string name;
    std::string email;
    std::string city;
    std::string state;
    bool female { false };
    /// The three bytes after the sex byte.
    std::array<uint8_t, 3> trailer { 1, 0, 0 };
};

RegistrationRecord build_registration_record(
    std::string_view name, std::string_view email, std::string_view city, std::string_view state, bool female);

/// The record this client registers with: fixed values, since the client asks the player nothing.
RegistrationRecord build_client_registration_record();

/// 766 zero bytes.
RegistrationForm new_registration_buffer();

/// Writes the form's fields into the first 165 bytes of `form`; the rest is left as it is. Each text is cut to
/// its field at a character boundary and zero-padded. The caller sends all 766 bytes as one large reliable message.
void build_registration_form(RegistrationRecord const& record, RegistrationForm& form);

// --- Damage report (0x32) ---

/// One hit taken by the own ship.
struct DamageRecord {
    uint32_t tick { 0 };
    uint16_t attacker { 0 };
    /// The weapon word of the hit.
    uint16_t weapon { 0 };
    /// Energy before the hit, whole units, at most 0x7FFF.
    uint16_t energy { 0 };
    /// Whole units, at most 0x7FFF.
    uint16_t damage { 0 };
};

/// Records per damage report packet: as many as keep the packet a sendable reliable payload (5 + 9 x 56 = 509
/// bytes of at most 514).
inline constexpr std::size_t MAX_DAMAGE_RECORDS_PER_PACKET = 56;

/// 0x32 packets carrying `records` in order, at most 56 per packet, each packet with its own base tick (its
/// first record's tick) and the other ticks as one-byte deltas from it (255 for 255 or more, and for a record
/// before the base). No records give one 5-byte packet with base tick 0.
std::vector<OutgoingPacket> build_damage_report(std::span<DamageRecord const> records);

// --- Security answer (0x1A) ---

/// The figures of the answer to the zone's security request, in wire order.
struct SecurityReport {
    uint32_t weapon_count { 0 };
    uint32_t settings_checksum { 0 };
    uint32_t client_checksum { 0 };
    uint32_t map_checksum { 0 };
    uint32_t late_total { 0 };
    uint32_t on_time_total { 0 };
    uint16_t late_count { 0 };
    uint16_t on_time_count { 0 };
    uint16_t mean_lag { 0 };
    uint16_t round_trip { 0 };
    uint16_t round_trip_mean { 0 };
    uint16_t round_trip_min { 0 };
    uint16_t round_trip_max { 0 };
};

inline constexpr std::size_t SECURITY_RESPONSE_BYTES = 40;

/// 0x1A, 40 bytes: the report in wire order and a reserved 0.
OutgoingPacket build_security_response(SecurityReport const& report);

// --- The other packets, each built by its sender ---

/// 0x05, 5 bytes: the own ship was killed.
OutgoingPacket build_death_report(uint16_t killer_id, uint16_t bounty);

/// 0x06: a chat line, its text converted to the zone's code page and ended by a NUL. Refused when the text does
/// not fit the packet.
Result<OutgoingPacket, BuildError> build_chat_packet(
    uint8_t chat_type, uint8_t sound, uint16_t target_id, std::string_view text);

/// 0x07, 11 bytes: the own ship touched a prize.
OutgoingPacket build_prize_pickup(uint32_t time, uint16_t tile_x, uint16_t tile_y, uint16_t prize);

/// 0x08, 3 bytes: follow a player as a spectator, `SPECTATE_NOBODY` for none.
OutgoingPacket build_spectate_request(uint16_t player_id);

/// 0x0C: the map file (1 byte) or the lvz file of the given index (3 bytes).
OutgoingPacket build_file_request(std::optional<uint16_t> lvz_index);

/// 0x0F, 3 bytes.
OutgoingPacket build_frequency_change(uint16_t frequency);

/// 0x10, 3 bytes: ride on a player as a turret, `ATTACH_DETACH` to leave.
OutgoingPacket build_attach_request(uint16_t player_id);

/// 0x13, 3 bytes: the own ship touched a flag.
OutgoingPacket build_flag_pickup(uint16_t flag_id);

/// 0x14, 1 byte: drop the turrets riding on the own ship.
OutgoingPacket build_turret_kick_off();

/// 0x15, 1 byte: drop the own flags.
OutgoingPacket build_flag_drop();

/// 0x18, 2 bytes: ship 0 to 7, or `SHIP_REQUEST_SPECTATOR`.
OutgoingPacket build_ship_request(uint8_t ship);

/// Bytes of a banner.
inline constexpr std::size_t BANNER_UPLOAD_BYTES = 96;

/// 0x19, 97 bytes: the own banner.
OutgoingPacket build_banner_upload(std::span<uint8_t const, BANNER_UPLOAD_BYTES> banner);

/// 0x1C, 5 bytes: drop a brick at a tile.
OutgoingPacket build_brick_drop(uint16_t tile_x, uint16_t tile_y);

/// 0x1E, 1 byte: the own crown timer ran out.
OutgoingPacket build_crown_expired();

/// A ball the own ship fires, for 0x1F.
struct BallFireReport {
    uint8_t ball { 0 };
    /// Pixels.
    uint16_t x { 0 };
    uint16_t y { 0 };
    int16_t vx { 0 };
    int16_t vy { 0 };
    uint16_t player_id { 0 };
    uint32_t time { 0 };
};

/// 0x1F, 16 bytes.
OutgoingPacket build_ball_fire(BallFireReport const& report);

/// 0x20, 6 bytes: the own ship picked up a ball.
OutgoingPacket build_ball_pickup(uint8_t ball, uint32_t time);

/// 0x21, 6 bytes: the own ship scored a goal with a ball.
OutgoingPacket build_goal(uint8_t ball, uint32_t time);

/// 0x3F, 7 bytes: a cosmetics request of kind 0, 1 or 2; kind 0 carries no cosmetic id, so 0 is sent for it.
OutgoingPacket build_cosmetic_request(uint8_t request_kind, uint32_t cosmetic_id);

}
