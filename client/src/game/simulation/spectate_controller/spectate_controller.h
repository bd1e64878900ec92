// The spectator's controller: whom the own player watches while it spectates (a chosen player, another when that
// one goes stale or leaves, a remembered player who comes back), the free camera the arrow keys fly, the
// spectate requests that tell the zone, and the spectator's XRadar.
#pragma once

#include "arena_settings/arena_settings.h"
#include "input/key_map.h"
#include "player/player.h"
#include "simulation/map_queries.h"
#include "simulation/packet_sink.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellix::simulation::spectate_controller {

enum class SpectateMode : uint8_t {
    Following = 0,
    Searching = 1,
    FreeCamera = 2,
};

/// Free-camera speeds in thousandths of a pixel per tick, with and without Shift.
inline constexpr float CAMERA_FAST_SPEED = 16'000.0f;
inline constexpr float CAMERA_SPEED = 8'000.0f;
/// How much of the way to the wanted speed the camera goes each tick, with a direction held and without.
inline constexpr float CAMERA_STEER_FACTOR = 0.18126923f;
inline constexpr float CAMERA_GLIDE_FACTOR = 0.06893724f;
/// Below this speed a camera without a direction held stops.
inline constexpr float CAMERA_STOP_SPEED = 100.0f;
/// The map's extent for the camera, in thousandths of a pixel.
inline constexpr int32_t CAMERA_MAX_COORDINATE = MAP_SIDE_UNITS;
/// A followed player not heard from for this long, no longer recent, is faded out, and then looked at again.
inline constexpr int32_t STALE_TICKS = player::UPDATE_WINDOW_TICKS + 1;
inline constexpr int32_t STALE_FADE_TICKS = 60;
/// How long a target the user chose (or one not heard from since it was chosen) is kept while stale.
inline constexpr int32_t REPICK_GUARD_TICKS = 500;
/// How long a remembered player may spectate before it is forgotten.
inline constexpr int32_t REMEMBERED_LIFETIME_TICKS = 29'999;

struct CameraVector {
    float x { 0.0f };
    float y { 0.0f };

    bool operator==(CameraVector const&) const = default;
};

/// The spectator's state while the own player spectates.
struct SpectateController {
    /// Sounds queued this tick; the client plays and empties them.
    std::vector<uint8_t> sound_events;
    /// The player to follow again when it comes back to a ship.
    std::optional<std::string> remembered_name;
    /// The remembered player was last seen spectating, since `remembered_since`.
    uint32_t remembered_stale { 0 };
    uint32_t remembered_since { 0 };
    player::PlayerId remembered_id { player::NO_PLAYER };
    SpectateMode mode { SpectateMode::Searching };
    /// The user chose the target (statbox follow, or a remembered player's return).
    uint8_t pinned { 0 };
    player::PlayerId target { player::NO_PLAYER };
    uint32_t chosen_at { 0 };
    /// Thousandths of a pixel per tick.
    CameraVector camera_velocity;
    /// The fraction of a unit the camera has not moved yet.
    CameraVector camera_remainder;
    /// The last spectate request named a player.
    uint8_t request_sent { 0 };
    player::PlayerId last_requested { player::NO_PLAYER };
    /// The followed player's frequency, 0xFFFF for none.
    uint16_t target_frequency { 0xFFFF };
    uint8_t xradar_on { 0 };

    bool operator==(SpectateController const&) const = default;
};

/// A spectator that has chosen nobody yet.
inline SpectateController new_spectate_controller() { return SpectateController {}; }

/// One tick of the spectator at `tick`: the own player's record must exist. `statbox_selected` is the player
/// the statbox has selected (0xFFFF for none), whom SpectateFollow follows. Spectate requests go to `sink`.
void spectate_controller_tick(SpectateController& controller, input::ActionSets const& input,
    player::PlayerTable& players, OutgoingPacketSink& sink, player::PlayerId statbox_selected,
    arena_settings::ArenaSettings const& settings, uint32_t tick);

/// The player to watch: alive before dead, then the nearest, then a per-viewer order; with `recent_only`
/// only players whose position is recent (player::updated_recently).
std::optional<player::PlayerId> pick_spectate_target(
    player::PlayerTable const& players, uint32_t tick, bool recent_only);

/// True when the spectator follows nobody it can see: not following, no target, a target gone from the
/// table or one without a position.
bool spectate_target_lost(SpectateController const& controller, player::PlayerTable const& players);

/// Whose frequency the spectator's view takes (for the HUD's local frequency).
player::SpectatorViewer frequency_viewer(SpectateController const& controller);

}
