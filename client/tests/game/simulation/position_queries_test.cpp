// Whole-pixel distances, the extrapolated draw position, the nearest bomb, and the spectator's order.
#include "simulation/position_queries.h"

#include "base/game_time.h"
#include "simulation/simulation_test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace quellix::simulation {
namespace {

using namespace testing_support;
using player::IntVec2;
using player::Player;

// Each axis's difference in thousandths is truncated to whole pixels before the squares are
// summed, so (500, 1499) differs by 999 and gives 0. The last case truncates each axis to 2147483
// pixels, and 2147483 × √2 is 3036999.
TEST(PixelDistance, TruncatesEachAxisFirst)
{
    struct Case {
        IntVec2 a;
        IntVec2 b;
        uint64_t distance;
    };
    Case const cases[] = {
        { { 0, 0 }, { 3999, 4999 }, 5 }, // 3 and 4 pixels
        { { 0, 0 }, { -3999, -4999 }, 5 },
        { { 500, 0 }, { 1499, 0 }, 0 },
        { { 0, 0 }, { 999'999, 0 }, 999 },
        { { -2'000'000'000, 0 }, { 2'000'000'000, 0 }, 294'967 }, // the difference wraps in 32 bits
        { { 0, 0 }, { INT32_MAX, INT32_MAX }, 3'036'999 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b.x << ", " << c.b.y);
        EXPECT_EQ(pixel_distance(c.a.x, c.a.y, c.b.x, c.b.y), c.distance);
    }
    // This checks that integer_sqrt gives the floor root: root² ≤ n and (root + 1)² > n. The
    // second test divides instead of squaring so that n = 2⁶⁴ − 1 cannot overflow.
    for (uint64_t const n : { 0ull, 1ull, 15ull, 16ull, 4'294'967'295ull, 18'446'744'073'709'551'615ull }) {
        uint64_t const root = integer_sqrt(n);
        EXPECT_LE(root * root, n);
        EXPECT_TRUE(root + 1 > n / (root + 1)) << n;
    }
}

/// The whole pixels extrapolate_position draws `player` at, none without a position.
template <typename... Options>
std::optional<IntVec2> extrapolated_pixels(Player const& player, float t, Options... options)
{
    auto const place = extrapolate_position(player, t, options...);
    if (!place)
        return std::nullopt;
    return place->pixels;
}

TEST(ExtrapolatePosition, CorrectionFadesAndVelocityCarries)
{
    Player ship = ship_at(1, 1, 0, { -1500, 2500 }, { 1000, -500 });
    // Position (−1500, 2500) gives (−1, 2) because truncation goes toward zero, not down.
    EXPECT_EQ(extrapolated_pixels(ship, 0.0f), (IntVec2 { -1, 2 })) << "truncated toward zero";
    EXPECT_EQ(extrapolated_pixels(ship, 2.0f), (IntVec2 { 0, 1 }));
    EXPECT_EQ(extrapolated_pixels(ship, -1.0f), (IntVec2 { -3, 3 }));
    EXPECT_EQ(extrapolated_pixels(ship, -1.0f, 0, IntVec2 { 0, 0 }), (IntVec2 { -2, 2 }));
    // The fifth argument holds the result at three ticks ahead to what tick 0 gives.
    EXPECT_EQ(extrapolated_pixels(ship, 3.0f, 5), (IntVec2 { -1, 2 })) << "held back by the position delay";

    ship.display_correction = { 8000, 0 };
    EXPECT_EQ(extrapolated_pixels(ship, 0.0f), (IntVec2 { 6, 2 }));
    // The y velocity of −500 per tick moves y from 2500 to 2250 at half a tick, so y stays at
    // pixel 2.
    EXPECT_EQ(extrapolated_pixels(ship, 0.5f), (IntVec2 { 6, 2 })); // 8000 x 0.9375 = 7500: 6.5 + 0.5
    EXPECT_EQ(extrapolated_pixels(ship, 4.0f), (IntVec2 { 9, 0 })); // 7000 + 4000 - 1500 = 9500

    // With no valid position there is nothing to place, so the result is empty rather than a stale
    // point.
    ship.position_valid = 0;
    EXPECT_FALSE(extrapolate_position(ship, 0.0f));
    // Position and velocity both at INT32_MAX, pushed far ahead, keep x at INT32_MAX instead of
    // wrapping.
    Player far = ship_at(1, 1, 0, { INT32_MAX, 0 }, { INT32_MAX, 0 });
    EXPECT_EQ(extrapolated_pixels(far, 1e9f)->x, INT32_MAX / 1000 * 0 + INT32_MAX) << "clamped";
}

TEST(NearestOwnerBomb, OnlyTheOwnersBombsAndTheFirstOfEqualOnes)
{
    WeaponList list;
    auto add = [&](uint8_t type, IntVec2 at, player::PlayerId owner, uint8_t mine = 0) {
        Weapon weapon;
        weapon.description.type = type;
        weapon.description.mine_flag = mine;
        weapon.x = at.x;
        weapon.y = at.y;
        weapon.owner = owner;
        list.weapons.push_back(weapon);
    };
    add(WEAPON_BOMB, { 3000, 4000 }, 1);
    add(WEAPON_PROXIMITY_BOMB, { -3000, 4000 }, 1);
    // A mine is excluded even though its type is a bomb.
    add(WEAPON_BOMB, { 100, 0 }, 1, 1); // a mine
    add(WEAPON_BULLET, { 10, 0 }, 1);
    add(WEAPON_BOMB, { 1, 0 }, 2);
    NearestBomb const none { std::numeric_limits<float>::infinity(), 0, 0 };
    // Two owner bombs lie 5000 away. Only the first in the list is reported, and the bullet, the
    // mine and owner 2's nearer bomb are all passed over.
    EXPECT_EQ(nearest_owner_bomb(list, 1, { 0, 0 }, none), (NearestBomb { 5000.0f, 3000, 4000 }));
    // A starting best that is as near as any bomb is kept, because only a strictly nearer bomb
    // replaces it.
    EXPECT_EQ(nearest_owner_bomb(list, 1, { 0, 0 }, NearestBomb { 5000.0f, 7, 7 }), (NearestBomb { 5000.0f, 7, 7 }));
    // When the owner has no bombs, the starting value comes back unchanged.
    EXPECT_EQ(nearest_owner_bomb(list, 3, { 0, 0 }, none), none);
}

TEST(SpectateCandidates, AliveThenNearerThenTheViewersHash)
{
    auto players = table_of(1, ship_at(1, 1, 0, tile_centre(100, 100), {}, 1000),
        ship_at(2, 1, 0, tile_centre(110, 100), {}, 1000), ship_at(3, 1, 0, tile_centre(100, 110), {}, 1000),
        ship_at(4, 1, 0, tile_centre(101, 100), {}, 1000),
        ship_at(5, arena_settings::SPECTATOR_SHIP, 0, tile_centre(100, 100), {}, 1000));
    // A respawn countdown marks player 4 as dead while it stays on the table.
    players.find_player_mut(4)->respawn_countdown = 50;
    IntVec2 const own = tile_centre(100, 100);
    // 2 and 3 lie 160 pixels away; the dead 4 is nearer but comes last; the spectator 5 never counts.
    auto const best = best_spectate_candidate(players, 1, 1000, false, own, 1, std::nullopt);
    ASSERT_TRUE(best);
    // Players 2 and 3 lie 10 tiles, or 160 pixels, from the viewer. The one with the lower
    // spectate_hash for this viewer wins.
    player::PlayerId const expected = spectate_hash(1, 2) < spectate_hash(1, 3) ? 2 : 3;
    EXPECT_EQ(best->player, expected);
    EXPECT_EQ(best->distance, 160u);
    // Another viewer may order the two the other way, but each viewer always gets the same answer.
    for (player::PlayerId viewer = 1; viewer < 40; ++viewer) {
        auto const pick = best_spectate_candidate(players, 1, 1000, false, own, viewer, std::nullopt);
        EXPECT_EQ(pick->player, spectate_hash(viewer, 2) < spectate_hash(viewer, 3) ? 2 : 3);
    }
    // Being alive outweighs a distance of 900 against 1.
    EXPECT_TRUE(spectate_candidate_beats({ 900, false, 9, 1 }, { 1, true, 0, 2 }));
    EXPECT_FALSE(spectate_candidate_beats({ 5, false, 9, 1 }, { 5, false, 9, 2 })) << "a full tie keeps the first";

    // Recent only: a candidate silent for 200 ticks or without a position is skipped; without a reference
    // every distance is 0.
    players.find_player_mut(2)->last_update_tick = 800;
    players.find_player_mut(3)->position_valid = 0;
    // Player 2's last update, 200 ticks before tick 1000, is too old, and player 3 has no
    // position. That leaves only the dead player 4.
    auto const recent = best_spectate_candidate(players, 1, 1000, true, std::nullopt, 1, std::nullopt);
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->player, 4);
    EXPECT_EQ(recent->distance, 0u);
    // tick_add keeps the tick arithmetic within the tick range. At that tick every remaining
    // report is 400 ticks old, so no one qualifies.
    EXPECT_FALSE(best_spectate_candidate(players, 4, base::tick_add(1000, 400), true, own, 1, std::nullopt));
}

}
}
