// Custom graphics: a player's own picture in place of a classic sheet or of one ship's 40 rotations. The
// importer checks that the picture is a PNG or BMP of exactly the size of what it replaces, and says why in a
// sentence meant for the player when it is not. Applying and clearing happen in game_sprites.
#pragma once

#include "base/result.h"
#include "render/image.h"
#include "render/sprite_sheet.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quellix::render {

enum class CustomGroup : uint8_t {
    Ships,
    Weapons,
    Explosions,
    Map,
    Hud,
};

/// One replaceable graphic.
struct CustomGraphicSlot {
    /// What the custom-graphic event carries ("ship1", "bombs", ...), matched exactly.
    std::string_view name;
    /// What the customisation screen shows.
    std::string_view label;
    CustomGroup group;
    /// The classic file it stands for.
    std::string_view file;
    uint32_t width;
    uint32_t height;
    /// 1 to 8 for a ship's rotations, else 0 and `sheet` is the target.
    uint8_t ship;
    SheetId sheet;

    uint32_t columns() const { return ship != 0 ? SHIP_GRAPHIC_COLUMNS : sheet_info(sheet).columns; }
    uint32_t rows() const { return ship != 0 ? SHIP_GRAPHIC_ROWS : sheet_info(sheet).rows; }
    /// The sheet a ship graphic is composed into.
    SheetId target_sheet() const { return ship != 0 ? SheetId::Ships : sheet; }
};

inline constexpr std::size_t CUSTOM_GRAPHIC_COUNT = 49;

/// The 49 slots in the customisation screen's order. The ships' labels are the names the ship menu shows.
extern std::array<CustomGraphicSlot, CUSTOM_GRAPHIC_COUNT> const CUSTOM_GRAPHIC_SLOTS;

/// The slot called `name` (case-sensitive), if any.
CustomGraphicSlot const* find_custom_graphic_slot(std::string_view name);

struct CustomGraphic {
    CustomGraphicSlot const* slot { nullptr };
    RgbaImage image;
};

/// Checks and decodes a custom graphic. The picture comes from the player's disk and is treated as hostile:
/// its declared size is compared with the slot's before anything is decoded. The error is the sentence shown
/// to the player.
Result<CustomGraphic, std::string> import_custom_graphic(std::string_view name, std::span<uint8_t const> bytes);

}
