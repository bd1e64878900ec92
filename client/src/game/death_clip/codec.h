// The death clip as it travels: the record the recorder cuts (frames, tracks, roster, events, the death) and its
// compact columnar encoding, with positions as deltas and deltas of deltas with run marks, slowly changing bytes
// as runs, and the frames a ship or weapon was seen in as tables of segments. The client only writes this form.
#pragma once

#include "player/player.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quellix::death_clip {

/// The blob's first four bytes and its format version.
inline constexpr uint8_t CLIP_MAGIC[4] = { 'Q', 'D', 'C', '1' };
inline constexpr uint8_t CLIP_FORMAT_VERSION = 2;
/// The buffer the encoder starts with; busy clips grow it.
inline constexpr std::size_t CLIP_INITIAL_CAPACITY = 4096;

/// Flag bits of a clip.
inline constexpr uint8_t CLIP_FLAG_SHIPS_DROPPED = 1;
inline constexpr uint8_t CLIP_FLAG_WEAPONS_DROPPED = 2;
inline constexpr uint8_t CLIP_FLAG_VIEW_DELAY = 4;

/// How a recorded weapon ended.
inline constexpr uint8_t END_VANISHED = 1;
inline constexpr uint8_t END_HIT_SHIP = 2;
inline constexpr uint8_t END_ENDED = 3;

/// Consecutive frames in which a ship or weapon was seen: indices into the clip's frames. The segments of one
/// track ascend and never touch.
struct ClipSegment {
    uint32_t start { 0 };
    uint32_t length { 0 };
    bool operator==(ClipSegment const&) const = default;
};

struct ClipRosterEntry {
    std::string name;
    player::PlayerId id { player::NO_PLAYER };
    uint16_t frequency { 0 };
    /// The ship number minus one: 0 to 7 for ships, 8 for a spectator.
    uint8_t ship_index { 0 };
    bool operator==(ClipRosterEntry const&) const = default;
};

/// The own ship over the frames it was valid in; every column has one value per covered frame.
struct ClipOwnTrack {
    std::vector<ClipSegment> segments;
    /// Thousandths of a pixel, and per tick.
    std::vector<int32_t> x;
    std::vector<int32_t> y;
    std::vector<int32_t> velocity_x;
    std::vector<int32_t> velocity_y;
    /// Whole energy units.
    std::vector<int32_t> energy;
    std::vector<uint8_t> rotation;
    std::vector<uint8_t> status;
    std::vector<uint8_t> dead;
    bool operator==(ClipOwnTrack const&) const = default;
};

struct ClipShipTrack {
    player::PlayerId id { player::NO_PLAYER };
    std::vector<ClipSegment> segments;
    std::vector<int32_t> x;
    std::vector<int32_t> y;
    std::vector<uint8_t> rotation;
    std::vector<uint8_t> status;
    /// Ticks since the ship's last position update, at most 255.
    std::vector<uint8_t> age;
    std::vector<uint8_t> exploding;
    bool operator==(ClipShipTrack const&) const = default;
};

/// How a weapon of the clip ended.
struct ClipWeaponEnd {
    /// END_VANISHED, END_HIT_SHIP or END_ENDED.
    uint8_t end_kind { END_ENDED };
    /// 0 the weapon ended, 1 it hit a ship (then `hit_player` names the ship).
    uint16_t event_kind { 0 };
    player::PlayerId hit_player { 0 };
    uint32_t tick { 0 };
    int32_t x { 0 };
    int32_t y { 0 };
    bool operator==(ClipWeaponEnd const&) const = default;
};

struct ClipWeaponTrack {
    uint32_t weapon_id { 0 };
    player::PlayerId owner { player::NO_PLAYER };
    uint16_t owner_frequency { 0 };
    uint8_t type { 0 };
    uint8_t level { 0 };
    uint8_t flags { 0 };
    std::vector<ClipSegment> segments;
    std::vector<int32_t> x;
    std::vector<int32_t> y;
    std::vector<uint8_t> state;
    std::optional<ClipWeaponEnd> end;
    bool operator==(ClipWeaponTrack const&) const = default;
};

/// One position update of the own ship as it was sent to the zone.
struct ClipEvent {
    /// The tick the update was built at.
    uint32_t time { 0 };
    /// Pixels.
    uint16_t x { 0 };
    uint16_t y { 0 };
    int16_t velocity_x { 0 };
    int16_t velocity_y { 0 };
    uint8_t rotation { 0 };
    bool operator==(ClipEvent const&) const = default;
};

/// The own ship's death by a weapon. Positions in thousandths of a pixel.
struct ClipDeath {
    /// The session's tick when the ship died.
    uint32_t death_tick { 0 };
    /// The killing weapon event's tick, the weapon's serial and its creation tick.
    uint32_t hit_tick { 0 };
    uint32_t weapon_serial { 0 };
    uint32_t weapon_spawn_tick { 0 };
    int32_t weapon_x { 0 };
    int32_t weapon_y { 0 };
    /// The own position, or the weapon's when the own position is not known.
    int32_t own_x { 0 };
    int32_t own_y { 0 };
    /// How far inside its reach the weapon struck, for a direct hit on the own ship only.
    std::optional<int32_t> hit_margin;
    /// The weapon's owner.
    player::PlayerId killer { player::NO_PLAYER };
    /// 1 when the weapon touched the ship.
    uint8_t contact { 0 };
    uint8_t weapon_type { 0 };
    uint8_t level { 0 };
    uint8_t weapon_flags { 0 };

    bool operator==(ClipDeath const&) const = default;
};

/// What the encoder writes.
struct Clip {
    std::string own_name;
    /// The tick of every frame, oldest first; frame indices refer to this list.
    std::vector<uint32_t> frame_ticks;
    std::vector<ClipRosterEntry> roster;
    ClipOwnTrack own;
    /// Ascending by id.
    std::vector<ClipShipTrack> ships;
    /// Ascending by weapon id.
    std::vector<ClipWeaponTrack> weapons;
    /// Oldest first.
    std::vector<ClipEvent> events;
    /// Its `death_tick` is the clip's `death_tick`.
    std::optional<ClipDeath> death;
    uint32_t death_tick { 0 };
    /// Pixels.
    uint32_t view_width { 0 };
    uint32_t view_height { 0 };
    player::PlayerId own_id { player::NO_PLAYER };
    /// CLIP_FLAG_* bits.
    uint8_t flags { 0 };

    bool operator==(Clip const&) const = default;
};

/// The blob of `clip`. Every column must hold as many values as its segments cover (the encoder never reads
/// past a column, and a short column cuts its track short).
std::vector<uint8_t> encode_death_clip(Clip const& clip);

/// The count of the segments, then each one's gap after the end of the previous one and its length.
void write_segment_table(std::vector<uint8_t>& out, std::span<ClipSegment const> segments);
/// The column's values segment by segment: each segment's first value, its first delta, then for every further
/// value the change of the delta, with runs of an unchanged delta written as a 0x00 mark and the run's length.
void write_delta_tracks(
    std::vector<uint8_t>& out, std::span<ClipSegment const> segments, std::span<int32_t const> values);
/// The column as runs of equal bytes: each run's length, then its byte.
void write_byte_runs(std::vector<uint8_t>& out, std::span<uint8_t const> bytes);

}
