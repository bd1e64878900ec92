// GameSprites: the sprite sheets drawing uses. The classic sheets load from the game folder on a worker thread
// and are installed as textures once they have arrived; a sheet's frames may then come from the file, from the
// player's custom graphic, per ship from custom ship graphics, and from lvz archives, which override what the
// rest composes. Also the lvz textures the render state keeps, and their reset when the lvz content changes.
#pragma once

#include "base/channel.h"
#include "base/thread.h"
#include "render/colors.h"
#include "render/custom_graphics.h"
#include "render/image.h"
#include "render/sprite_sheet.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quellix::render {

class SpriteRenderer;

/// Where the classic sheets lie, relative to the working folder.
inline constexpr char const* CLASSIC_SHEETS_FOLDER = "www/graphics/classic/";

using SheetSet = std::array<SpriteSheet, SHEET_COUNT>;

struct GameSprites {
    /// What drawing uses (unless an override has frames): `custom` over `base`, custom ships over the ships.
    SheetSet effective;
    /// From the sheet files.
    SheetSet base;
    std::array<std::optional<SpriteSheet>, SHEET_COUNT> custom;
    std::array<std::optional<SpriteSheet>, SHIP_COUNT> ship_custom;
    /// From lvz archives: a file named like a classic sheet replaces it here, ship graphics go into the ship
    /// blocks of the ships sheet.
    SheetSet overrides;
    Colors colors;
    /// The panel colour of the loaded colours file, restored when a custom colours sheet is cleared.
    std::optional<Rgb> base_panel_colour;

    /// The override when it has frames, else the composed sheet.
    SpriteSheet const& sheet(SheetId id) const;
    /// Recomputes `effective` of one sheet.
    void compose_sheet(SheetId id);
};

/// One decoded image of the loader.
struct LoadedImage {
    SheetId id;
    RgbaImage image;
};

/// A custom graphic the loader found (it finds none today: custom graphics arrive as events).
struct LoadedCustomImage {
    /// 1 to 8 for a ship graphic, else 0 and `sheet` is the target.
    uint8_t ship { 0 };
    SheetId sheet { SheetId::Ships };
    RgbaImage image;
};

struct LoadedSheets {
    std::vector<LoadedImage> sheets;
    std::vector<LoadedCustomImage> customs;
};

/// Reads and decodes every classic sheet from `folder`; a file that cannot be read or decoded is logged and
/// left out.
LoadedSheets load_sprite_sheets(std::filesystem::path const& folder);

/// The loading task on its own thread, and the one-result channel it answers on.
class SheetLoader {
public:
    /// Starts loading from `folder` (the game folder's classic sheets by default).
    static SheetLoader start(std::filesystem::path folder = CLASSIC_SHEETS_FOLDER);
    SheetLoader(SheetLoader&&) noexcept = default;
    SheetLoader& operator=(SheetLoader&&) noexcept = default;
    /// Waits for the loading thread.
    ~SheetLoader();

    /// The result once it has arrived (once only), without waiting.
    std::optional<LoadedSheets> try_take();

private:
    SheetLoader(base::Receiver<LoadedSheets> receiver, base::Thread thread)
        : m_receiver(std::move(receiver))
        , m_thread(std::move(thread))
    {
    }
    base::Receiver<LoadedSheets> m_receiver;
    base::Thread m_thread;
};

/// A new GameSprites from the loader's result once it has arrived, otherwise nothing (ask again next frame).
std::optional<GameSprites> install_loaded_sheets(SheetLoader& loader, TextureMaker& maker);

/// The textures of `loaded`, composed, with the `Colors` record built from the colours sheet.
GameSprites install_sheets(LoadedSheets loaded, TextureMaker& maker);

/// Marks the textures of world art (every sheet but the map objects, the colours and the bricks) so that the
/// sprite brightness applies to them.
void mark_world_sheets(GameSprites const& sprites, SpriteRenderer& renderer);

/// Every sheet of the set becomes absent.
void reset_sheet_set(SheetSet& set);

/// Puts the first 40 frames of `ship_frames` into ship `ship`'s block of the override ships sheet, copying the
/// composed ships sheet into the override first when it is empty. Ship 0, a ship past the sheet, or fewer than
/// 40 frames changes nothing.
void set_sheet(GameSprites& sprites, uint8_t ship, SpriteSheet const& ship_frames);

/// The textures lvz archives brought: one map per loaded archive from a file name to its texture id, the lvz file
/// names already handled, and the bytes their decoded pictures took (held to the arena's budget).
struct LvzTextures {
    std::vector<std::unordered_map<std::string, uint32_t>> archives;
    std::unordered_set<std::string> handled_files;
    /// The textures of the sheets and ship graphics cut from lvz images, apart from the images' own.
    std::vector<uint32_t> sheet_textures;
    std::size_t picture_bytes { 0 };
};

/// The lvz content changed: every lvz texture goes back to the sprite renderer, the maps are dropped and
/// every override sheet becomes absent.
void reset_sprite_sheets(TextureMaker& maker, LvzTextures& lvz, SheetSet& overrides);

/// Sets the custom graphic called `name` from the image file's bytes, or clears it when there are none. A
/// refusal is logged and returned (the sentence for the player), and changes nothing.
std::optional<std::string> apply_custom_graphic(GameSprites& sprites, TextureMaker& maker, LvzTextures& lvz,
    std::string_view name, std::optional<std::span<uint8_t const>> bytes);

}
