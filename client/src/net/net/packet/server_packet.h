// ServerPacket: one parsed server game packet, a variant per type 1 to 66 (type 33 has a long and a one-byte
// form), with the records its variants carry. The parser lives in net/packet/s2c.
#pragma once

#include "arena_settings/arena_settings.h"
#include "lvz/archive.h"
#include "net/packet/login_response.h"
#include "net/packet/rich_hud_packet.h"
#include "net/packet/s2c_extension.h"
#include "net/packet/server_notification_packet.h"
#include "player/player.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quellix::net::packet {

using player::PlayerId;

/// The bytes of a banner: 12 x 8 palette indices.
inline constexpr std::size_t BANNER_BYTES = 96;

/// How much of a position packet's optional tail was sent.
enum class ItemBlockForm : uint8_t {
    /// 0 or 1 byte: nothing.
    Absent,
    /// 2 to 9 bytes: the energy only.
    EnergyOnly,
    /// 10 bytes or more: energy, latency, timer and item word.
    Full,
};

/// The optional tail of the position packets (types 5 and 40): the extra block of a client's own large
/// position packet as the zone relays it. The item word holds bit 0 shields, bit 1 super, then seven 4-bit
/// counts from bit 2: bursts, repels, thors, bricks, decoys, rockets, portals.
struct ItemBlock {
    ItemBlockForm form { ItemBlockForm::Absent };
    /// All fields for Full; only the energy for EnergyOnly; nothing for Absent.
    player::PlayerExtraBlock block {};
    bool operator==(ItemBlock const&) const = default;
};

/// One player of a players-entering packet (type 3).
struct EnteringPlayer {
    /// 1 to 8, or 9 for a spectator.
    uint8_t ship { 0 };
    std::string name;
    std::string squad;
    uint32_t kill_points { 0 };
    uint32_t flag_points { 0 };
    PlayerId player_id { 0 };
    uint16_t frequency { 0 };
    uint16_t kills { 0 };
    uint16_t deaths { 0 };
    /// The player whose ship this one rides as a turret; 0xFFFF none.
    PlayerId turret_host_id { 0 };
    uint16_t flags_carried { 0 };
    bool crown { false };
    /// The zone's bot flag (flags bit 7): a bot's arrival is not announced.
    bool bot { false };
    bool operator==(EnteringPlayer const&) const = default;
};

/// One record of the batched position packets (types 57 and 58).
struct BatchedPosition {
    enum class Form : uint8_t { Small, Large };
    Form form { Form::Small };
    /// Six status bits; the small form has none (0).
    uint8_t status { 0 };
    /// 8 bits in the small form, 10 in the large.
    PlayerId player_id { 0 };
    /// The low 10 bits of the position's time stamp.
    uint16_t time10 { 0 };
    /// Pixels, 14 bits each.
    uint16_t x { 0 };
    uint16_t y { 0 };
    /// 14-bit signed values.
    int16_t velocity_x { 0 };
    int16_t velocity_y { 0 };
    /// 6 bits.
    uint8_t rotation { 0 };
    bool operator==(BatchedPosition const&) const = default;
};

/// One record of the lvz modify packet (type 54): which parts change, and the object's new definition.
struct LvzModifyMessage {
    uint8_t change_mask { 0 };
    lvz::ObjectDefinition object;
    bool operator==(LvzModifyMessage const&) const = default;
};

/// A map or lvz file of the arena, as the map information packet (type 41) lists it.
struct MapFileInfo {
    std::string name;
    uint32_t checksum { 0 };
    uint32_t size { 0 };
    /// The zone's list may end right after the last file's checksum.
    bool size_present { false };
    bool operator==(MapFileInfo const&) const = default;
};

/// One arena of the arena list (type 47).
struct ArenaListEntry {
    std::string name;
    uint16_t player_count { 0 };
    /// The arena the client is in.
    bool current { false };
    bool operator==(ArenaListEntry const&) const = default;
};

/// Points awarded to a frequency (type 35).
struct FrequencyPoints {
    uint16_t frequency { 0 };
    uint16_t points { 0 };
    bool operator==(FrequencyPoints const&) const = default;
};

/// One parsed server game packet. Fields follow the wire order; positions are pixels or tiles as each says,
/// times are server ticks of 1/100 s (31 bits where the wire says so). Fields nothing in the client reads are
/// named by their offset.
struct ServerPacket {
    // The variants whose body type has the same name as the variant.
    using SelectBox = packet::SelectBox;
    using UploadTarget = packet::UploadTarget;
    using PlayerBits = packet::PlayerBits;
    using Cosmetics = packet::Cosmetics;
    using ServerNotification = packet::ServerNotification;

    /// A type without a body, or with one nothing here reads (2, 17, 23, 33 in its one-byte form, 38, 39, 49,
    /// 56, 59).
    template <uint8_t Type>
    struct EmptyPacket {
        bool operator==(EmptyPacket const&) const = default;
    };
    /// A type whose body is one switch byte (non-zero is on) that nothing here reads (30, 37).
    template <uint8_t Type>
    struct SwitchPacket {
        bool on { false };
        bool operator==(SwitchPacket const&) const = default;
    };

    /// 1: the own player id.
    struct OwnPlayerId {
        PlayerId player_id { 0 };
        bool operator==(OwnPlayerId const&) const = default;
    };
    /// 3.
    struct PlayerEntering {
        std::vector<EnteringPlayer> players;
        bool operator==(PlayerEntering const&) const = default;
    };
    /// 4.
    struct PlayerLeaving {
        PlayerId player_id { 0 };
        bool operator==(PlayerLeaving const&) const = default;
    };
    /// 5: another ship's position and weapon fire.
    struct LargePosition {
        uint8_t rotation { 0 };
        /// The low 16 bits of the server tick.
        uint16_t time { 0 };
        uint16_t x { 0 };
        int16_t velocity_y { 0 };
        PlayerId player_id { 0 };
        int16_t velocity_x { 0 };
        /// A byte the position carries that nothing here reads.
        uint8_t unused_byte { 0 };
        uint8_t status { 0 };
        uint8_t delay_ticks { 0 };
        uint16_t y { 0 };
        uint16_t bounty { 0 };
        /// The weapon word, as the client sends it in its own position packet.
        uint16_t weapon { 0 };
        ItemBlock items;
        bool operator==(LargePosition const&) const = default;
    };
    /// 6: a kill.
    struct PlayerDeath {
        /// The prize left where the ship died; 0 none.
        uint8_t prize { 0 };
        PlayerId killer_id { 0 };
        PlayerId killed_id { 0 };
        uint16_t bounty { 0 };
        /// Flags passed to the killer.
        uint16_t flags { 0 };
        bool operator==(PlayerDeath const&) const = default;
    };
    /// 7: a chat message.
    struct Chat {
        /// 1 to 9 or 79; the parser turns any other value into 0.
        uint8_t chat_type { 0 };
        uint8_t sound { 0 };
        PlayerId sender_id { 0 };
        /// Decoded from Windows-1252.
        std::string text;
        bool operator==(Chat const&) const = default;
    };
    /// 8: a prize on the map was picked up.
    struct PrizeTaken {
        uint32_t time { 0 };
        uint16_t tile_x { 0 };
        uint16_t tile_y { 0 };
        int16_t prize { 0 };
        PlayerId player_id { 0 };
        bool operator==(PrizeTaken const&) const = default;
    };
    /// 9.
    struct ScoreUpdate {
        PlayerId player_id { 0 };
        uint32_t kill_points { 0 };
        uint32_t flag_points { 0 };
        uint16_t kills { 0 };
        uint16_t deaths { 0 };
        bool operator==(ScoreUpdate const&) const = default;
    };
    /// 10: the answer to the login.
    struct LoginReply {
        LoginResponse response { LoginResponse::Ok };
        /// Two numbers the answer carries (after the code and near its end) that nothing here reads.
        uint32_t first_number { 0 };
        /// The zone wants the registration form.
        bool registration_wanted { false };
        uint32_t second_number { 0 };
        bool operator==(LoginReply const&) const = default;
    };
    /// 11: a goal (its sound); laid out as a flag victory is, a frequency and its points, which nothing reads.
    struct Goal {
        uint16_t frequency { 0 };
        uint32_t points { 0 };
        bool operator==(Goal const&) const = default;
    };
    /// 12: a word and the bytes after it, kept and not read.
    struct WordAndBytes {
        uint16_t word { 0 };
        std::vector<uint8_t> bytes;
        bool operator==(WordAndBytes const&) const = default;
    };
    /// 13: a player's team changes.
    struct FrequencyChange {
        PlayerId player_id { 0 };
        uint16_t frequency { 0 };
        bool operator==(FrequencyChange const&) const = default;
    };
    /// 14: a player rides a host's ship, or gets off when the host is 0xFFFF.
    struct TurretAttach {
        PlayerId turret_id { 0 };
        /// 0xFFFF (also when the packet has no host field): detach.
        PlayerId host_id { player::NO_PLAYER };
        bool detaches() const { return host_id == player::NO_PLAYER; }
        bool operator==(TurretAttach const&) const = default;
    };
    /// 15: the arena settings, decoded and shared.
    struct ArenaSettings {
        arena_settings::SharedArenaSettings settings;
        /// Equal records are equal settings: the decoded fields all come from the record.
        bool operator==(ArenaSettings const& other) const
        {
            if (!settings || !other.settings)
                return !settings && !other.settings;
            return settings->record == other.settings->record;
        }
    };
    /// 16: a file name and bytes, kept and not read.
    struct FileBytes {
        std::string file_name;
        std::vector<uint8_t> bytes;
        bool operator==(FileBytes const&) const = default;
    };
    /// 18: a flag lies on the map.
    struct FlagPosition {
        uint16_t flag_id { 0 };
        uint16_t tile_x { 0 };
        uint16_t tile_y { 0 };
        uint16_t frequency { 0 };
        bool operator==(FlagPosition const&) const = default;
    };
    /// 19.
    struct FlagClaim {
        uint16_t flag_id { 0 };
        PlayerId player_id { 0 };
        bool operator==(FlagClaim const&) const = default;
    };
    /// 20.
    struct FlagVictory {
        uint16_t frequency { 0 };
        uint32_t points { 0 };
        bool operator==(FlagVictory const&) const = default;
    };
    /// 21: turrets are kicked off the player's ship.
    struct TurretKickOff {
        PlayerId player_id { 0 };
        bool operator==(TurretKickOff const&) const = default;
    };
    /// 22.
    struct FlagsDropped {
        PlayerId player_id { 0 };
        bool operator==(FlagsDropped const&) const = default;
    };
    /// 24.
    struct SecurityRequest {
        uint32_t prize_seed { 0 };
        uint32_t door_seed { 0 };
        uint32_t time { 0 };
        uint32_t checksum_key { 0 };
        bool operator==(SecurityRequest const&) const = default;
    };
    /// 25: two texts, the first in a window of 256 bytes, the second in one of 17; kept and not read.
    struct TextPair {
        std::string long_text;
        std::string short_text;
        bool operator==(TextPair const&) const = default;
    };
    /// 26: points, kills and deaths of a player (0xFFFF: every player) go to 0.
    struct ScoreReset {
        PlayerId player_id { 0 };
        bool operator==(ScoreReset const&) const = default;
    };
    /// 27.
    struct ShipReset {
        bool operator==(ShipReset const&) const = default;
    };
    /// 28: exactly one of the two forms is present.
    struct ExtraPositionData {
        /// The one-byte form (a 2-byte packet): the zone's server flag byte.
        std::optional<uint8_t> flag;
        /// The two-byte form (3 bytes or more).
        std::optional<uint16_t> word;
        bool operator==(ExtraPositionData const&) const = default;
    };
    /// 29: ship and team of a player.
    struct ShipChange {
        /// 1 to 8, or 9 for a spectator.
        uint8_t ship { 0 };
        PlayerId player_id { 0 };
        uint16_t frequency { 0 };
        bool operator==(ShipChange const&) const = default;
    };
    /// 31.
    struct PlayerBanner {
        PlayerId player_id { 0 };
        std::array<uint8_t, BANNER_BYTES> banner {};
        bool operator==(PlayerBanner const&) const = default;
    };
    /// 32: the own ship receives a prize `count` times; a negative prize takes it away.
    struct PrizeGrant {
        uint16_t count { 0 };
        int16_t prize { 0 };
        bool operator==(PrizeGrant const&) const = default;
    };
    /// 33, long form: bricks along a wall segment between two tiles.
    struct BrickDrop {
        uint16_t x1 { 0 };
        uint16_t y1 { 0 };
        uint16_t x2 { 0 };
        uint16_t y2 { 0 };
        uint16_t frequency { 0 };
        /// A word the brick line carries that nothing here reads.
        uint16_t unused_word { 0 };
        uint32_t time { 0 };
        bool operator==(BrickDrop const&) const = default;
    };
    /// 34: the owning frequency of each turf flag, in flag order.
    struct TurfFlagOwners {
        std::vector<uint16_t> frequencies;
        bool operator==(TurfFlagOwners const&) const = default;
    };
    /// 35: every player of each frequency gains the points as flag points.
    struct PointsAward {
        std::vector<FrequencyPoints> awards;
        bool operator==(PointsAward const&) const = default;
    };
    /// 36: the figures of a victory, of which only the arrival counts (its sound): a switch, a word, six
    /// numbers, three words and a last number, kept and not read.
    struct VictoryFigures {
        bool flag { false };
        uint16_t word { 0 };
        std::array<uint32_t, 6> numbers {};
        std::array<uint16_t, 3> words {};
        uint32_t last_number { 0 };
        bool operator==(VictoryFigures const&) const = default;
    };
    /// 40: another ship's position, without weapon.
    struct SmallPosition {
        uint8_t rotation { 0 };
        uint16_t time { 0 };
        uint16_t x { 0 };
        uint8_t delay_ticks { 0 };
        uint8_t bounty { 0 };
        uint8_t player_id { 0 };
        uint8_t status { 0 };
        int16_t velocity_y { 0 };
        uint16_t y { 0 };
        int16_t velocity_x { 0 };
        ItemBlock items;
        bool operator==(SmallPosition const&) const = default;
    };
    /// 41: the map (first) and the lvz files of the arena.
    struct MapInformation {
        std::vector<MapFileInfo> files;
        bool operator==(MapInformation const&) const = default;
    };
    /// 42: a downloaded map or lvz file, still compressed.
    struct MapFile {
        std::string file_name;
        std::vector<uint8_t> data;
        bool operator==(MapFile const&) const = default;
    };
    /// 43: the own ship gets the crown mark.
    struct CrownSet {
        uint32_t time { 0 };
        bool operator==(CrownSet const&) const = default;
    };
    /// 44: the crown mark on or off for a player (0xFFFF: every player).
    struct CrownToggle {
        bool on { false };
        uint32_t time { 0 };
        PlayerId player_id { 0 };
        bool operator==(CrownToggle const&) const = default;
    };
    /// 45: time added to the own crown timer.
    struct CrownExtend {
        uint32_t time { 0 };
        bool operator==(CrownExtend const&) const = default;
    };
    /// 46: a ball's state.
    struct BallPosition {
        uint8_t ball { 0 };
        uint16_t x { 0 };
        uint16_t y { 0 };
        int16_t velocity_x { 0 };
        int16_t velocity_y { 0 };
        /// 0xFFFF: nobody carries it.
        PlayerId carrier_id { 0 };
        uint32_t time { 0 };
        bool operator==(BallPosition const&) const = default;
    };
    /// 47.
    struct ArenaList {
        std::vector<ArenaListEntry> arenas;
        bool operator==(ArenaList const&) const = default;
    };
    /// 48: a header of a byte, two words and a number, and the bytes after it; kept and not read.
    struct HeaderAndBytes {
        uint8_t byte { 0 };
        uint16_t first_word { 0 };
        uint16_t second_word { 0 };
        uint32_t number { 0 };
        std::vector<uint8_t> bytes;
        bool operator==(HeaderAndBytes const&) const = default;
    };
    /// 50: the own ship warps to a tile.
    struct ServerWarp {
        uint16_t tile_x { 0 };
        uint16_t tile_y { 0 };
        bool operator==(ServerWarp const&) const = default;
    };
    /// 51: a text, kept and not read.
    struct ServerText {
        std::string text;
        bool operator==(ServerText const&) const = default;
    };
    /// 52: a word and a number, kept and not read.
    struct WordAndNumber {
        uint16_t word { 0 };
        uint32_t number { 0 };
        bool operator==(WordAndNumber const&) const = default;
    };
    /// 53: lvz objects shown or hidden.
    struct LvzToggle {
        /// Bits 0-14 the object id; bit 15 set hides the object, clear shows it.
        std::vector<uint16_t> toggles;
        bool operator==(LvzToggle const&) const = default;
    };
    /// 54: lvz objects changed.
    struct LvzModify {
        std::vector<LvzModifyMessage> messages;
        bool operator==(LvzModify const&) const = default;
    };
    /// 55: the client's damage reports on or off.
    struct DamageReports {
        bool on { false };
        bool operator==(DamageReports const&) const = default;
    };
    /// 57.
    struct BatchedSmall {
        std::vector<BatchedPosition> positions;
        bool operator==(BatchedSmall const&) const = default;
    };
    /// 58.
    struct BatchedLarge {
        std::vector<BatchedPosition> positions;
        bool operator==(BatchedLarge const&) const = default;
    };
    /// 61: rich HUD element commands.
    struct RichHud {
        std::vector<RichHudCommand> commands;
        bool operator==(RichHud const&) const = default;
    };
    /// 63.
    struct ClearState {
        /// Bit 0: every weapon in flight is cleared; bit 1: every brick.
        uint8_t flags { 0 };
        bool clears_weapons() const { return (flags & 1) != 0; }
        bool clears_bricks() const { return (flags & 2) != 0; }
        bool operator==(ClearState const&) const = default;
    };

    /// Types 1-32 are alternatives 0-31, type 33 is 32 or 33, types 34-66 are alternatives 34-66.
    using Variant = std::variant<OwnPlayerId, EmptyPacket<2>, PlayerEntering, PlayerLeaving, LargePosition, PlayerDeath,
        Chat, PrizeTaken, ScoreUpdate, LoginReply, Goal, WordAndBytes, FrequencyChange, TurretAttach, ArenaSettings,
        FileBytes, EmptyPacket<17>, FlagPosition, FlagClaim, FlagVictory, TurretKickOff, FlagsDropped, EmptyPacket<23>,
        SecurityRequest, TextPair, ScoreReset, ShipReset, ExtraPositionData, ShipChange, SwitchPacket<30>, PlayerBanner,
        PrizeGrant, BrickDrop, EmptyPacket<33>, TurfFlagOwners, PointsAward, VictoryFigures, SwitchPacket<37>,
        EmptyPacket<38>, EmptyPacket<39>, SmallPosition, MapInformation, MapFile, CrownSet, CrownToggle, CrownExtend,
        BallPosition, ArenaList, HeaderAndBytes, EmptyPacket<49>, ServerWarp, ServerText, WordAndNumber, LvzToggle,
        LvzModify, DamageReports, EmptyPacket<56>, BatchedSmall, BatchedLarge, EmptyPacket<59>, SelectBox, RichHud,
        ServerNotification, ClearState, UploadTarget, PlayerBits, Cosmetics>;

    Variant value;

    template <typename T, typename... Ts>
    static constexpr bool is_one_of(std::variant<Ts...> const*)
    {
        return (std::is_same_v<T, Ts> || ...);
    }
    template <typename T>
    static constexpr bool IsAlternative = is_one_of<T>(static_cast<Variant const*>(nullptr));

    // Built from exactly one alternative. The move and the destructor, which the program uses, are defined once,
    // in server_packet.cpp: instantiated inline, a 67-way variant costs every file that moves a packet seconds of
    // compile time. The program never copies, assigns or compares a whole packet, so those stay inline, and only
    // the files that do (the tests) pay for them.
    template <typename T>
    requires IsAlternative<std::remove_cvref_t<T>> ServerPacket(T&& alternative)
        : value(std::in_place_type<std::remove_cvref_t<T>>, std::forward<T>(alternative))
    {
    }
    ServerPacket(ServerPacket const&) = default;
    ServerPacket(ServerPacket&&) noexcept;
    ServerPacket& operator=(ServerPacket const&) = default;
    ServerPacket& operator=(ServerPacket&&) noexcept = default;
    ~ServerPacket();

    template <typename T>
    bool is() const
    {
        return std::holds_alternative<T>(value);
    }
    template <typename T>
    T const* get_if() const
    {
        return std::get_if<T>(&value);
    }

    bool operator==(ServerPacket const&) const = default;
};

static_assert(std::variant_size_v<ServerPacket::Variant> == 67);

}
