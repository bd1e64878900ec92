// The bomb splash, in integer arithmetic throughout.
#include "simulation/bomb_splash.h"

#include "base/arith.h"
#include "map/map.h"
#include "simulation/position_queries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quellix::simulation {

namespace {

// The splash's distance: each axis divided to whole pixels first, then the integer part of the length.
int64_t splash_distance(player::IntVec2 a, player::IntVec2 b)
{
    int64_t const dx = (int64_t { a.x } - b.x) / map::PIXEL_UNITS;
    int64_t const dy = (int64_t { a.y } - b.y) / map::PIXEL_UNITS;
    return static_cast<int64_t>(integer_sqrt(static_cast<uint64_t>(dx * dx + dy * dy)));
}

}

SplashResult compute_bomb_splash(arena_settings::ArenaSettings const& settings, uint32_t flags, bool no_damage,
    player::IntVec2 point, player::IntVec2 explosion, std::optional<player::IntVec2> shooter)
{
    int64_t const level = flags >> SPLASH_LEVEL_SHIFT;
    bool const thor = (flags & SPLASH_THOR) != 0;
    // A Thor's damage grows with the square of its level, so level 2 gives 5 times bomb_damage;
    // any other bomb takes bomb_damage once.
    int64_t base_damage = (thor ? level * level + 1 : 1) * int64_t { settings.bomb_damage };
    // Both ratios are in thousandths and are applied after a truncating division, so a base of
    // 2500 becomes 2 before the multiply.
    if ((flags & SPLASH_EMP) != 0)
        base_damage = base_damage / 1000 * settings.emp_bomb_damage_ratio;
    if ((flags & SPLASH_BOUNCED) != 0)
        base_damage = base_damage / 1000 * settings.bounced_bomb_damage_ratio;
    // The radius is in pixels: a level 1 bomb reaches 2 explode lengths and a level 0 Thor reaches
    // 5.
    int64_t const radius = (level + (thor ? 4 : 0) + 1) * int64_t { settings.bomb_explode_pixels };

    SplashResult result { base::sat_cast<int32_t>(radius), base::sat_cast<int32_t>(base_damage), 0 };
    // The larger axis gap, truncated to whole pixels, is a lower bound on the distance, so a point
    // at or beyond the radius skips the square root.
    int64_t const reach
        = std::max(std::abs(int64_t { point.x } - explosion.x), std::abs(int64_t { point.y } - explosion.y));
    // A radius of 0 or less reaches nothing: this test also keeps the division below from meeting it.
    if (reach / 1000 >= radius)
        return result;
    int64_t const distance = splash_distance(point, explosion);
    if (no_damage || distance >= radius)
        return result;
    // Damage falls linearly from the centre: with a base of 500 and a radius of 30, per_pixel is
    // 16, so a point 10 pixels away takes 20 * 16 = 320.
    int64_t const per_pixel = base_damage / radius;
    int64_t damage = (radius - distance) * per_pixel;
    if (shooter) {
        int64_t const shooter_distance = splash_distance(*shooter, explosion);
        // A shooter 20 pixels from that centre would take 10 * 16, so 80 is removed, and the
        // result never drops below 0.
        if (shooter_distance < radius)
            damage = std::max<int64_t>(damage - (radius - shooter_distance) * per_pixel / 2, 0);
    }
    result.damage = base::sat_cast<int32_t>(damage);
    return result;
}

}
