// The death-clip recorder: one frame per simulated tick, the ends of recorded weapons, the own position updates,
// and the cut of the clip around the own death.
#include "death_clip/recorder.h"

#include "arena_settings/arena_settings.h"
#include "base/arith.h"
#include "base/game_time.h"
#include "death_clip/death_clip_log_targets.h"
#include "map/map.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace quellix::death_clip {

namespace {

/// The view rectangle reaches this far past each half of the view, in pixels.
constexpr float VIEW_MARGIN_PIXELS = 128.0f;

// Caps the bounce count of a bomb or proximity bomb so it fits the state byte; a bomb with 300
// bounces left records 255.
constexpr uint8_t MAX_STATE_BYTE = 255;
// A repel's state rises by one every 6 ticks of its age.
constexpr int32_t REPEL_TICKS_PER_STATE = 6;
// The last repel state; from 54 ticks of age onwards the state stays 9.
constexpr int32_t MAX_REPEL_STATE = 9;
// Rotations are taken modulo this count before the decoy's facing is derived, so the result is
// always 0 to 39.
constexpr int32_t ROTATIONS = 40;
// Caps the ticks since a ship's last update so the age fits a byte.
constexpr int32_t MAX_AGE_BYTE = 255;

// Only the lowest bit of `position_valid` counts: a player without it places no view, records no
// own state and is never sampled as a ship.
bool position_known(player::Player const& player) { return (player.position_valid & 1) != 0; }

// A coordinate passed through single precision, as the view computes it.
int32_t through_float(int32_t value) { return base::trunc_sat_cast<int32_t>(static_cast<float>(value)); }

// Where the view shows a player: its position plus its smoothing offset, and with the view delay where it was
// drawn one tick earlier.
player::IntVec2 shown_position(player::Player const& player, bool view_delay)
{
    // Position and smoothing offset each pass through single precision before a saturating add.
    // With the view delay, this tick's motion is then taken off, which puts the ship where the
    // view drew it one tick earlier.
    player::IntVec2 shown { base::sat_add(through_float(player.position.x), through_float(player.display_correction.x)),
        base::sat_add(through_float(player.position.y), through_float(player.display_correction.y)) };
    if (view_delay)
        shown = { base::sat_sub(shown.x, player.tick_motion.x), base::sat_sub(shown.y, player.tick_motion.y) };
    return shown;
}

// Where the view shows a weapon: with the view delay, where it was before this tick's move.
player::IntVec2 recorded_weapon_position(simulation::Weapon const& weapon, ClipFrameInput const& input)
{
    // Without the view delay, a weapon is recorded where it is now.
    player::IntVec2 const now { weapon.x, weapon.y };
    if (!input.view_delay)
        return now;
    // A weapon stepped in this tick's weapon step that also moved is shown at its previous
    // position.
    bool const moved = weapon.x != weapon.previous_x || weapon.y != weapon.previous_y;
    if (weapon.tick == input.weapon_step_tick && moved)
        return { weapon.previous_x, weapon.previous_y };
    // A weapon created in this step that has not moved yet, other than shrapnel, is placed one
    // velocity step back with wrapping subtraction. This matches the view, which showed it before
    // its first move.
    if (!moved && weapon.spawn_tick == input.weapon_step_tick && weapon.description.type != simulation::WEAPON_SHRAPNEL)
        return { base::wrap_sub_i32(weapon.x, weapon.velocity_x), base::wrap_sub_i32(weapon.y, weapon.velocity_y) };
    return now;
}

// Packs a type-dependent byte per sample: bounces left for bombs, an age stage for repels, a
// facing for decoys, `type_byte_1` for bursts and 0 for all other types.
uint8_t weapon_state(simulation::Weapon const& weapon, player::PlayerTable const& players)
{
    auto const& description = weapon.description;
    switch (description.type) {
    case simulation::WEAPON_BOMB:
    case simulation::WEAPON_PROXIMITY_BOMB:
        return static_cast<uint8_t>(std::min<uint32_t>(description.bounces_left, MAX_STATE_BYTE));
    case simulation::WEAPON_REPEL: {
        // A spawn tick after the weapon's tick gives a negative difference, clamped to 0. An age
        // of 20 gives 20 / 6 = 3; an age of 70 gives 11, capped to 9.
        int32_t const age = std::max(base::tick_diff(weapon.tick, weapon.spawn_tick), 0);
        return static_cast<uint8_t>(std::min(age / REPEL_TICKS_PER_STATE, MAX_REPEL_STATE));
    }
    case simulation::WEAPON_DECOY: {
        // The decoy faces as its owner's mirror image about the direction it was fired in.
        int32_t const fired = description.type_byte_1 % ROTATIONS;
        auto const* owner = players.find_player(weapon.owner);
        // Example: fired 10 and owner 15 gives 2*10-15 = 5. Fired 5 and owner 35 gives -25, which
        // rem_euclid turns into 15. An owner missing from the table counts as facing the fired
        // direction, so the decoy records `fired`.
        int32_t const owner_rotation = owner != nullptr ? owner->rotation % ROTATIONS : fired;
        return static_cast<uint8_t>(base::rem_euclid(2 * fired - owner_rotation, ROTATIONS));
    }
    case simulation::WEAPON_BURST:
        return description.type_byte_1;
    default:
        return 0;
    }
}

// `tick_diff` is signed, so ticks that wrapped around still compare. The window is inclusive at
// both ends, from CLIP_TICKS_BEFORE_DEATH ticks before the death to CLIP_TICKS_AFTER_DEATH ticks
// after it.
bool in_window(uint32_t tick, uint32_t death_tick)
{
    int32_t const difference = base::tick_diff(tick, death_tick);
    return difference >= -CLIP_TICKS_BEFORE_DEATH && difference <= CLIP_TICKS_AFTER_DEATH;
}

// Adds frame `index` to a track's segments; false when the track already covers it (a second sample of the same
// id in one frame, which is then left out so that the columns stay one value per covered frame).
bool extend_segments(std::vector<ClipSegment>& segments, uint32_t index)
{
    // Example: with a last segment {3,2}, covering frames 3 and 4, the end is 5. Index 5 grows it
    // to {3,3}; index 7 opens {7,1}; index 4 returns false. The 64-bit sum keeps start plus length
    // from wrapping.
    if (!segments.empty()) {
        auto& last = segments.back();
        uint64_t const end = uint64_t { last.start } + last.length;
        if (end > index)
            return false;
        if (end == index) {
            ++last.length;
            return true;
        }
    }
    segments.push_back({ index, 1 });
    return true;
}

// Shared by the live-weapon sort and the ship-track sort; any type with an `id` member works.
bool by_id(auto const& a, auto const& b) { return a.id < b.id; }

}

// Bombs, proximity bombs and thors take their bomb level, bullets the derived bullet level, and
// shrapnel `type_byte_2`; every other type records level 0.
uint8_t clip_weapon_level(simulation::WeaponDescription const& weapon)
{
    switch (weapon.type) {
    case simulation::WEAPON_BOMB:
    case simulation::WEAPON_PROXIMITY_BOMB:
    case simulation::WEAPON_THOR:
        return weapon.bomb_level;
    case simulation::WEAPON_BULLET:
    case simulation::WEAPON_BOUNCING_BULLET:
        return simulation::bullet_level(weapon);
    case simulation::WEAPON_SHRAPNEL:
        return weapon.type_byte_2;
    default:
        return 0;
    }
}

// Bits by type: 8 marks multifire bullets; 2 marks EMP bombs and 4 mines, judged by the low bit of
// `mine_flag`. A burst keeps `type_byte_1` times 16, cast to a byte, and shrapnel keeps
// `type_byte_1` as it is.
uint8_t clip_weapon_flags(simulation::WeaponDescription const& weapon)
{
    switch (weapon.type) {
    case simulation::WEAPON_BULLET:
    case simulation::WEAPON_BOUNCING_BULLET:
        return static_cast<uint8_t>(simulation::bullet_multifire(weapon) ? 8 : 0);
    case simulation::WEAPON_BOMB:
    case simulation::WEAPON_PROXIMITY_BOMB:
    case simulation::WEAPON_THOR:
        return static_cast<uint8_t>((weapon.emp_flag != 0 ? 2 : 0) | ((weapon.mine_flag & 1) != 0 ? 4 : 0));
    case simulation::WEAPON_BURST:
        return static_cast<uint8_t>(weapon.type_byte_1 * 16);
    case simulation::WEAPON_SHRAPNEL:
        return weapon.type_byte_1;
    default:
        return 0;
    }
}

// `max_clip_bytes` is the size limit `cut_clip` checks each encoded blob against.
ClipRecorder::ClipRecorder(std::size_t max_clip_bytes)
    : m_max_clip_bytes(max_clip_bytes)
{
}

// A target starts or redirects recording; an empty target stops recording as `reset_clip_recorder`
// does.
void ClipRecorder::set_clip_upload_target(std::optional<ClipTarget> target)
{
    if (target)
        m_target = std::move(*target);
    else
        reset_clip_recorder();
}

// The recorder stops recording with the target cleared. Recorded data stays only while a death is
// pending.
void ClipRecorder::reset_clip_recorder()
{
    m_target.reset();
    // A pending death is still cut (to the target it copied) and resets the recorder afterwards.
    if (!m_pending_death)
        clear_recording();
}

// Drops everything recorded, but keeps the pending death, the pending upload, the spare frame, the
// prune counter and the last own id.
void ClipRecorder::clear_recording()
{
    m_frames.clear();
    m_live.clear();
    m_scratch.clear();
    m_object_info.clear();
    m_remembered.clear();
    m_object_ends.clear();
    m_events.clear();
    m_view_rect.reset();
    m_overflow_flags = 0;
}

// Per tick: fix the view rectangle, apply weapon end events, sample the own ship, ships and
// weapons, detect vanished weapons, store the frame, prune now and then, and cut the clip once the
// death lies far enough back.
void ClipRecorder::record_clip_frame(ClipFrameInput const& input)
{
    if (!recording() || input.players == nullptr)
        return;
    // Refreshed every frame, so the clip carries the id of the latest frame.
    m_own_id = input.own_id;
    auto const* own = input.players->find_player(input.own_id);
    // If either dimension is 0, both fall back to the defaults, so a half-known view size is never
    // mixed with a default.
    bool const sized = input.view_width != 0 && input.view_height != 0;
    m_view_width = sized ? input.view_width : DEFAULT_VIEW_WIDTH;
    m_view_height = sized ? input.view_height : DEFAULT_VIEW_HEIGHT;
    update_view_rect(input, own);
    // Nothing is recorded before the own position has once placed the view.
    if (!m_view_rect)
        return;

    // End events run before the weapons are sampled. They mark entries of the previous tick's live
    // set as gone, and that set is what `note_vanished` compares against, so an ended weapon is
    // not also reported as vanished.
    for (auto const& event : input.events)
        track_clip_object(event.tick, event);

    // The spare frame is an evicted frame. Reusing it, with its ship and weapon lists emptied,
    // keeps their capacity.
    ClipFrame frame;
    if (m_spare_frame) {
        frame = std::move(*m_spare_frame);
        m_spare_frame.reset();
        frame.ships.clear();
        frame.weapons.clear();
    }
    frame.tick = input.tick;
    frame.view_delay = input.view_delay;
    record_own(frame, input, own);
    record_ships(frame, input);
    record_weapons(frame, input);
    // Needs `m_scratch` as `record_weapons` left it: every weapon of this tick, sorted by id.
    note_vanished(input.tick);
    keep_frame(std::move(frame));

    // Pruning runs once every PRUNE_EVERY_FRAMES recorded frames rather than each tick.
    if (++m_frame_counter >= PRUNE_EVERY_FRAMES) {
        m_frame_counter = 0;
        prune(input.tick);
    }
    // The clip is cut once the frame's tick is at least CLIP_TICKS_AFTER_DEATH past the death, so
    // the frames after the death are in the ring.
    if (m_pending_death && base::tick_diff(input.tick, m_pending_death->death.death_tick) >= CLIP_TICKS_AFTER_DEATH)
        cut_clip();
}

// If the own ship is missing or its position unknown, the previous rectangle stays, and sampling
// goes on around the last known place.
void ClipRecorder::update_view_rect(ClipFrameInput const& input, player::Player const* own)
{
    if (own == nullptr || !position_known(*own))
        return;
    auto const centre = shown_position(*own, input.view_delay);
    float const x = map::units_to_tiles(centre.x) * static_cast<float>(map::TILE_PIXELS);
    float const y = map::units_to_tiles(centre.y) * static_cast<float>(map::TILE_PIXELS);
    // Example: a 1024 by 768 view gives a half width of 512 + 128 = 640 and a half height of 384 +
    // 128 = 512 pixels around the centre.
    float const half_width = static_cast<float>(m_view_width) * 0.5f + VIEW_MARGIN_PIXELS;
    float const half_height = static_cast<float>(m_view_height) * 0.5f + VIEW_MARGIN_PIXELS;
    auto const units
        = [](float pixels) { return base::wrap_mul_i32(base::trunc_sat_cast<int32_t>(pixels), map::PIXEL_UNITS); };
    m_view_rect
        = ClipViewRect { units(x - half_width), units(y - half_height), units(x + half_width), units(y + half_height) };
}

// The own state is reset each frame and set valid only for a non-spectator with a known position.
// The roster still learns the own player even as a spectator.
void ClipRecorder::record_own(ClipFrame& frame, ClipFrameInput const& input, player::Player const* own)
{
    frame.own = {};
    if (own == nullptr)
        return;
    if (own->ship != arena_settings::SPECTATOR_SHIP && position_known(*own)) {
        auto& state = frame.own;
        state.valid = true;
        state.x = own->position.x;
        state.y = own->position.y;
        if (input.view_delay) {
            state.x = base::sat_sub(state.x, own->tick_motion.x);
            state.y = base::sat_sub(state.y, own->tick_motion.y);
        }
        state.velocity_x = own->velocity.x;
        state.velocity_y = own->velocity.y;
        // Energy is recorded only while flying; otherwise 0.
        state.energy = input.flying ? input.own_energy : 0;
        state.rotation = own->rotation;
        state.status = own->status;
        state.dead = own->respawn_countdown != 0 ? 1 : 0;
    }
    remember_clip_player(*own, input.tick);
}

// A player is kept only if it has a known position, is in a ship, is not attached, was updated
// recently, is not hidden by being dead or cloaked, and is shown strictly inside the rectangle.
// Only sampled ships enter the roster.
void ClipRecorder::record_ships(ClipFrame& frame, ClipFrameInput const& input)
{
    auto const& rect = *m_view_rect;
    for (auto const& player : input.players->records()) {
        if (player.id == input.own_id || !position_known(player) || player.ship == arena_settings::SPECTATOR_SHIP
            || player.attached_to != player::NO_PLAYER)
            continue;
        if (!player::updated_recently(input.tick, player.last_update_tick))
            continue;
        // The age is clamped to 0 to 255, so an update stamped after the frame's tick records 0.
        int32_t const since_update = base::tick_diff(input.tick, player.last_update_tick);
        bool const exploding = player.explosion_timer != 0;
        // An exploding ship shows whether dead or cloaked; otherwise the dead and the unseen cloaked are left out.
        if (!exploding) {
            if (player.respawn_countdown != 0)
                continue;
            bool const cloaked = (player.status & player::STATUS_CLOAK) != 0;
            if (cloaked && !input.cloak_sight && player.frequency != input.view_frequency)
                continue;
        }
        auto const shown = shown_position(player, input.view_delay);
        if (!rect.contains_strictly(shown.x, shown.y))
            continue;
        // Ships after the limit are dropped for this frame. The flag stays set until the recording
        // is cleared, so every later clip reports it.
        if (frame.ships.size() >= MAX_FRAME_SHIPS) {
            m_overflow_flags |= CLIP_FLAG_SHIPS_DROPPED;
            break;
        }
        frame.ships.push_back({ shown.x, shown.y, player.id, player.rotation, player.status,
            static_cast<uint8_t>(std::clamp(since_update, 0, MAX_AGE_BYTE)), static_cast<uint8_t>(exploding ? 1 : 0) });
        remember_clip_player(player, input.tick);
    }
}

// Every weapon with a nonzero serial enters `m_scratch` at its true position, in view or not. Only
// weapons in view, up to the limit, become samples.
void ClipRecorder::record_weapons(ClipFrame& frame, ClipFrameInput const& input)
{
    auto const& rect = *m_view_rect;
    m_scratch.clear();
    for (auto const& weapon : input.weapons) {
        // A serial of 0 is neither sampled nor tracked for vanishing.
        if (weapon.serial == 0)
            continue;
        m_scratch.push_back({ weapon.serial, weapon.x, weapon.y, false });
        auto const shown = recorded_weapon_position(weapon, input);
        if (!rect.contains_strictly(shown.x, shown.y))
            continue;
        if (frame.weapons.size() >= MAX_FRAME_WEAPONS) {
            // Still in this tick's set: it must not be taken for vanished.
            m_overflow_flags |= CLIP_FLAG_WEAPONS_DROPPED;
            continue;
        }
        frame.weapons.push_back({ weapon.serial, shown.x, shown.y, weapon_state(weapon, *input.players) });
        // The weapon's description is copied once, when its serial is first sampled;
        // `last_seen_tick` is refreshed on each sample so pruning keeps it while it stays visible.
        auto [info, created] = m_object_info.try_emplace(weapon.serial);
        if (created) {
            info->second.owner = weapon.owner;
            info->second.owner_frequency = weapon.owner_frequency;
            info->second.type = weapon.description.type;
            info->second.level = clip_weapon_level(weapon.description);
            info->second.flags = clip_weapon_flags(weapon.description);
        }
        info->second.last_seen_tick = input.tick;
    }
    // The list is in firing order, which is nearly the id order: sorting is cheap.
    std::sort(m_scratch.begin(), m_scratch.end(), by_id<LiveWeapon, LiveWeapon>);
}

// A weapon vanishes when it was live last tick, had no end event, is missing now and has known
// info. It ends at its last true position.
void ClipRecorder::note_vanished(uint32_t tick)
{
    // Both sets are sorted by id: one walk finds the weapons of the previous tick missing from this one.
    auto next = m_scratch.begin();
    for (auto const& live : m_live) {
        while (next != m_scratch.end() && next->id < live.id)
            ++next;
        bool const still_there = next != m_scratch.end() && next->id == live.id;
        if (live.gone || still_there || !m_object_info.contains(live.id))
            continue;
        m_object_ends.push_back({ live.id, tick, live.x, live.y, 0, 0, END_VANISHED });
    }
    // The current set becomes the live set, and the old buffer is reused as scratch next tick.
    std::swap(m_live, m_scratch);
    m_scratch.clear();
}

// The ring holds at most MAX_CLIP_FRAMES frames; each push past that evicts the oldest.
void ClipRecorder::keep_frame(ClipFrame frame)
{
    m_frames.push_back(std::move(frame));
    while (m_frames.size() > MAX_CLIP_FRAMES) {
        // The evicted frame's vectors keep their capacity for the next frame.
        m_spare_frame = std::move(m_frames.front());
        m_frames.pop_front();
    }
}

// Info and remembered players go by their last sighting. Ends and events are dropped from the
// front only until the first one that is not older than KEEP_TICKS, so anything behind a younger
// entry waits for a later prune.
void ClipRecorder::prune(uint32_t tick)
{
    auto const old = [tick](uint32_t seen) { return base::tick_diff(tick, seen) > KEEP_TICKS; };
    std::erase_if(m_object_info, [&](auto const& entry) { return old(entry.second.last_seen_tick); });
    std::erase_if(m_remembered, [&](auto const& entry) { return old(entry.second.last_seen_tick); });
    while (!m_object_ends.empty() && old(m_object_ends.front().tick))
        m_object_ends.pop_front();
    while (!m_events.empty() && old(m_events.front().time))
        m_events.pop_front();
}

void ClipRecorder::remember_clip_player(player::Player const& player, uint32_t tick)
{
    // Creates the entry on first sight; later sightings overwrite frequency, ship and name.
    auto& entry = m_remembered[player.id];
    entry.last_seen_tick = tick;
    entry.frequency = player.frequency;
    // A spectator's 9 becomes 8.
    entry.ship_index = static_cast<uint8_t>(player.ship - 1);
    if (entry.name != player.name)
        entry.name = player.name;
}

// The binary search relies on `m_live` being sorted by id, which the sort in `record_weapons`
// ensures before the swap.
ClipRecorder::LiveWeapon* ClipRecorder::find_live(uint32_t id)
{
    auto const found = std::lower_bound(
        m_live.begin(), m_live.end(), id, [](LiveWeapon const& weapon, uint32_t wanted) { return weapon.id < wanted; });
    return found != m_live.end() && found->id == id ? &*found : nullptr;
}

// Only Ended and Hit events with a nonzero serial count. An end is stored only for a weapon
// already sampled or one ending inside the view.
void ClipRecorder::track_clip_object(uint32_t tick, simulation::WeaponEvent const& event)
{
    bool const hit = event.kind == simulation::WeaponEventKind::Hit;
    if (!recording() || (event.kind != simulation::WeaponEventKind::Ended && !hit) || event.serial == 0)
        return;
    uint32_t const id = event.serial;
    auto* live = find_live(id);
    bool const was_live = live != nullptr && !live->gone;
    // Whatever follows, an ended weapon must not be reported as vanished too.
    if (live != nullptr)
        live->gone = true;
    bool const known = m_object_info.contains(id);
    bool const in_view = m_view_rect && m_view_rect->contains_strictly(event.x, event.y);
    if (!known && !in_view)
        return;
    // A weapon that was not live last tick, because it was never seen or already ended, is skipped
    // if its id is among the newest END_DUPLICATE_WINDOW ends. This keeps a repeated end event
    // from being stored twice.
    if (!was_live) {
        auto const newest = m_object_ends.size() - std::min(m_object_ends.size(), END_DUPLICATE_WINDOW);
        for (std::size_t i = newest; i < m_object_ends.size(); ++i) {
            if (m_object_ends[i].weapon_id == id)
                return;
        }
    }
    m_object_ends.push_back({ id, tick, event.x, event.y, static_cast<uint16_t>(event.kind), event.player,
        hit ? END_HIT_SHIP : END_ENDED });
}

// Trimming is measured from the newest event's time, so events older than KEEP_TICKS before it
// leave the front.
void ClipRecorder::record_clip_event(ClipEvent const& event)
{
    if (!recording())
        return;
    m_events.push_back(event);
    // Updates are sent while no frame is recorded too (before the own position is known), when the pruning of
    // the frames does not run: what no clip can use goes here as well, so the ring stays bounded.
    while (base::tick_diff(event.time, m_events.front().time) > KEEP_TICKS)
        m_events.pop_front();
}

// The current target is copied with the death, so a reset before the cut still leaves it a
// destination. A second death before the cut replaces the first.
void ClipRecorder::arm_death_clip(ClipDeath const& death)
{
    if (wants_death())
        m_pending_death = PendingDeath { death, *m_target };
}

// Hands over the waiting upload and leaves none behind; a second call before the next cut returns
// empty.
std::optional<ClipUpload> ClipRecorder::take_clip_upload() { return std::exchange(m_pending_upload, std::nullopt); }

// The pending death is taken out before encoding, so `record_clip_frame` cuts only once per armed
// death.
void ClipRecorder::cut_clip()
{
    auto pending = std::move(*m_pending_death);
    m_pending_death.reset();
    auto bytes = encode_death_clip(build_clip(pending));
    if (bytes.size() > m_max_clip_bytes) {
        RECORDER_LOG.warn("death clip: the clip is {} bytes, more than the {} it may have; dropping it", bytes.size(),
            m_max_clip_bytes);
    } else {
        // A clip still waiting is replaced: only the newest death is worth the upload.
        m_pending_upload
            = ClipUpload { std::move(bytes), std::move(pending.target.address), std::move(pending.target.token) };
    }
    // With no target left, the recording that `reset_clip_recorder` kept for this death is dropped
    // now.
    if (!m_target)
        clear_recording();
}

// Frame indices count only the frames inside the window, so segment index 0 is the first frame of
// the clip, not of the ring.
Clip ClipRecorder::build_clip(PendingDeath const& pending) const
{
    uint32_t const death_tick = pending.death.death_tick;
    Clip clip;
    std::unordered_map<player::PlayerId, std::size_t> ship_tracks;
    std::unordered_map<uint32_t, std::size_t> weapon_tracks;
    bool view_delay = false;
    uint32_t index = 0;
    for (auto const& frame : m_frames) {
        if (!in_window(frame.tick, death_tick))
            continue;
        clip.frame_ticks.push_back(frame.tick);
        // One frame drawn with the view delay is enough to mark the whole clip.
        view_delay = view_delay || frame.view_delay;
        auto const& own = frame.own;
        if (own.valid && extend_segments(clip.own.segments, index)) {
            clip.own.x.push_back(own.x);
            clip.own.y.push_back(own.y);
            clip.own.velocity_x.push_back(own.velocity_x);
            clip.own.velocity_y.push_back(own.velocity_y);
            clip.own.energy.push_back(base::sat_cast<int32_t>(own.energy));
            clip.own.rotation.push_back(own.rotation);
            clip.own.status.push_back(own.status);
            clip.own.dead.push_back(own.dead);
        }
        for (auto const& sample : frame.ships) {
            auto [slot, created] = ship_tracks.try_emplace(sample.id, clip.ships.size());
            if (created) {
                clip.ships.emplace_back();
                clip.ships.back().id = sample.id;
            }
            auto& track = clip.ships[slot->second];
            if (!extend_segments(track.segments, index))
                continue;
            track.x.push_back(sample.x);
            track.y.push_back(sample.y);
            track.rotation.push_back(sample.rotation);
            track.status.push_back(sample.status);
            track.age.push_back(sample.age);
            track.exploding.push_back(sample.exploding);
        }
        for (auto const& sample : frame.weapons) {
            auto const info = m_object_info.find(sample.id);
            // A weapon whose info was pruned is left out of the clip altogether.
            if (info == m_object_info.end())
                continue;
            auto [slot, created] = weapon_tracks.try_emplace(sample.id, clip.weapons.size());
            if (created) {
                auto const& known = info->second;
                auto& track = clip.weapons.emplace_back();
                track.weapon_id = sample.id;
                track.owner = known.owner;
                track.owner_frequency = known.owner_frequency;
                track.type = known.type;
                track.level = known.level;
                track.flags = known.flags;
            }
            auto& track = clip.weapons[slot->second];
            if (!extend_segments(track.segments, index))
                continue;
            track.x.push_back(sample.x);
            track.y.push_back(sample.y);
            track.state.push_back(sample.state);
        }
        ++index;
    }
    // The newest end in the window of each recorded weapon.
    for (auto const& end : m_object_ends) {
        auto const slot = weapon_tracks.find(end.weapon_id);
        if (slot == weapon_tracks.end() || !in_window(end.tick, death_tick))
            continue;
        clip.weapons[slot->second].end
            = ClipWeaponEnd { end.end_kind, end.event_kind, end.hit_player, end.tick, end.x, end.y };
    }
    // Tracks are created in first-seen order and sorted here to the ascending ids the clip
    // requires.
    std::sort(clip.ships.begin(), clip.ships.end(), by_id<ClipShipTrack, ClipShipTrack>);
    std::sort(clip.weapons.begin(), clip.weapons.end(),
        [](ClipWeaponTrack const& a, ClipWeaponTrack const& b) { return a.weapon_id < b.weapon_id; });

    // The roster covers the sampled ships, the weapon owners, the killer and the own player, each
    // id once and ascending. Ids never remembered, or pruned, are left out.
    std::vector<player::PlayerId> ids;
    ids.reserve(clip.ships.size() + clip.weapons.size() + 2);
    for (auto const& track : clip.ships)
        ids.push_back(track.id);
    for (auto const& track : clip.weapons)
        ids.push_back(track.owner);
    ids.push_back(pending.death.killer);
    ids.push_back(m_own_id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (auto const id : ids) {
        auto const found = m_remembered.find(id);
        if (found != m_remembered.end())
            clip.roster.push_back({ found->second.name, id, found->second.frequency, found->second.ship_index });
    }
    if (auto const own = m_remembered.find(m_own_id); own != m_remembered.end())
        clip.own_name = own->second.name;

    // Only own updates inside the window go in, oldest first as the ring holds them.
    for (auto const& event : m_events) {
        if (in_window(event.time, death_tick))
            clip.events.push_back(event);
    }
    clip.death = pending.death;
    clip.death_tick = death_tick;
    clip.view_width = m_view_width;
    clip.view_height = m_view_height;
    clip.own_id = m_own_id;
    // The flags combine the dropped-sample bits gathered since the last clear with the view-delay
    // bit.
    clip.flags = static_cast<uint8_t>(m_overflow_flags | (view_delay ? CLIP_FLAG_VIEW_DELAY : 0));
    return clip;
}

}
