// The flags', prizes' and balls' sprites and radar marks.
#include "game_view/arena_items.h"

#include "base/game_time.h"
#include "game_view/view_sink.h"
#include "map/map.h"
#include "session/client_event.h"

#include <fmt/format.h>

namespace quellix::game_view {

namespace {

using simulation::BallMotion;
using simulation::flag::FlagState;
using simulation::flag::FlagStatus;

constexpr uint32_t FLAG_FRAMES = 10;
constexpr uint32_t LOCAL_FLAG_FRAME_OFFSET = 10;
// Flags lie at the top of the items' level, above the prizes.
constexpr Layer FLAG_LAYER = Layer::Items;
constexpr float FLAG_WITHIN_LAYER = 0.9f;
// On the small radar, at the tile's centre.
constexpr uint8_t FLAG_MARKER_STYLE = session::MARKER_STYLE_RADAR | session::MARKER_STYLE_TILE_CENTRED;
constexpr uint8_t FLAG_MARKER_COLOUR = 26;

constexpr uint32_t PRIZE_FRAMES = 10;
constexpr Layer PRIZE_LAYER = Layer::Items;
constexpr uint8_t PRIZE_MARKER_STYLE = session::MARKER_STYLE_RADAR | session::MARKER_STYLE_TILE_CENTRED;
constexpr uint8_t PRIZE_MARKER_COLOUR = 23;

constexpr uint8_t LOOSE_BALL_COLOUR = 24;
constexpr uint8_t LOCAL_CARRIER_BALL_COLOUR = 30;
constexpr uint8_t OTHER_CARRIER_BALL_COLOUR = 31;

}

FlagStatusDrawing flag_status_drawing(
    simulation::flag::FlagTable const& flags, uint32_t tick, uint16_t local_frequency, uint32_t carry_timer)
{
    FlagStatusDrawing drawing;
    uint32_t const frame = base::animation_step(tick) % FLAG_FRAMES;
    if (carry_timer > 0)
        drawing.carry_timer = CarryTimerDrawing { frame,
            fmt::format("{:.1f}", base::ticks_to_seconds(static_cast<double>(carry_timer))) };
    for (FlagState const& flag : flags) {
        if ((flag.status != FlagStatus::AtSpot && flag.status != FlagStatus::Dropped) || flag.touch_hold_off != 0)
            continue;
        bool const local = flag.frequency == local_frequency && flag.frequency != 0xFFFF;
        drawing.flags.push_back(
            WorldSprite { frame + (local ? LOCAL_FLAG_FRAME_OFFSET : 0), int32_t { flag.tile_x } * map::TILE_PIXELS,
                int32_t { flag.tile_y } * map::TILE_PIXELS, FLAG_LAYER, FLAG_WITHIN_LAYER, 1.0f });
        if (local)
            drawing.markers.push_back(RadarMarker { int32_t { flag.tile_x } * map::TILE_UNITS,
                int32_t { flag.tile_y } * map::TILE_UNITS, tick, FLAG_MARKER_STYLE, FLAG_MARKER_COLOUR });
    }
    return drawing;
}

PrizeDrawing prize_drawing(simulation::prize::PrizeState const& state, uint32_t tick, VisibleRect const& visible)
{
    // The zone's arena decides how many prizes lie on the map; only those on the screen cost a sprite. The
    // rectangle's margin is wider than a prize, so a tile corner outside it leaves nothing of the prize on the
    // screen.
    PrizeDrawing drawing;
    uint32_t const frame = base::animation_step(tick) % PRIZE_FRAMES;
    drawing.markers.reserve(state.prizes.size());
    for (auto const& prize : state.prizes) {
        int32_t const x = int32_t { prize.tile_x } * map::TILE_UNITS;
        int32_t const y = int32_t { prize.tile_y } * map::TILE_UNITS;
        if (visible.contains(x, y))
            drawing.sprites.push_back(WorldSprite { frame, int32_t { prize.tile_x } * map::TILE_PIXELS,
                int32_t { prize.tile_y } * map::TILE_PIXELS, PRIZE_LAYER, 0.0f, 1.0f });
        drawing.markers.push_back(RadarMarker { x, y, tick, PRIZE_MARKER_STYLE, PRIZE_MARKER_COLOUR });
    }
    return drawing;
}

std::vector<RadarMarker> ball_view_markers(simulation::BallState const& state, player::PlayerTable const& players,
    uint16_t local_frequency, uint32_t stamp, uint8_t ball_marker)
{
    std::vector<RadarMarker> markers;
    // The zone's setting is laid over the style bits above the small radar's, as it comes: 1 adds the full map.
    auto const style = static_cast<uint8_t>(session::MARKER_STYLE_RADAR | ball_marker * session::MARKER_STYLE_FULL_MAP);
    for (auto const& ball : state.balls) {
        if (ball.motion == BallMotion::None)
            continue;
        RadarMarker marker { ball.x, ball.y, stamp, style, LOOSE_BALL_COLOUR };
        if (ball.motion == BallMotion::Carried) {
            auto const* carrier = players.find_player(ball.carrier);
            if (carrier != nullptr && carrier->position_valid != 0) {
                marker.x = carrier->position.x;
                marker.y = carrier->position.y;
            }
            marker.colour
                = ball.carrier_frequency == local_frequency ? LOCAL_CARRIER_BALL_COLOUR : OTHER_CARRIER_BALL_COLOUR;
        }
        markers.push_back(marker);
    }
    return markers;
}

}
