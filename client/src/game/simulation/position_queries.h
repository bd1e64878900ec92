// Small questions about positions that the ship control, the spectator, the view and the tutorial ask: whole
// pixel distances, a player's extrapolated draw position, the nearest bomb of a player, and the spectator's
// choice of whom to follow.
#pragma once

#include "player/player.h"
#include "simulation/weapon_simulation.h"

#include <cstdint>
#include <optional>

namespace quellix::simulation {

/// The integer square root, rounded down.
uint64_t integer_sqrt(uint64_t value);

/// The distance in whole pixels between two points in thousandths of a pixel: each axis's difference (wrapping
/// in 32 bits) truncated to whole pixels, then the length rounded down.
uint64_t pixel_distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

/// Where to draw `player` `t` ticks after (or before, when negative) its last tick: the world position it starts
/// from (thousandths of a pixel: the position plus the display correction, which fades over the first tick ahead),
/// which is what the view culls by, and the whole pixels it is drawn at, that position moved along its velocity.
/// None without a known position. `position_delay_ticks` holds the drawing back by that many ticks;
/// `backward_velocity` is the velocity to move along for negative t (the player's own velocity when none is given).
struct ExtrapolatedPlace {
    player::IntVec2 world;
    player::IntVec2 pixels;

    bool operator==(ExtrapolatedPlace const&) const = default;
};
std::optional<ExtrapolatedPlace> extrapolate_position(player::Player const& player, float t,
    int32_t position_delay_ticks = 0, std::optional<player::IntVec2> backward_velocity = std::nullopt);

/// The nearest of the bombs (not mines) that `owner` has in flight, as a distance in thousandths of a pixel
/// and the bomb's position.
struct NearestBomb {
    float distance { 0.0f };
    int32_t x { 0 };
    int32_t y { 0 };

    bool operator==(NearestBomb const&) const = default;
};

/// Folds `owner`'s bombs into `best`: one replaces it only when strictly nearer to `reference`.
NearestBomb nearest_owner_bomb(
    WeaponList const& weapons, player::PlayerId owner, player::IntVec2 reference, NearestBomb best);

/// A candidate for the spectator to follow.
struct SpectateCandidate {
    uint64_t distance { 0 };
    bool dead { false };
    uint32_t hash { 0 };
    player::PlayerId player { player::NO_PLAYER };

    bool operator==(SpectateCandidate const&) const = default;
};

/// The spectator's order: alive before dead, then nearer, then the smaller hash. True when `candidate` comes
/// strictly before `best` (so on a full tie the one met first stays).
bool spectate_candidate_beats(SpectateCandidate const& candidate, SpectateCandidate const& best);

/// The per-viewer hash that orders candidates at equal distance, so each viewer's choice is stable.
uint32_t spectate_hash(player::PlayerId viewer, player::PlayerId candidate);

/// Folds every player but `excluded` and the spectators into `best` in table order. With `recent_only` a
/// candidate needs a known position updated recently (player::updated_recently) at `tick`. Distances are measured from
/// `reference` when given (and, without `recent_only`, when the candidate's position is known), else 0.
std::optional<SpectateCandidate> best_spectate_candidate(player::PlayerTable const& players, player::PlayerId excluded,
    uint32_t tick, bool recent_only, std::optional<player::IntVec2> reference, player::PlayerId viewer,
    std::optional<SpectateCandidate> best);

}
