// Everything else that moves or animates in the arena, drawn after the players: weapons in flight (decoys as
// ships, proximity outlines, their radar marks), balls, the animated map objects, brick tiles, bricks placed in
// play and the door tiles.
#pragma once

#include "game_view/view_context.h"
#include "simulation/weapon_simulation.h"

#include <cstdint>
#include <optional>

namespace quellix::game_view {

/// The sheet and frame of a weapon at tick `t`; none for a weapon nobody draws. Levels and flags that select a
/// frame row are clamped to the sheets' rows. A decoy needs its owner.
struct WeaponSprite {
    render::SheetId sheet { render::SheetId::Bullets };
    uint32_t frame { 0 };
    Layer layer { Layer::Weapons };
};
std::optional<WeaponSprite> weapon_sprite(simulation::Weapon const& weapon, uint32_t t, player::Player const* owner);

/// The radius of a weapon's proximity outline in pixels, or none.
std::optional<int32_t> proximity_radius(simulation::Weapon const& weapon, int16_t proximity);

void draw_weapons(ViewContext& context);
void draw_balls(ViewContext& context);
void draw_map_objects(ViewContext& context);
void draw_door_tiles(ViewContext& context);

}
