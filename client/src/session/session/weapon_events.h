// What a tick's weapon events mean for the own ship (its hits, a flag drop in the safe zone, the hit flash, the
// death for the death clip) and for the view: the trails behind bullets, bombs and balls, the explosions and
// the bomb markers, queued as ClientEvents; and the colour class of a player's name.
#pragma once

#include "persistence/game_settings.h"
#include "player/player.h"
#include "session/client_event.h"
#include "simulation/weapon_simulation.h"

#include <cstdint>
#include <vector>

namespace quellix::session {

struct Client;
struct ViewLayout;

// The animations a tick's weapons leave: sprite sheet, frames [first, end) and duration in ticks; their trails
// lie on the Trails level.
inline constexpr uint8_t SHEET_BULLET_EXPLOSION = 12;
inline constexpr uint8_t SHEET_BOMB_EXPLOSION = 13;
inline constexpr uint8_t SHEET_EMP_EXPLOSION = 15;
inline constexpr uint8_t SHEET_FLASH = 16;
inline constexpr uint8_t SHEET_POWERBALL = 18;
inline constexpr uint8_t SHEET_GRADIENT = 19;
inline constexpr uint8_t SHEET_TRAIL = 20;
inline constexpr uint32_t GUN_TRAIL_TICKS = 14;
inline constexpr uint32_t BOMB_TRAIL_TICKS = 30;
inline constexpr uint32_t BALL_TRAIL_TICKS = 30;
/// The sparks of a stopped recharge: frames [0, frames) of their sheet on their layer.
struct SparksAnimation {
    uint8_t sheet;
    base::Layer layer;
    uint64_t frames;
};
inline constexpr SparksAnimation RECHARGE_SPARKS { 50, base::Layer::Top, 10 };
/// Pixels beyond each edge of the view in which a weapon still leaves a trail.
inline constexpr int32_t TRAIL_VIEW_MARGIN_PIXELS = 128;

/// How long a bomb marker stays on the map (the small radar's only).
inline constexpr uint32_t MARKER_TICKS = 132;
/// A bomb of the viewer's own team.
inline constexpr uint8_t MARKER_COLOUR_TEAM = 37;
/// An enemy bomb that the viewer's ship is warned of.
inline constexpr uint8_t MARKER_COLOUR_ENEMY = 35;

/// The tick the view's short-lived pictures are timed by: the arena's tick.
uint32_t view_tick(Client const& client);

/// Applies the tick's weapon events to the own ship: its damage and death, a flag drop asked for when a hit
/// lands in the safe zone while the ship carries flags, the hit flash of a bomb or thor, and the death record
/// for the death-clip recorder. Nothing without an own ship.
void process_own_ship_hits(Client& client);

/// Which trails the player wants drawn.
struct TrailSettings {
    bool guns { true };
    bool bombs { true };
    bool balls { true };
};

/// The trail switches of the game settings.
TrailSettings trail_settings(persistence::GameSettings const& settings);

/// Appends the trail animations of this tick, for the weapons and moving balls near the view.
void queue_weapon_trails(
    Client const& client, ViewLayout const& view, TrailSettings trails, std::vector<ClientEvent>& events);

/// Appends the explosions and bomb markers of the tick's weapon events.
void queue_weapon_event_views(Client const& client, std::vector<ClientEvent>& events);

/// The own ship's sparks of the tick (a stopped recharge) as animation ClientEvents.
void queue_ship_animations(Client const& client, std::vector<ClientEvent>& events);

// The colour classes of a player's name.
inline constexpr uint8_t DRAW_CLASS_TEAM = 29;
inline constexpr uint8_t DRAW_CLASS_TEAM_CARRIER = 30;
inline constexpr uint8_t DRAW_CLASS_CARRIER = 31;
inline constexpr uint8_t DRAW_CLASS_CROWN = 32;
inline constexpr uint8_t DRAW_CLASS_OTHER = 33;
inline constexpr uint8_t DRAW_CLASS_LOW_BOUNTY = 34;
inline constexpr uint8_t DRAW_CLASS_ALLY = 36;

/// The colour class of player `id` for a viewer on `viewer_frequency`: unknown players are 33; teammates 36 with
/// `ally`, else 30 when carrying flags or a ball and 29 otherwise; others 31 when they (or, without `ally`, a
/// turret riding on them) carry flags or a ball, 32 with the crown, 34 below `bounty_threshold`, else 33.
uint8_t player_draw_class(player::PlayerTable const& table, player::PlayerId id, uint16_t viewer_frequency, bool ally,
    uint16_t bounty_threshold);

}
