// Player and PlayerTable: one record per player in the arena, the shared copy-on-write map from PlayerId to
// record slot, the turret links between records, the attach check and the view's two small queries.
#pragma once

#include "arena_settings/arena_settings.h"
#include "base/game_time.h"
#include "base/result.h"
#include "base/shared_vector.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quellix::player {

/// A player's 16-bit identifier.
using PlayerId = uint16_t;
/// The PlayerId that means "none"; never the id of a record.
inline constexpr PlayerId NO_PLAYER = 0xFFFF;
/// One slot per PlayerId that a record can have (0 to 0xFFFE).
inline constexpr std::size_t PLAYER_ID_SLOTS = 65535;
/// The slot value of an id without a record.
inline constexpr uint16_t NO_SLOT = 0xFFFF;

/// The eight ships' names, ship 1 first: what the in-game menu lists and the custom graphics of each ship are
/// called.
inline constexpr std::array<std::string_view, 8> SHIP_NAMES { "Kestrel", "Lancer", "Hornet", "Behemoth", "Scout",
    "Prowler", "Bulwark", "Marauder" };

inline constexpr std::size_t MAX_RECENT_REPELS = 6;
inline constexpr std::size_t LATENCY_SAMPLE_COUNT = 16;
inline constexpr std::size_t PREDICTED_PATH_STEPS = 64;
inline constexpr std::size_t MAX_PREDICTOR_SAMPLES = 8;
inline constexpr std::size_t MAX_PLAYER_LABELS = 8;

// Status bits.
inline constexpr uint8_t STATUS_STEALTH = 0x01;
inline constexpr uint8_t STATUS_CLOAK = 0x02;
inline constexpr uint8_t STATUS_XRADAR = 0x04;
inline constexpr uint8_t STATUS_ANTIWARP = 0x08;
inline constexpr uint8_t STATUS_FLASH = 0x10;
inline constexpr uint8_t STATUS_SAFE_ZONE = 0x20;

struct IntVec2 {
    int32_t x { 0 };
    int32_t y { 0 };
    bool operator==(IntVec2 const&) const = default;
};

struct FloatVec2 {
    float x { 0.0f };
    float y { 0.0f };
};

/// A repel that hit a remote player, re-applied when its position is extrapolated.
struct RecentRepel {
    int32_t x { 0 };
    int32_t y { 0 };
    uint32_t tick { 0 };
};

/// The extra block that a large position packet carries, as the packet parser decodes it: energy, the
/// server-to-client latency in ticks, the timer and the item word (shields, super and seven 4-bit counts).
struct PlayerExtraBlock {
    uint16_t energy { 0 };
    uint16_t latency_ticks { 0 };
    uint16_t timer { 0 };
    uint32_t item_word { 0 };
    bool operator==(PlayerExtraBlock const&) const = default;
};

/// The extra block with the tick it arrived; the player update drops it 350 ticks later.
struct ReceivedExtraBlock {
    PlayerExtraBlock block;
    uint32_t received_tick { 0 };
};

/// One input of the position predictor.
struct PredictorSample {
    uint32_t tick { 0 };
    int32_t pixel_x { 0 };
    int32_t pixel_y { 0 };
    uint16_t frequency { 0 };
    int32_t velocity_x { 0 };
    int32_t velocity_y { 0 };
    uint8_t rotation { 0 };
    int16_t initial_thrust { 0 };
    int16_t initial_speed { 0 };
};

/// A (key, text) label that the zone attaches to a player.
struct PlayerLabel {
    std::string key;
    std::string text;
};

using SharedPlayerLabels = std::shared_ptr<std::vector<PlayerLabel> const>;

/// One entry the zone attaches to a player: a key and its data (the form of a cosmetic's kind and parameter
/// bytes).
struct PlayerEntry {
    uint16_t key { 0 };
    std::vector<uint8_t> data;
    bool operator==(PlayerEntry const&) const = default;
};

/// The cosmetic kind of the burning name.
inline constexpr uint16_t COSMETIC_BURNING = 1;

/// A player's entry list: shared and never changed, replaced whole.
using SharedPlayerEntries = std::shared_ptr<std::vector<PlayerEntry> const>;

/// One player. Positions are in thousandths of a pixel, velocities in those units per tick, ticks are 31-bit
/// values of the 10 ms clock.
struct Player {
    std::string name;
    std::string squad;
    std::vector<PlayerId> turrets; // players attached to this one, in attach order
    std::vector<RecentRepel> recent_repels; // at most MAX_RECENT_REPELS
    std::optional<uint32_t> hold; // not moved before this tick
    std::optional<uint32_t> last_bump; // tick of the last wall hit
    std::optional<uint32_t> died_at; // tick of the last death
    std::optional<ReceivedExtraBlock> extra_block;
    uint32_t update_count { 0 }; // received positions applied
    IntVec2 last_correction; // display correction set by the last received position
    uint8_t repel_count { 0 }; // repels re-applied during the last extrapolation
    bool snapped { false }; // the last position was applied without smoothing
    IntVec2 velocity;
    IntVec2 tick_motion; // change of the drawn position over the last client tick
    std::array<uint8_t, LATENCY_SAMPLE_COUNT> latency_samples {}; // 20 ms units, newest at count mod 16
    uint64_t latency_sample_count { 0 };
    std::array<std::array<float, 2>, PREDICTED_PATH_STEPS> predicted_path {};
    std::array<PredictorSample, MAX_PREDICTOR_SAMPLES> samples {};
    uint8_t sample_count { 0 };
    FloatVec2 path_remainder;
    uint32_t path_index { 0 };
    SharedPlayerLabels labels; // at most MAX_PLAYER_LABELS
    SharedPlayerEntries cosmetics; // what the name tag wears (the burning name); none without one
    uint32_t position_valid { 0 }; // 0 or 1
    IntVec2 position;
    std::optional<IntVec2> noted_position; // drawn position at the start of the client tick
    IntVec2 display_correction;
    IntVec2 correction_velocity;
    IntVec2 displayed_position;
    IntVec2 displayed_velocity;
    bool displayed_valid { false };
    bool bumped { false };
    IntVec2 glide_offset;
    IntVec2 glide_step;
    int32_t glide_countdown { 0 };
    uint32_t flag_timer { 0 };
    uint32_t last_update_tick { 0 };
    uint32_t hold_remaining { 0 };
    uint32_t award_points { 0 };
    uint32_t kill_points { 0 };
    uint32_t explosion_timer { 0 };
    uint32_t flash_timer { 0 };
    PlayerId id { NO_PLAYER };
    uint16_t frequency { 0 };
    uint16_t bounty { 0 };
    PlayerId attached_to { NO_PLAYER };
    uint16_t flags_carried { 0 };
    uint16_t respawn_countdown { 0 }; // not 0: dead
    uint16_t kills { 0 };
    uint16_t deaths { 0 };
    bool ball_carrier { false };
    bool crown { false };
    bool bot { false }; // the zone's bot flag: not announced, and listed in the statbox as one row for all bots
    uint8_t ship { arena_settings::SPECTATOR_SHIP }; // 1 to 8, 9 spectator
    uint8_t rotation { 0 }; // 0 to 39
    uint8_t status { 0 }; // STATUS_* bits
};

/// A record as it is when the player enters; every other field holds its initial value.
Player new_player(PlayerId id, std::string name, std::string squad, uint8_t ship, uint16_t frequency,
    uint32_t award_points, uint32_t kill_points, bool crown);

/// A player's position is recent while its last update lies within this many ticks of the tick.
inline constexpr int32_t UPDATE_WINDOW_TICKS = 199;

/// The last update lies within UPDATE_WINDOW_TICKS of `tick`, before or after it (the 31-bit difference).
constexpr bool updated_recently(uint32_t tick, uint32_t last_update_tick)
{
    int32_t const since = base::tick_diff(tick, last_update_tick);
    return since >= -UPDATE_WINDOW_TICKS && since <= UPDATE_WINDOW_TICKS;
}

/// More than UPDATE_WINDOW_TICKS have passed since the last update. Unlike updated_recently only the time since
/// counts: a last update stamped after `tick` is no silence, however far after.
constexpr bool silent_past_window(uint32_t tick, uint32_t last_update_tick)
{
    return base::tick_diff(tick, last_update_tick) > UPDATE_WINDOW_TICKS;
}

enum class PlayerTableError : uint8_t {
    /// 0xFFFF means "none" and has no slot in the id map.
    InvalidPlayerId,
};

using PlayerIdMap = std::array<uint16_t, PLAYER_ID_SLOTS>;

/// Records per chunk of a table's storage (the leaves of its shared list). A write copies no more than the chunk it
/// falls in and the few nodes above it, so the copy a snapshot costs the live table follows the records written
/// since, whatever the number of records.
inline constexpr unsigned PLAYER_CHUNK_BITS = 4;
inline constexpr std::size_t PLAYER_CHUNK_RECORDS = std::size_t { 1 } << PLAYER_CHUNK_BITS;

/// A table's records in slot order, shared between the table's copies in chunks of PLAYER_CHUNK_RECORDS.
using PlayerRecords = base::SharedVector<Player, PLAYER_CHUNK_BITS>;

/// The arena's player records with the map from PlayerId to record slot.
///
/// Copying the table (for a snapshot) shares its storage: the records, in chunks of PLAYER_CHUNK_RECORDS, and the
/// id map. The table copies a chunk, or the map, before changing it while another copy still holds it, so a
/// reader of a snapshot on another thread never sees it change, and a snapshot costs the chunks written since the
/// last one rather than every record. Only the owning (simulation) thread changes a table, and only it makes new
/// shares.
///
/// A write (`record_mut`, `find_player_mut`, `player_mut`, `change_where`, adding or removing) may move the
/// records of the chunk it falls in: a record read before it through `record`, `find_player`, `player` or
/// `records` may then be the snapshot's copy, which the write does not reach. Look a record up again after
/// writing its chunk.
class PlayerTable {
public:
    /// No records, every slot empty, own id none.
    PlayerTable();

    /// The records in slot order (which is no particular order: removal moves the last record).
    PlayerRecords const& records() const { return m_records; }
    std::size_t size() const { return m_records.size(); }

    /// The record in `slot` (below size()).
    Player const& record(std::size_t slot) const { return m_records[slot]; }
    /// The record in `slot` (below size()) for changing its fields; its chunk is copied first while another
    /// table shares it, and the record wakes (see `for_each_awake`). A record's id must not be changed here: the
    /// map would lose it.
    Player& record_mut(std::size_t slot)
    {
        wake(slot);
        return m_records.mut(slot);
    }

    /// Calls `visit` with each awake slot, in slot order: every record but those put to rest by `rest` and not
    /// written since. The tick's loops over the players walk these, so that a long list of players who cannot act
    /// costs them nothing. `visit` may write records: one woken further on is visited too.
    template <typename Visit>
    void for_each_awake(Visit visit) const
    {
        for (std::size_t word = 0; word < m_awake.size(); ++word) {
            uint64_t bits = m_awake[word];
            while (bits != 0) {
                auto const bit = static_cast<unsigned>(std::countr_zero(bits));
                std::size_t const slot = word * 64 + bit;
                if (slot >= m_records.size())
                    return;
                visit(slot);
                // Read again: the visit may have woken records of this word.
                bits = bit == 63 ? 0 : m_awake[word] & (~uint64_t { 0 } << (bit + 1));
            }
        }
    }
    /// Puts the record in `slot` to rest: the loops pass over it until it is next written. Only for a record
    /// that every tick would leave as it is while nothing else writes it.
    void rest(std::size_t slot) { m_awake[slot / 64] &= ~(uint64_t { 1 } << (slot % 64)); }
    /// Calls `change` on each record that `picks` chooses, in slot order. Only the chunks of the chosen records
    /// are copied: a pass that changes few records costs the next snapshot little.
    template <typename Picks, typename Change>
    void change_where(Picks picks, Change change)
    {
        for (std::size_t slot = 0; slot < m_records.size(); ++slot) {
            if (picks(record(slot)))
                change(record_mut(slot));
        }
    }

    PlayerId own_id() const { return m_own_id; }
    /// Also wakes the new own record: the own ship acts on every tick.
    void set_own_id(PlayerId id);

    /// Replaces any record with the same id (which is returned) and appends the new one. The id 0xFFFF is
    /// refused and nothing changes.
    Result<std::optional<Player>, PlayerTableError> add_player(Player record);

    /// Removes and returns the record of `id`; the last record moves into its slot. 0xFFFF logs a warning.
    std::optional<Player> remove_player(PlayerId id);

    /// The record of `id`; none for 0xFFFF or an id without a record.
    Player const* find_player(PlayerId id) const;
    Player* find_player_mut(PlayerId id);

    /// The own player's record, or none.
    Player const* player() const { return find_player(m_own_id); }
    Player* player_mut() { return find_player_mut(m_own_id); }

    /// The slot of `id`'s record.
    std::optional<std::size_t> slot_of(PlayerId id) const;

    /// Detaches `id`, then attaches it to `target` (which gains it as a turret when it has a record).
    void attach_turret(PlayerId id, PlayerId target);
    /// `id` rides on nobody any more, and leaves its host's turret list.
    void detach_turret(PlayerId id);
    /// Every record attached to `id` becomes unattached and `id`'s turret list is emptied. True when the own
    /// player was among the detached.
    bool detach_turrets_of(PlayerId id);
    /// As detach_turrets_of, after detaching `id` from its own host. True when the own player was a turret of
    /// `id`, or when `id` is the own player and rode on someone.
    bool detach_turrets_on_leave(PlayerId id);

private:
    PlayerIdMap& writable_slots();
    void wake(std::size_t slot)
    {
        if (slot / 64 >= m_awake.size())
            m_awake.resize(slot / 64 + 1, 0);
        m_awake[slot / 64] |= uint64_t { 1 } << (slot % 64);
    }

    PlayerRecords m_records;
    /// A bit per slot: the record may have something to do on a tick.
    std::vector<uint64_t> m_awake;
    std::shared_ptr<PlayerIdMap> m_slots;
    PlayerId m_own_id { NO_PLAYER };
};

/// Why the own attach request is refused; the numbers are the reasons the client tick turns into messages.
enum class AttachRefusal : uint8_t {
    NoOwnRecord = 0,
    NoTarget = 1,
    NotEnoughEnergy = 2,
    BountyTooLow = 3,
    SelfAttach = 4,
    OtherFrequency = 5,
    Spectator = 6,
    NotAttachable = 7,
    DeadHost = 8,
    TooManyTurrets = 9,
};

/// The timed message of a refusal; empty for the refusals that show none (0 and 1).
std::string_view attach_refusal_message(AttachRefusal);

enum class AttachAction : uint8_t {
    /// Leave the current host (or send the detach request when attached to nobody).
    Detach,
    /// Turrets ride on the own ship: the key throws them off.
    KickOffTurrets,
    /// Attach to `target`.
    Attach,
    /// Refused for `refusal`.
    Refuse,
};

struct AttachDecision {
    AttachAction action { AttachAction::Refuse };
    PlayerId target { NO_PLAYER };
    AttachRefusal refusal { AttachRefusal::NoOwnRecord };

    bool operator==(AttachDecision const&) const = default;
};

/// The own ship's energy as the ship control keeps it, in thousandths of a point.
struct OwnShipEnergy {
    uint32_t energy { 0 };
    uint32_t maximum { 0 };
};

/// The answer to the own player's attach key for `target` (the selected player, 0xFFFF for none).
AttachDecision check_attach(
    PlayerTable const& table, OwnShipEnergy own_energy, arena_settings::ArenaSettings const& settings, PlayerId target);

/// Whether a player shows to a viewer of `viewer_frequency`: a stealthed enemy shows only through a turret
/// without stealth.
bool player_visibility(PlayerTable const& table, PlayerId id, uint16_t viewer_frequency);

/// The own ship's controller is in charge: the view is the own player's.
struct OwnShipViewer {
    PlayerId own_id { NO_PLAYER };
};

/// The spectator's controller is in charge: the free camera's chosen frequency, or the followed player's.
struct SpectatorViewer {
    bool free_camera { false };
    uint16_t target_frequency { 0 };
    PlayerId followed { NO_PLAYER };
};

using FrequencyViewer = std::variant<OwnShipViewer, SpectatorViewer>;

/// The frequency whose view the HUD takes; 0xFFFF when the player it comes from has no record.
uint16_t local_frequency(PlayerTable const& table, FrequencyViewer const& viewer);

}
