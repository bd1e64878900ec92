// Distances, the extrapolated draw position, the nearest bomb and the spectate order.
#include "simulation/position_queries.h"

#include "base/arith.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace quellix::simulation {

namespace {

// The IEEE total order of floats as integers, so that comparisons are total (NaN and -0 included).
int32_t total_order_key(float value)
{
    auto const bits = std::bit_cast<int32_t>(value);
    // Negative floats get every bit but the sign flipped, which reverses their order below zero
    // while positives keep their bits; so -0.0f (0x80000000) becomes -1 and sorts just below +0.0f
    // at 0, and a NaN with a clear sign bit sorts above +infinity.
    return bits < 0 ? bits ^ 0x7FFF'FFFF : bits;
}

int32_t to_i32(double value)
{
    // A NaN would make the cast undefined, so it becomes 0.
    if (std::isnan(value))
        return 0;
    // Both bounds are exact in double, so the clamped value always fits the cast.
    return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

}

uint64_t integer_sqrt(uint64_t value)
{
    // Both loops settle root so that root² <= value < (root + 1)², using division to avoid
    // overflow: for 2^64 - 1 the double estimate is 2^32, which the first loop lowers to 2^32 - 1;
    // 0 and 1 return themselves.
    auto root = static_cast<uint64_t>(std::sqrt(static_cast<double>(value)));
    // The double estimate can be one off either way for large values; settle it exactly.
    while (root > 0 && root > value / root)
        --root;
    while (root + 1 <= value / (root + 1))
        ++root;
    return root;
}

uint64_t pixel_distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Division truncates toward zero, so each axis is whole pixels before squaring: (0, 0) to
    // (3999, 4999) gives 3 and 4, so 5.
    int64_t const dx = base::wrap_sub_i32(x2, x1) / 1000;
    int64_t const dy = base::wrap_sub_i32(y2, y1) / 1000;
    return integer_sqrt(static_cast<uint64_t>(dx * dx + dy * dy));
}

std::optional<ExtrapolatedPlace> extrapolate_position(player::Player const& player, float t,
    int32_t position_delay_ticks, std::optional<player::IntVec2> backward_velocity)
{
    // With a delay, t is pulled back and floored at 0, so a negative t becomes 0 and never
    // extrapolates backward: t = 2.5 with a delay of 3 gives 0.
    if (position_delay_ticks > 0)
        t = std::max(t - static_cast<float>(position_delay_ticks), 0.0f);
    if (player.position_valid == 0)
        return std::nullopt;
    int32_t x = player.position.x;
    int32_t y = player.position.y;
    bool const corrected
        = player.display_correction != player::IntVec2 {} || player.correction_velocity != player::IntVec2 {};
    if (corrected) {
        // In double: a correction beyond 2^24 keeps its low digits.
        double const factor = 1.0 - 0.125 * static_cast<double>(std::min(std::max(t, 0.0f), 1.0f));
        x = base::sat_add(x, to_i32(std::trunc(static_cast<double>(player.display_correction.x) * factor)));
        y = base::sat_add(y, to_i32(std::trunc(static_cast<double>(player.display_correction.y) * factor)));
    }
    // At exactly t = 0, pixels are the integer quotients of the corrected position.
    if (t == 0.0f)
        return ExtrapolatedPlace { { x, y }, { x / 1000, y / 1000 } };
    player::IntVec2 const velocity = t > 0.0f ? player.velocity : backward_velocity.value_or(player.velocity);
    double const ticks = static_cast<double>(t);
    // For x = 10500, velocity 200 and t = 2.5: (500 + 10500) / 1000 floors to 11 pixels.
    return ExtrapolatedPlace { { x, y },
        {
            to_i32(std::floor((velocity.x * ticks + x) / 1000.0)),
            to_i32(std::floor((velocity.y * ticks + y) / 1000.0)),
        } };
}

NearestBomb nearest_owner_bomb(
    WeaponList const& weapons, player::PlayerId owner, player::IntVec2 reference, NearestBomb best)
{
    for (Weapon const& weapon : weapons.weapons) {
        uint8_t const type = weapon.description.type;
        // Only the two bomb types count, and any with mine_flag set are skipped.
        if (weapon.owner != owner || (type != WEAPON_BOMB && type != WEAPON_PROXIMITY_BOMB)
            || weapon.description.mine_flag != 0)
            continue;
        // The difference is taken in 64 bits, so it cannot overflow before turning into a float.
        auto const dx = static_cast<float>(int64_t { weapon.x } - reference.x);
        auto const dy = static_cast<float>(int64_t { weapon.y } - reference.y);
        float const distance = std::sqrt(dx * dx + dy * dy);
        // Strictly less, so among equal distances the first met or the passed-in best stays.
        if (total_order_key(distance) < total_order_key(best.distance))
            best = NearestBomb { distance, weapon.x, weapon.y };
    }
    return best;
}

bool spectate_candidate_beats(SpectateCandidate const& candidate, SpectateCandidate const& best)
{
    if (candidate.dead != best.dead)
        return !candidate.dead;
    if (candidate.distance != best.distance)
        return candidate.distance < best.distance;
    return candidate.hash < best.hash;
}

uint32_t spectate_hash(player::PlayerId viewer, player::PlayerId candidate)
{
    uint32_t hash = base::wrap_mul_u32(viewer, 0x9E37'79B9u) ^ base::wrap_mul_u32(candidate, 0x85EB'CA6Bu);
    hash ^= hash >> 16;
    hash = base::wrap_mul_u32(hash, 0x7FEB'352Du);
    hash ^= hash >> 15;
    return hash;
}

std::optional<SpectateCandidate> best_spectate_candidate(player::PlayerTable const& players, player::PlayerId excluded,
    uint32_t tick, bool recent_only, std::optional<player::IntVec2> reference, player::PlayerId viewer,
    std::optional<SpectateCandidate> best)
{
    for (player::Player const& player : players.records()) {
        // Spectators are never candidates, whatever `recent_only` says.
        if (player.id == excluded || player.ship == arena_settings::SPECTATOR_SHIP)
            continue;
        bool const known = player.position_valid != 0;
        if (recent_only && (!known || !player::updated_recently(tick, player.last_update_tick)))
            continue;
        uint64_t distance = 0;
        // Without a reference or a known position the distance stays 0, so alive candidates then
        // tie and the hash decides.
        if (reference && known)
            distance = pixel_distance(reference->x, reference->y, player.position.x, player.position.y);
        SpectateCandidate const candidate { distance, player.respawn_countdown != 0, spectate_hash(viewer, player.id),
            player.id };
        // An empty `best` takes the first candidate; a passed-in one lets the caller continue an
        // earlier fold.
        if (!best || spectate_candidate_beats(candidate, *best))
            best = candidate;
    }
    return best;
}

}
