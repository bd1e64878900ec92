// Rays through the tile grid for the predictor's wall features: a walk from one origin, shared by every ray
// cast from it, along directions whose border spacing is worked out once.
#pragma once

#include "map/map.h"
#include "simulation/predictor/predictor.h"

#include <array>
#include <cstdint>

namespace quellix::simulation::predictor {

/// A ray's direction (a unit vector in tiles) with what its walk needs: the distance along the ray between two
/// tile borders of each axis (infinite for a component below 10^-9 in size) and the way it steps on each axis.
struct RayDirection {
    double dx { 0.0 };
    double dy { 0.0 };
    double gap_x { 0.0 };
    double gap_y { 0.0 };
    int64_t step_x { 0 };
    int64_t step_y { 0 };
};

RayDirection ray_direction(double dx, double dy);

/// The 16 wall rays of a ship at `rotation` (taken modulo 40): ray j at the heading's angle plus j x 22.5
/// degrees, direction (cos, -sin) of that angle. Built once for all 40 rotations, then only read.
std::array<RayDirection, WALL_RAYS> const& wall_ray_directions(uint8_t rotation);

/// The origin of rays: its tile, and whether rays can leave it at all (inside the map and open to the
/// frequency). Holds references to the map, which must outlive it.
class RayOrigin {
public:
    /// `x`, `y` in thousandths of a pixel.
    RayOrigin(map::Map const& map, uint16_t frequency, double x, double y);

    /// The distance in tiles to the first tile along `direction` that stops the frequency or lies outside the
    /// map, at most `max_tiles`; 0 from an origin rays cannot leave, and for a direction that is not finite.
    double walk(RayDirection const& direction, double max_tiles) const;
    /// `walk` of each of the 16 wall rays.
    std::array<double, WALL_RAYS> walk_wall_rays(
        std::array<RayDirection, WALL_RAYS> const& directions, double max_tiles) const;

    /// Whether the tile (inside the map) stops the origin's frequency; a brick tile asks the map's bricks.
    bool blocks(int64_t tile_x, int64_t tile_y) const;

private:
    [[gnu::noinline]] bool brick_blocks(uint32_t column, uint32_t row) const;

    map::Map const& m_map;
    uint8_t const* m_tiles;
    uint16_t m_frequency;
    bool m_open { false };
    double m_x { 0.0 };
    double m_y { 0.0 };
    double m_floor_x { 0.0 };
    double m_floor_y { 0.0 };
};

}
