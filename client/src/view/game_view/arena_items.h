// What the view draws of the arena's flags, prizes and balls, computed from the simulation's state: a frame of
// their sheet at a world position, and their marks on the radar.
#pragma once

#include "base/layer.h"
#include "game_view/visible_rect.h"
#include "player/player.h"
#include "simulation/ball.h"
#include "simulation/flag/flags.h"
#include "simulation/prize/prizes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellix::game_view {

/// One mark on the radar.
struct RadarMarker {
    /// Thousandths of a pixel.
    int32_t x { 0 };
    int32_t y { 0 };
    /// The tick the marker belongs to.
    uint32_t stamp { 0 };
    /// session::MARKER_STYLE_* bits: the radar passes that draw it, and whether it sits on its tile's centre.
    uint8_t style { 0 };
    uint8_t colour { 0 };

    bool operator==(RadarMarker const&) const = default;
};

/// One sprite of a sheet that the caller names, at a world position in pixels.
struct WorldSprite {
    uint32_t frame { 0 };
    int32_t x_pixels { 0 };
    int32_t y_pixels { 0 };
    base::Layer layer { base::Layer::Bottom };
    /// How far into its level the sprite lies (SpriteCommand::within_layer).
    float within_layer { 0.0f };
    float opacity { 1.0f };

    bool operator==(WorldSprite const&) const = default;
};

/// The carry-timer icon and its text ("12.3", seconds with one decimal).
struct CarryTimerDrawing {
    uint32_t frame { 0 };
    std::string seconds;

    bool operator==(CarryTimerDrawing const&) const = default;
};

/// What the view draws for the flags: the carry timer while it runs, a frame of the flag sheet for each flag
/// lying on the map (at the top of the items' level; frames 10 to 19 for the local frequency's), and the local
/// frequency's radar marks.
struct FlagStatusDrawing {
    std::optional<CarryTimerDrawing> carry_timer;
    std::vector<WorldSprite> flags;
    std::vector<RadarMarker> markers;
};

FlagStatusDrawing flag_status_drawing(
    simulation::flag::FlagTable const& flags, uint32_t tick, uint16_t local_frequency, uint32_t carry_timer);

/// What the view draws for the prizes: a frame of the prize sheet on the items' level per prize whose tile corner lies
/// in the visible rectangle, and a radar mark per prize wherever it lies.
struct PrizeDrawing {
    std::vector<WorldSprite> sprites;
    std::vector<RadarMarker> markers;
};

PrizeDrawing prize_drawing(simulation::prize::PrizeState const& state, uint32_t tick, VisibleRect const& visible);

/// One radar marker per ball in play or carried, in index order: a loose ball at its position (colour 24), a
/// carried ball at its carrier's (30 for the local frequency, 31 otherwise); style `ball_marker` x 2 + 1 (the
/// arena's ball-marker setting over the style bits above MARKER_STYLE_RADAR: 1 puts balls on the full map too).
std::vector<RadarMarker> ball_view_markers(simulation::BallState const& state, player::PlayerTable const& players,
    uint16_t local_frequency, uint32_t stamp, uint8_t ball_marker);

}
