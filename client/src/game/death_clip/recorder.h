// The death-clip recorder: while the zone names an upload address it keeps the last few seconds of what the
// player sees (the ships and weapons in view, the own ship's state and the position updates it sent), and when
// the own ship dies it waits half a second more, cuts the five and a half seconds around the death into a clip,
// encodes it and leaves it for the session to upload.
//
// It lives on the simulation thread inside the session and is never shared: no locking. Every input comes from
// the session's own simulation; what the zone controls (how many players, weapons and events there are) is
// bounded per frame by MAX_FRAME_SHIPS and MAX_FRAME_WEAPONS, in time by the frame ring and the pruning of the
// maps and rings, and the encoded clip by the recorder's clip size cap.
#pragma once

#include "death_clip/codec.h"
#include "death_clip/upload.h"
#include "player/player.h"
#include "simulation/weapon_description.h"
#include "simulation/weapon_simulation.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quellix::death_clip {

/// Frames the ring keeps after each recording step: the clip's window of 551 ticks and a few to spare.
inline constexpr std::size_t MAX_CLIP_FRAMES = 558;
/// Samples a frame keeps; more set an overflow flag.
inline constexpr std::size_t MAX_FRAME_SHIPS = 64;
inline constexpr std::size_t MAX_FRAME_WEAPONS = 256;
/// The clip's window around the death tick.
inline constexpr int32_t CLIP_TICKS_BEFORE_DEATH = 500;
inline constexpr int32_t CLIP_TICKS_AFTER_DEATH = 50;
/// Object info, remembered players, ends and events older than this are pruned every PRUNE_EVERY_FRAMES frames.
inline constexpr int32_t KEEP_TICKS = 566;
inline constexpr uint32_t PRUNE_EVERY_FRAMES = 100;
/// How far back among the newest ends a weapon's end is looked for before another is added.
inline constexpr std::size_t END_DUPLICATE_WINDOW = 64;
/// The view size used when the application reported none.
inline constexpr uint32_t DEFAULT_VIEW_WIDTH = 1920;
inline constexpr uint32_t DEFAULT_VIEW_HEIGHT = 1080;
/// The most an encoded clip may have to be kept for upload: it bounds what the pending slot and each upload
/// thread hold whatever the zone makes the recorder see. A busy 551-frame clip (64 ships and 256 weapons in view
/// every frame, the benchmark's fight) encodes to about 84 KB.
inline constexpr std::size_t MAX_CLIP_BYTES = 8u << 20;

/// Where clips go.
struct ClipTarget {
    std::string address;
    std::string token;
    bool operator==(ClipTarget const&) const = default;
};

/// What the session hands over for one simulated tick.
struct ClipFrameInput {
    /// The own ship has a ship controller; its energy in whole units (0 when not flying).
    bool flying { false };
    uint32_t own_energy { 0 };
    /// The arena's players; must be set.
    player::PlayerTable const* players { nullptr };
    std::span<simulation::Weapon const> weapons;
    std::span<simulation::WeaponEvent const> events;
    /// The session's tick, and the tick up to which the weapons have been stepped.
    uint32_t tick { 0 };
    uint32_t weapon_step_tick { 0 };
    /// World pixels, as the application last reported them (0 for none).
    uint32_t view_width { 0 };
    uint32_t view_height { 0 };
    player::PlayerId own_id { player::NO_PLAYER };
    /// The frequency of the player the view follows, 0xFFFF for none.
    uint16_t view_frequency { 0xFFFF };
    /// Ships and weapons are placed where they were one tick earlier.
    bool view_delay { false };
    /// Cloaked enemies are seen.
    bool cloak_sight { false };
};

struct ClipShipSample {
    int32_t x { 0 };
    int32_t y { 0 };
    player::PlayerId id { player::NO_PLAYER };
    uint8_t rotation { 0 };
    uint8_t status { 0 };
    uint8_t age { 0 };
    uint8_t exploding { 0 };
    bool operator==(ClipShipSample const&) const = default;
};

struct ClipWeaponSample {
    uint32_t id { 0 };
    int32_t x { 0 };
    int32_t y { 0 };
    uint8_t state { 0 };
    bool operator==(ClipWeaponSample const&) const = default;
};

/// The own ship in a frame; the other fields mean nothing when it is not valid.
struct ClipOwnState {
    bool valid { false };
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t velocity_x { 0 };
    int32_t velocity_y { 0 };
    uint32_t energy { 0 };
    uint8_t rotation { 0 };
    uint8_t status { 0 };
    uint8_t dead { 0 };
    bool operator==(ClipOwnState const&) const = default;
};

/// One recorded tick.
struct ClipFrame {
    std::vector<ClipShipSample> ships;
    std::vector<ClipWeaponSample> weapons;
    ClipOwnState own;
    uint32_t tick { 0 };
    bool view_delay { false };
};

/// What is known of a weapon once it has been recorded.
struct ClipObjectInfo {
    uint32_t last_seen_tick { 0 };
    player::PlayerId owner { player::NO_PLAYER };
    uint16_t owner_frequency { 0 };
    uint8_t type { 0 };
    uint8_t level { 0 };
    uint8_t flags { 0 };
};

/// How a recorded weapon ended.
struct ClipObjectEnd {
    uint32_t weapon_id { 0 };
    uint32_t tick { 0 };
    int32_t x { 0 };
    int32_t y { 0 };
    /// 0 ended, 1 hit a ship (0 for a vanish).
    uint16_t event_kind { 0 };
    player::PlayerId hit_player { 0 };
    /// END_VANISHED, END_HIT_SHIP or END_ENDED.
    uint8_t end_kind { END_ENDED };
    bool operator==(ClipObjectEnd const&) const = default;
};

/// The view rectangle in thousandths of a pixel; a position on an edge is outside.
struct ClipViewRect {
    int32_t x0 { 0 };
    int32_t y0 { 0 };
    int32_t x1 { 0 };
    int32_t y1 { 0 };
    bool contains_strictly(int32_t x, int32_t y) const { return x0 < x && x < x1 && y0 < y && y < y1; }
    bool operator==(ClipViewRect const&) const = default;
};

/// The death as the recorder holds it until the cut: the record and the target it goes to.
struct PendingDeath {
    ClipDeath death;
    ClipTarget target;
};

/// The level byte a clip keeps of a weapon: the bullet, bomb or shrapnel level, 0 for the other types.
uint8_t clip_weapon_level(simulation::WeaponDescription const& weapon);
/// The flag byte a clip keeps of a weapon: a bullet's multifire (8), a bomb's or thor's mine (4) and EMP (2), an
/// activated burst (16), a bouncing shrapnel (1).
uint8_t clip_weapon_flags(simulation::WeaponDescription const& weapon);

class ClipRecorder {
public:
    /// Idle: no target, nothing recorded or pending. Encoded clips over `max_clip_bytes` are dropped.
    explicit ClipRecorder(std::size_t max_clip_bytes = MAX_CLIP_BYTES);

    /// A target replaces the stored one (a pending death keeps the one it copied); none resets the recorder.
    void set_clip_upload_target(std::optional<ClipTarget> target);
    /// Forgets the target and, unless a death is pending, everything recorded. The view size, own id, frame
    /// counter and a pending upload stay.
    void reset_clip_recorder();

    /// A target is stored or a death is pending: frames, ends and events are kept.
    bool recording() const { return m_target.has_value() || m_pending_death.has_value(); }
    /// A target is stored and no death is pending: an own death would be armed.
    bool wants_death() const { return m_target.has_value() && !m_pending_death.has_value(); }

    /// Records one simulated tick; cuts the clip once the pending death is 50 ticks old.
    void record_clip_frame(ClipFrameInput const& input);
    /// Notes how a weapon ended, for events of kind 0 (ended) and 1 (hit a ship); other kinds are ignored.
    void track_clip_object(uint32_t tick, simulation::WeaponEvent const& event);
    /// Keeps a position update the session sent.
    void record_clip_event(ClipEvent const& event);
    /// The own death, with a copy of the stored target; ignored without a target or while a death is pending.
    void arm_death_clip(ClipDeath const& death);
    /// The finished clip, when one waits.
    std::optional<ClipUpload> take_clip_upload();

private:
    /// A weapon alive at the previous tick (or entered this tick), with its position; `gone` once an event
    /// ended it, so that no vanish follows.
    struct LiveWeapon {
        uint32_t id { 0 };
        int32_t x { 0 };
        int32_t y { 0 };
        bool gone { false };
    };
    struct RememberedPlayer {
        std::string name;
        uint32_t last_seen_tick { 0 };
        uint16_t frequency { 0 };
        uint8_t ship_index { 0 };
    };

    void clear_recording();
    void update_view_rect(ClipFrameInput const& input, player::Player const* own);
    void record_own(ClipFrame& frame, ClipFrameInput const& input, player::Player const* own);
    void record_ships(ClipFrame& frame, ClipFrameInput const& input);
    void record_weapons(ClipFrame& frame, ClipFrameInput const& input);
    void note_vanished(uint32_t tick);
    void keep_frame(ClipFrame frame);
    void prune(uint32_t tick);
    void remember_clip_player(player::Player const& player, uint32_t tick);
    LiveWeapon* find_live(uint32_t id);
    void cut_clip();
    Clip build_clip(PendingDeath const& pending) const;

    std::size_t m_max_clip_bytes;
    std::deque<ClipFrame> m_frames;
    std::deque<ClipObjectEnd> m_object_ends;
    std::deque<ClipEvent> m_events;
    std::optional<ClipTarget> m_target;
    std::optional<PendingDeath> m_pending_death;
    std::optional<ClipUpload> m_pending_upload;
    std::optional<ClipFrame> m_spare_frame;
    /// Sorted by id.
    std::vector<LiveWeapon> m_live;
    /// This tick's weapons, sorted by id once complete; then it becomes the live set.
    std::vector<LiveWeapon> m_scratch;
    std::unordered_map<uint32_t, ClipObjectInfo> m_object_info;
    std::unordered_map<player::PlayerId, RememberedPlayer> m_remembered;
    uint32_t m_view_width { DEFAULT_VIEW_WIDTH };
    uint32_t m_view_height { DEFAULT_VIEW_HEIGHT };
    /// None until the own position once gave one (since the last full reset).
    std::optional<ClipViewRect> m_view_rect;
    uint32_t m_frame_counter { 0 };
    player::PlayerId m_own_id { player::NO_PLAYER };
    uint8_t m_overflow_flags { 0 };
};

}
