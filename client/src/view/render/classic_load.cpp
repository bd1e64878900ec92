// The synthetic crowd.
#include "render/classic_load.h"

#include "base/arith.h"
#include "base/verify.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quellix::render {

namespace {

struct Group {
    SheetId sheet;
    uint32_t count;
    uint32_t salt;
    base::Layer layer;
};

}

std::optional<ClassicLoad> classic_load_named(std::string_view name)
{
    if (name == "busy")
        return BUSY_LOAD;
    if (name == "stress")
        return STRESS_LOAD;
    return std::nullopt;
}

uint32_t classic_load_frame(double now_ms)
{
    // Milliseconds to frames of 1000/60 ms, so 1000 ms gives frame 60. The clamp only guards the
    // conversion; the modulus already keeps values below 36000.
    double const frames = std::fmod(std::max(now_ms, 0.0), 600000.0) / (1000.0 / 60.0);
    return base::trunc_sat_cast<uint32_t>(std::clamp(frames, 0.0, 4294967295.0));
}

std::pair<float, float> classic_load_offset(uint32_t index, uint32_t salt, uint32_t frame)
{
    // Each frame adds a fixed step to each coordinate modulo 65536: x moves 7919/65536 ≈ 0.12 of
    // the spread per frame and wraps around.
    uint32_t const a = frame * 7919u;
    uint32_t const b = frame * 3571u;
    // The index is hashed with the salt so each group scatters differently. y uses a rotated hash,
    // so an item's x and y offsets are not the same.
    uint32_t const h = index * 0x9E3779B1u + salt;
    uint32_t const hx = (h + a) % 65536u;
    uint32_t const hy = (std::rotl(h, 13) + b) % 65536u;
    return { static_cast<float>(hx) / 65536.0f - 0.5f, static_cast<float>(hy) / 65536.0f - 0.5f };
}

map::Map synthetic_load_map()
{
    auto map = map::new_map("synthetic load");
    // Rooms of 16 tiles with walls of the ten materials, joined where they meet, and doorways in the middle of
    // each wall.
    for (uint32_t y = 448; y < 576; ++y) {
        // The loops cover a 128 × 128 tile block, 448 to 575 on each axis: eight rooms by eight.
        for (uint32_t x = 448; x < 576; ++x) {
            bool const wall_x = x % 16 == 0;
            bool const wall_y = y % 16 == 0;
            bool const doorway = (wall_x && y % 16 >= 7 && y % 16 <= 9) || (wall_y && x % 16 >= 7 && x % 16 <= 9);
            if ((wall_x || wall_y) && !doorway) {
                uint32_t const material = (x / 16 + y / 16) % 10;
                // Each wall tile joins along its wall's axis, and a tile on both a row wall and a
                // column wall joins all four ways. Material 3 on a row wall gives 16 × 3 + 10 + 1
                // = 59.
                uint32_t const joins = (wall_y ? 0b1010u : 0u) | (wall_x ? 0b0101u : 0u);
                map.grid.set(x, y, static_cast<uint8_t>(16 * material + joins + 1));
            } else if (x % 16 == 4 && y % 16 == 4) {
                // One such tile per room, four tiles in from its corner.
                map.grid.set(x, y, 180);
            }
        }
    }
    return map;
}

void synthetic_classic_load(SpriteRenderer& sprites, Camera& world, Camera& ui, TextRenderer const& text,
    GameSprites const& base, GameSprites const& overrides, ClassicLoad const& load, uint32_t frame)
{
    // The spread is the visible width in pixels less 128, so items stay about 64 pixels clear of
    // the edges. A view narrower than 128 pixels puts the whole group on the centre.
    float const spread_x = std::max(world.viewport[0] / world.scale - 128.0f, 0.0f);
    float const spread_y = std::max(world.viewport[1] / world.scale - 128.0f, 0.0f);
    float const centre_x = world.centre[0] / world.units_per_pixel;
    float const centre_y = world.centre[1] / world.units_per_pixel;
    // Animation frames advance once every four frames, and each item starts k frames into its
    // sheet so neighbours are out of step.
    uint32_t const first_frame = frame / 4;
    Mat4 const view = view_matrix(world);

    Group const groups[] = {
        { SheetId::Ships, load.ships, 17, base::Layer::AfterShips },
        { SheetId::Bullets, load.shots - load.shots / 2, 31, base::Layer::Weapons },
        { SheetId::Bombs, load.shots / 2, 53, base::Layer::Weapons },
        { SheetId::BombExplosion, load.explosions, 71, base::Layer::Repels },
    };
    for (auto const& group : groups) {
        auto const& preferred = overrides.sheet(group.sheet);
        // An override sheet is used only when it has frames; otherwise the base sheet is used.
        auto const& sheet = preferred.has_frames() ? preferred : base.sheet(group.sheet);
        if (!sheet.has_frames())
            base::panic("required sprite sheet missing");
        auto const frame_count = static_cast<uint32_t>(sheet.frames.size());
        for (uint32_t k = 0; k < group.count; ++k) {
            auto const [dx, dy] = classic_load_offset(k, group.salt, frame);
            int32_t const x = base::trunc_sat_cast<int32_t>(centre_x + dx * spread_x);
            int32_t const y = base::trunc_sat_cast<int32_t>(centre_y + dy * spread_y);
            auto const& drawn = sheet.frames[(first_frame + k) % frame_count];
            // Subtracting half the frame size centres each sprite on its point. The int64 keeps
            // the subtraction from overflowing.
            sprites.push_sprite(view, world.units_per_pixel, drawn, static_cast<float>(int64_t { x } - drawn.width / 2),
                static_cast<float>(int64_t { y } - drawn.height / 2), base::layer_depth(group.layer), 1.0f);
        }
    }
    for (uint32_t line = 0; line < load.text_lines; ++line) {
        // Lines stack 14 interface units apart, starting at 12.
        int32_t const y = base::sat_cast<int32_t>(12 + 14 * int64_t { line });
        text.draw_text(sprites, ui, 1, CLASSIC_LOAD_TEXT, 12, y, base::Layer::Chat, 0, TextAlign::Left, 1.0f);
    }
}

}
