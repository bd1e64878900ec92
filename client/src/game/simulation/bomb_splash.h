// The bomb splash: how far a bomb's explosion reaches and how much energy it takes at a point.
#pragma once

#include "arena_settings/arena_settings.h"
#include "player/player.h"

#include <cstdint>
#include <optional>

namespace quellix::simulation {

// Bits of the weapon flags the splash takes.
inline constexpr uint32_t SPLASH_THOR = 1u << 0;
inline constexpr uint32_t SPLASH_EMP = 1u << 8;
inline constexpr uint32_t SPLASH_BOUNCED = 1u << 16;
/// The bomb level sits in bits 24 to 31.
inline constexpr uint32_t SPLASH_LEVEL_SHIFT = 24;

struct SplashResult {
    /// Pixels.
    int32_t radius { 0 };
    /// The damage at the explosion's centre.
    int32_t damage_base { 0 };
    /// The damage at the point; 0 outside the splash.
    int32_t damage { 0 };

    bool operator==(SplashResult const&) const = default;
};

/// The splash of a bomb with `flags` (SPLASH_* bits and the level) exploding at `explosion`, felt at `point`
/// (both in thousandths of a pixel). `no_damage` (a spectator) takes none. With `shooter`, the shooter's own
/// position, the damage falls by half of what the shooter would take where it stands.
SplashResult compute_bomb_splash(arena_settings::ArenaSettings const& settings, uint32_t flags, bool no_damage,
    player::IntVec2 point, player::IntVec2 explosion, std::optional<player::IntVec2> shooter = std::nullopt);

}
