// The draw levels: the one vocabulary of what lies above what on the screen, shared by the session (whose
// animations carry a level), the arena's lvz objects and the view. A sprite's depth is its level plus its
// submission order, and a higher level lies above.
#pragma once

#include <cstdint>

namespace quellix::base {

/// The 19 draw levels, lowest first.
enum class Layer : uint8_t {
    /// The lowest level: lvz objects placed below everything.
    Bottom,
    /// The background pass's level (stars or the tutorial's grid).
    Background,
    /// Beneath the map's tiles: the mark of the own ship's portal.
    UnderTiles,
    /// The map tiles' pass; doors and the bricks placed in play lie among them.
    Tiles,
    /// Just above the tiles: goals and the other animated map objects, the animated walls, flags, prizes, the ships'
    /// exhaust and the aim line.
    Items,
    /// The trails behind bullets, bombs and balls.
    Trails,
    /// Weapons in flight: bullets, bursts, bombs, mines, thors and shrapnel.
    Weapons,
    /// Balls; the flash of a bomb going off at the own ship shares their level.
    Balls,
    /// The ships, decoys among them, and the texts beside them; the fly-under tiles are drawn at its top.
    AfterShips,
    /// Marks on and around the ships (name tags with their crowns, hitboxes, turret guns, the tutorial's markers),
    /// small explosions and warps.
    Marks,
    /// Repels and bomb explosions, the world's highest level.
    Repels,
    /// The own ship's HUD and the spectator's.
    Hud,
    /// Behind the chat's text: the shade of its lines and the selection.
    ChatBack,
    /// The chat's text and the input line's caret.
    Chat,
    /// The radar; the timed messages, the notification cards and the chat's links share its level.
    Radar,
    /// The statbox's panel.
    StatboxPanel,
    /// The statbox's text, rule and icons.
    StatboxText,
    /// Panels over the play field and the HUD: the menus, the select box, the tutorial's guide.
    Panels,
    /// Texts over every panel: the menus', the select box's, the guide's, the login form and the frame's status
    /// lines.
    Top,
};

/// The highest level of the world; the HUD, chat, radar, statbox and menus lie above it.
inline constexpr Layer LAST_WORLD_LEVEL = Layer::Repels;

/// A level's depth value: the level number as a float. This is the one place a level becomes a number; fractions
/// added to it order groups inside the level.
constexpr float layer_depth(Layer layer) { return static_cast<float>(static_cast<uint8_t>(layer)); }

}
