// The test zone's circling pilots, their walled square and their arenas' settings.
#include "support/test_zone/circling_pilots.h"

#include <cmath>
#include <numbers>

namespace quellix::test {

namespace {

// Arena settings record offsets.
constexpr std::size_t BULLET_DAMAGE = 1156;
constexpr std::size_t BOMB_DAMAGE = 1160;

}

OrbitPoint orbit_point(Orbiter const& pilot, std::pair<uint16_t, uint16_t> centre, double elapsed_s)
{
    constexpr double TURN = 2.0 * std::numbers::pi;
    // Angles run clockwise from straight above, as on the screen, where y grows downwards.
    double const angle = TURN * (pilot.phase + elapsed_s / pilot.period_s);
    double const angular_speed = TURN / pilot.period_s;
    double const x = centre.first + pilot.radius_px * std::sin(angle);
    double const y = centre.second - pilot.radius_px * std::cos(angle);
    // Velocities travel in tenths of a pixel per second.
    double const velocity_x = 10.0 * pilot.radius_px * angular_speed * std::cos(angle);
    double const velocity_y = 10.0 * pilot.radius_px * angular_speed * std::sin(angle);
    // The heading is the way it flies: a quarter turn ahead of its place on the circle, in 40 steps.
    double const heading = angle + (pilot.period_s > 0.0 ? 1.0 : -1.0) * TURN / 4.0;
    auto const steps = static_cast<long>(std::lround(heading / TURN * 40.0));
    return OrbitPoint { static_cast<uint16_t>(std::lround(x)), static_cast<uint16_t>(std::lround(y)),
        static_cast<int16_t>(std::lround(velocity_x)), static_cast<int16_t>(std::lround(velocity_y)),
        static_cast<uint8_t>(((steps % 40) + 40) % 40) };
}

ArenaSettingsBuilder circling_arena_settings()
{
    return ArenaSettingsBuilder::from_default().spawn_point(0, 512, 512, 0).i32(BULLET_DAMAGE, 0).i32(BOMB_DAMAGE, 0);
}

std::vector<ZoneTile> walled_square()
{
    std::vector<ZoneTile> tiles;
    for (uint16_t i = 492; i <= 532; i += 2) {
        tiles.push_back({ i, 492, 1 });
        tiles.push_back({ i, 532, 1 });
        tiles.push_back({ 492, i, 1 });
        tiles.push_back({ 532, i, 1 });
    }
    return tiles;
}

}
