// The 42 classic sprite sheets (their files and frame grids) and the sprite sheet itself: a registered texture
// cut into a grid of equal frames, numbered row by row. lvz archives that replace a classic sheet use the same
// table.
#pragma once

#include "render/image.h"
#include "render/sprite_renderer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quellix::render {

enum class SheetId : uint8_t {
    Ships,
    Bullets,
    Bombs,
    Mines,
    Shrapnel,
    Flag,
    Goal,
    AsteroidSmall,
    AsteroidLarge,
    AsteroidSmall2,
    SpaceStation,
    Wormhole,
    BulletExplosion,
    BombExplosion,
    PlayerExplosion,
    EmpExplosion,
    Flash,
    Colors,
    Powerball,
    Gradient,
    Trail,
    Spectate,
    Brick,
    Turret,
    HealthBar,
    EnergyFont,
    IconFont,
    Icons,
    WarpPoint,
    Spark,
    DropFlag,
    Super,
    Shield,
    TeamTurret,
    Prize,
    Exhaust,
    Rocket,
    Crown,
    CrownIndicator,
    PointsShield,
    BombFlash,
    Repel,
};

inline constexpr std::size_t SHEET_COUNT = 42;

struct SheetInfo {
    /// The sheet's name in logs ("Ships").
    std::string_view name;
    /// Its file in the game folder ("ships.bm2").
    std::string_view file;
    uint32_t columns;
    uint32_t rows;
};

inline constexpr std::array<SheetInfo, SHEET_COUNT> SHEETS { {
    { "Ships", "ships.bm2", 10, 32 },
    { "Bullets", "bullets.bm2", 4, 10 },
    { "Bombs", "bombs.bm2", 10, 13 },
    { "Mines", "mines.bm2", 10, 8 },
    { "Shrapnel", "shrapnel.bm2", 10, 6 },
    { "Flag", "flag.bm2", 10, 2 },
    { "Goal", "goal.bm2", 9, 2 },
    { "AsteroidSmall", "over1.bm2", 15, 2 },
    { "AsteroidLarge", "over2.bm2", 10, 3 },
    { "AsteroidSmall2", "over3.bm2", 15, 2 },
    { "SpaceStation", "over4.bm2", 5, 2 },
    { "Wormhole", "over5.bm2", 4, 6 },
    { "BulletExplosion", "explode0.bm2", 7, 1 },
    { "BombExplosion", "explode2.bm2", 4, 11 },
    { "PlayerExplosion", "explode1.bm2", 6, 6 },
    { "EmpExplosion", "empburst.bm2", 5, 2 },
    { "Flash", "warp.bm2", 6, 3 },
    { "Colors", "colors.bm2", 1, 1 },
    { "Powerball", "powerb.bm2", 10, 3 },
    { "Gradient", "gradient.bm2", 14, 8 },
    { "Trail", "trail.bm2", 10, 5 },
    { "Spectate", "spectate.bm2", 11, 1 },
    { "Brick", "wall.bm2", 10, 2 },
    { "Turret", "turret.bm2", 8, 5 },
    { "HealthBar", "hlthbar.bm2", 2, 1 },
    { "EnergyFont", "engyfont.bm2", 10, 1 },
    { "IconFont", "icondoor.bm2", 12, 2 },
    { "Icons", "Icons.bm2", 9, 6 },
    { "WarpPoint", "warppnt.bm2", 10, 1 },
    { "Spark", "spark.bm2", 10, 1 },
    { "DropFlag", "dropflag.bm2", 10, 1 },
    { "Super", "super.bm2", 10, 1 },
    { "Shield", "shield.bm2", 10, 1 },
    { "TeamTurret", "turret2.bm2", 20, 2 },
    { "Prize", "prizes.bm2", 10, 1 },
    { "Exhaust", "exhaust.bm2", 19, 2 },
    { "Rocket", "rocket.bm2", 13, 2 },
    { "Crown", "king.bm2", 10, 1 },
    { "CrownIndicator", "kingex.bm2", 10, 1 },
    { "PointsShield", "ssshield.bm2", 10, 1 },
    { "BombFlash", "bombflsh.bm2", 6, 1 },
    { "Repel", "repel.bm2", 5, 2 },
} };

constexpr std::size_t sheet_index(SheetId id) { return static_cast<std::size_t>(id); }
constexpr SheetInfo const& sheet_info(SheetId id) { return SHEETS[sheet_index(id)]; }

/// A ship's 40 rotations in the ships sheet and in a custom ship graphic.
inline constexpr uint32_t SHIP_ROTATIONS = 40;
inline constexpr uint32_t SHIP_COUNT = 8;
inline constexpr uint32_t SHIP_GRAPHIC_COLUMNS = 10;
inline constexpr uint32_t SHIP_GRAPHIC_ROWS = 4;

/// A texture cut into frames. An absent sheet has no frames and no texture.
struct SpriteSheet {
    std::vector<SpriteFrame> frames;
    uint32_t texture_id { NO_TEXTURE };
    /// The texture's size in texels.
    uint32_t width { 0 };
    uint32_t height { 0 };

    bool has_frames() const { return !frames.empty(); }
    /// Frame `index`, or none past the end.
    SpriteFrame const* frame(std::size_t index) const { return index < frames.size() ? &frames[index] : nullptr; }
};

/// The region (x0, y0) to (x1, y1) of a registered texture of `width` x `height` texels, cut into `columns` x
/// `rows` equal frames (each side divided with the remainder dropped). A grid side of 0 counts as 1.
SpriteSheet cut_sheet(uint32_t texture_id, uint32_t width, uint32_t height, std::array<uint32_t, 4> region,
    uint32_t columns, uint32_t rows);

/// Registers `image` as a texture (with a linear-sampler descriptor when `linear`) and cuts the region; an
/// empty sheet when the texture could not be made.
SpriteSheet upload_sheet_texture(TextureMaker& maker, RgbaImage const& image, std::array<uint32_t, 4> region,
    uint32_t columns, uint32_t rows, bool linear);

/// The whole of `image` cut into the grid.
SpriteSheet upload_whole_sheet(
    TextureMaker& maker, RgbaImage const& image, uint32_t columns, uint32_t rows, bool linear);

}
