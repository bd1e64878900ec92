// The lvz archives' images as textures: decoded a few files a frame, registered with the sprite renderer under
// their file names, and, for images named like a classic sheet or a ship, cut into that sheet's grid to replace
// it. Everything is thrown away when the lvz content changes.
#pragma once

#include "lvz/archive.h"
#include "render/game_sprites.h"
#include "render/image.h"
#include "render/image_decode.h"
#include "render/render_frame.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace quellix::game_view {

/// Embedded files handled per frame.
inline constexpr std::size_t LVZ_FILES_PER_FRAME = 4;

/// The decoded texels the lvz pictures of one arena may take together: 256 MiB, four of the largest pictures. A
/// picture whose declared size would pass it is not decoded; the budget starts again when the lvz content
/// changes and every lvz texture is dropped.
inline constexpr std::size_t LVZ_PICTURE_BYTES_PER_ARENA = std::size_t { 256 } << 20;

/// The limits the next lvz picture is decoded within when the arena's pictures already take `held_bytes`.
render::ImageLimits lvz_picture_limits(std::size_t held_bytes);

/// The classic sheet an lvz image replaces by the part of its name before the first "." (letter case counts);
/// none for other names.
std::optional<render::SheetId> lvz_sheet_name(std::string_view file_name);
/// The ship (1 to 8) an image named "ship1" to "ship8" replaces.
std::optional<uint8_t> lvz_ship_name(std::string_view file_name);

/// Brings the frame's lvz textures up to the archives of lvz generation `generation`, made by `maker`;
/// `seen_generation` is the one the textures were made for. Handles at most LVZ_FILES_PER_FRAME new files.
void load_lvz_textures(render::RenderFrame& frame, render::TextureMaker& maker, render::GameSprites& sprites,
    std::span<std::shared_ptr<lvz::LvzContainer const> const> archives, uint32_t generation,
    std::optional<uint32_t>& seen_generation);

}
