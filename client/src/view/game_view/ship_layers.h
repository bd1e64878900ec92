// The per-ship drawing of the game view (the ship frame, its explosion and warp-in, the hitbox outline, the own
// ship's aim line and low-energy number, the name tag with its suffixes, banner, crown and leader icons) and the
// camera placement it runs once per frame.
#pragma once

#include "game_view/name_text.h"
#include "game_view/view_context.h"

#include <cstdint>
#include <string_view>

namespace quellix::game_view {

inline constexpr uint32_t EXPLOSION_TICKS = 72;
inline constexpr uint32_t WARP_TICKS = 54;

void place_world_camera(ViewContext& context);

/// The explosion frame for a sheet of `frames` frames: frames beyond the explosion's ticks are never reached,
/// and a timer from outside counts down into the last frame.
uint32_t explosion_frame(uint32_t frames, uint32_t total_ticks, uint32_t timer);

void draw_ship_explosion(ViewContext& context, player::Player const& player, int32_t x, int32_t y);
void draw_ship_warp(ViewContext& context, player::Player const& player, int32_t x, int32_t y);
/// The ship's frame in the ships sheet: ship (1 to 8) and rotation (0 to 39), each clamped into its range.
uint32_t ship_frame(uint8_t ship, uint8_t rotation);
void draw_ship_sprite(ViewContext& context, player::Player const& player, int32_t x, int32_t y, bool seen);
void draw_ship_hitbox(ViewContext& context, int32_t x, int32_t y, int32_t radius);
void draw_aim_line(ViewContext& context, player::Player const& player, int32_t x, int32_t y, float turn_allowance);
/// The colour of an energy figure against its ship's maximum (both in the same unit): red at a quarter of the
/// maximum or less, yellow at half or less, else grey.
TextColour energy_colour(uint32_t energy, uint32_t maximum);
/// The own ship's energy in whole units at (tag_x, line_y) in the world, in energy_colour, while flying and at
/// `threshold_percent` of the maximum or less (0: never, 100 and more: always); returns the next line's y.
float draw_own_energy(ViewContext& context, float tag_x, float line_y, uint32_t threshold_percent);

/// The rounded mean of the first min(count, 16) latency samples in ms; 0 without samples.
uint32_t player_ping_ms(player::Player const& player);
/// The tag's text: `text` then "(flags)", "[ping]" with the ping flag, " (Ball)" for a ball carrier.
std::string tag_text(player::Player const& player, std::string_view text, bool ping);
/// Yellow for the viewer's team, else red for a flag or ball carrier, else blue.
TextColour tag_colour(player::Player const& player, uint16_t viewer_frequency);

void draw_name_tag(ViewContext& context, player::Player const& player, std::string_view text, bool with_cosmetics,
    float tag_x, float line_y, bool leader, bool ping);

}
