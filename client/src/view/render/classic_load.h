// The synthetic classic load: a crowd of classic sprites (ships, bullets, bombs, explosions) scattered over the
// visible world around the camera, and lines of text, pushed into the same batches as the real frame. It loads
// the renderer for latency measurements and is the renderer's benchmark scene. Placement hashes the item and
// frame numbers only, so the same frame number gives the same crowd and costs no state.
#pragma once

#include "map/map.h"
#include "render/camera.h"
#include "render/game_sprites.h"
#include "render/sprite_renderer.h"
#include "render/text_renderer.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quellix::render {

struct ClassicLoad {
    uint32_t ships { 0 };
    /// Split between bullets (the larger half) and bombs.
    uint32_t shots { 0 };
    uint32_t explosions { 0 };
    uint32_t text_lines { 0 };
};

inline constexpr ClassicLoad BUSY_LOAD { 200, 2000, 200, 20 };
inline constexpr ClassicLoad STRESS_LOAD { 1000, 10000, 1000, 20 };

/// "busy" or "stress".
std::optional<ClassicLoad> classic_load_named(std::string_view name);

/// The frame number of a time on the process clock: 60-hertz frames in a ten-minute cycle.
uint32_t classic_load_frame(double now_ms);

/// The line each text row shows.
inline constexpr std::string_view CLASSIC_LOAD_TEXT = "Pilot> Synthetic classic renderer load: ships, bullets, bombs";

/// Where item `index` of a group with `salt` lies for frame `frame`, as offsets in [-0.5, 0.5) of the spread.
std::pair<float, float> classic_load_offset(uint32_t index, uint32_t salt, uint32_t frame);

/// The map the synthetic scene flies over: walls in rooms around the centre of the map, a few fly-under
/// trusses, and the centre tile (512, 512) open.
map::Map synthetic_load_map();

/// Pushes the frame's crowd. A sheet the crowd needs that has no frames in either set stops the program.
void synthetic_classic_load(SpriteRenderer& sprites, Camera& world, Camera& ui, TextRenderer const& text,
    GameSprites const& base, GameSprites const& overrides, ClassicLoad const& load, uint32_t frame);

}
