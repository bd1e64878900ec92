// Choosing the spawn tile.
#include "map/spawn.h"

#include "map/tile_rules.h"

#include "base/seeded_random.h"

#include <algorithm>

namespace quellix::map {

namespace {

constexpr int TRIES = 100;
constexpr uint16_t MAP_CENTRE_TILE = 512;
// A player table holds at most this many players.
constexpr std::size_t MAX_PLAYERS = 65535;

int32_t next(int32_t seed) { return base::door_generator_step(seed); }

// Generator values lie in [1, 2^31 - 1]: as unsigned numbers their remainders are plain.
uint32_t as_unsigned(int32_t value) { return static_cast<uint32_t>(value); }

// A candidate tile coordinate as the fit test takes it: its low 16 bits (a negative one lands far outside).
uint16_t tile_coordinate(int64_t value) { return static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFF); }

SpawnPosition tile_centre(uint16_t x, uint16_t y)
{
    return SpawnPosition { x * TILE_UNITS + TILE_UNITS / 2, y * TILE_UNITS + TILE_UNITS / 2 };
}

std::optional<SpawnPosition> spawn_at_point(
    Map const& map, arena_settings::SpawnPoint const& point, uint16_t radius, uint16_t frequency, int32_t seed)
{
    uint16_t const centre_x = point.x == 0 ? MAP_CENTRE_TILE : point.x;
    uint16_t const centre_y = point.y == 0 ? MAP_CENTRE_TILE : point.y;
    int32_t const spread = point.radius;
    if (spread > 0) {
        auto const span = static_cast<uint32_t>(2 * spread + 1);
        for (int attempt = 0; attempt < TRIES; ++attempt) {
            int32_t const a = next(seed);
            int32_t const b = next(a);
            seed = b;
            uint16_t const x = tile_coordinate(int64_t { centre_x } - spread + as_unsigned(a) % span);
            uint16_t const y = tile_coordinate(int64_t { centre_y } - spread + as_unsigned(b) % span);
            if (ship_fits_at(map, x, y, radius, frequency))
                return tile_centre(x, y);
        }
    }
    if (ship_fits_at(map, centre_x, centre_y, radius, frequency))
        return tile_centre(centre_x, centre_y);
    return std::nullopt;
}

}

uint32_t spawn_area_side(arena_settings::ArenaSettings const& settings, std::size_t player_count)
{
    // The clamp keeps the arithmetic small for any caller.
    auto const players = static_cast<uint32_t>(std::min(player_count, MAX_PLAYERS));
    uint32_t side = (players / 8 * 8 * 64 + 1024) / 96 + 256;
    // Compared as an unsigned number, so a negative limit does not limit.
    side = std::min<uint32_t>(side, static_cast<uint16_t>(settings.spawn_area_limit));
    return std::max<uint32_t>(side, 3);
}

std::optional<SpawnPosition> choose_spawn_position(arena_settings::ArenaSettings const& settings, Map const& map,
    uint8_t ship, uint16_t frequency, uint32_t seed, std::size_t player_count)
{
    auto const* ship_settings = settings.ship(ship);
    if (!ship_settings)
        return std::nullopt;
    uint16_t const radius = ship_settings->radius_or_default();
    auto state = static_cast<int32_t>(seed);

    auto const defined = static_cast<std::size_t>(std::count_if(settings.spawn_points.begin(),
        settings.spawn_points.end(), [](arena_settings::SpawnPoint const& point) { return point.defined(); }));
    if (defined > 0)
        return spawn_at_point(map, settings.spawn_points[frequency % defined], radius, frequency, state);

    uint32_t const side = spawn_area_side(settings, player_count);
    uint8_t const mode = settings.spawn_mode;
    for (int attempt = 0; attempt < TRIES; ++attempt) {
        int32_t const a = next(state);
        int32_t const b = next(a);
        state = b;
        int64_t x = 0;
        int64_t y = 0;
        if (mode == 1 || mode == 3 || mode == 2 || mode == 4) {
            // The offsets pick a quarter-wide band of the map by the frequency's low bits: 768 the right (or
            // bottom) quarter, none the left (or top) quarter, and the fixed 256 of modes 1 and 3 the middle
            // half. Each generator value is reduced into its band (remainder by the band's width) so that
            // candidates lie inside the map; the full values would almost never do.
            bool const right = (frequency & 1) != 0;
            x = (right ? 768 : 0) + as_unsigned(a) % 256;
            if (mode == 1 || mode == 3) {
                y = 256 + as_unsigned(b) % 512;
            } else {
                bool const bottom = (frequency & 2) != 0;
                y = (bottom ? 768 : 0) + as_unsigned(b) % 256;
            }
        } else {
            int64_t const start = (int64_t { MAP_SIDE_TILES } - side) / 2 - 9;
            uint32_t t = as_unsigned(b);
            t ^= t << 13;
            t ^= t >> 17;
            t ^= t << 5;
            int32_t const c = next(static_cast<int32_t>(t));
            int32_t const d = next(c);
            x = start + as_unsigned(a) % (side - 2) + as_unsigned(c) % 20;
            y = start + as_unsigned(b) % (side - 2) + as_unsigned(d) % 20;
        }
        uint16_t const tile_x = tile_coordinate(x);
        uint16_t const tile_y = tile_coordinate(y);
        if (ship_fits_at(map, tile_x, tile_y, radius, frequency))
            return tile_centre(tile_x, tile_y);
    }
    return std::nullopt;
}

}
