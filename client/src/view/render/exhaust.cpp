// Exhaust puffs.
#include "render/exhaust.h"

#include "base/arith.h"
#include "map/map.h"

#include <algorithm>
#include <cmath>

namespace quellix::render {

namespace {

// Turns exhaust points into sprite puffs handed to the caller's emit callback: two puffs on either
// side of each point, perpendicular to its direction, plus a third along the exhaust velocity for
// rocket points. A point's age (EXHAUST_LIFE minus its life) drives both how far the puffs spread
// and which sheet frame they use, and both stop growing at a cap.
constexpr uint32_t LAST_EXHAUST_FRAME = 18;
constexpr uint32_t LAST_ROCKET_FRAME = 25;

// A sheet with no frames in the preferred set falls back to the fallback set's sheet, one sheet at
// a time.
SpriteSheet const& pick(SheetId id, GameSprites const& fallback, GameSprites const& preferred)
{
    auto const& sheet = preferred.sheet(id);
    return sheet.has_frames() ? sheet : fallback.sheet(id);
}

}

void draw_exhaust(std::span<simulation::ExhaustPoint const> points, GameSprites const& fallback,
    GameSprites const& preferred, ExhaustEmit const& emit)
{
    auto const& exhaust = pick(SheetId::Exhaust, fallback, preferred);
    auto const& rocket = pick(SheetId::Rocket, fallback, preferred);
    if (!exhaust.has_frames() || !rocket.has_frames())
        return;
    for (auto const& point : points) {
        bool const rocket_puff = point.rocket != 0;
        // A life above 38 gives a huge age, as an unsigned difference does.
        uint32_t const age = static_cast<uint32_t>(simulation::EXHAUST_LIFE) - static_cast<uint32_t>(point.life);
        // The spread grows over the first 10 ages; for example, a plain puff at age 4 spreads 4/10
        // * 4 + 3 = 4.6, and a rocket puff at age 10 or more spreads 12.
        float const spread = static_cast<float>(std::min(age, 10u)) / 10.0f * (rocket_puff ? 9.0f : 4.0f) + 3.0f;
        // (-dy, dx) is the direction turned a quarter turn, scaled by 1000 into the thousandths of
        // a pixel the positions use; for direction (1, 0) and spread 4.6, e = 0 and f = 4600.
        int32_t const e = base::trunc_sat_cast<int32_t>(-point.direction_y * spread * 1000.0f);
        int32_t const f = base::trunc_sat_cast<int32_t>(point.direction_x * spread * 1000.0f);
        // The frame advances every second age; age 4 gives frame 2, and rocket puffs go on to
        // frame 25.
        uint32_t const index = std::min(age / 2, rocket_puff ? LAST_ROCKET_FRAME : LAST_EXHAUST_FRAME);
        auto const* frame = (rocket_puff ? rocket : exhaust).frame(index);
        if (frame == nullptr)
            continue;
        emit(*frame, base::sat_sub(point.x, e), base::sat_sub(point.y, f), point.life);
        emit(*frame, base::sat_add(point.x, e), base::sat_add(point.y, f), point.life);
        if (rocket_puff) {
            emit(*frame, base::sat_add(point.x, base::trunc_sat_cast<int32_t>(0.75f * point.exhaust_velocity_x)),
                base::sat_add(point.y, base::trunc_sat_cast<int32_t>(0.75f * point.exhaust_velocity_y)), point.life);
        }
    }
}

}
