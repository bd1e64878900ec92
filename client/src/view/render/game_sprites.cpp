// Loading, installing and composing the sprite sheets, lvz ship graphics and custom graphics.
#include "render/game_sprites.h"

#include "platform/file_io.h"
#include "render/image_decode.h"
#include "render/render_log_targets.h"
#include "render/sprite_renderer.h"

#include <fmt/format.h>
#include <utility>

namespace quellix::render {

namespace {

/// No classic sheet comes near this; a larger file in the game folder is not read.
constexpr std::size_t MAX_SHEET_FILE_BYTES = std::size_t { 64 } << 20;

// Index of the colours sheet, the one the Colors record is built from.
constexpr std::size_t COLORS_INDEX = sheet_index(SheetId::Colors);

// A ship graphic is cut into the ship block's grid; any other custom graphic takes the grid of the
// sheet it targets, so the new frames line up with the frames they stand in for.
SpriteSheet upload_custom(TextureMaker& maker, RgbaImage const& image, uint8_t ship, SheetId sheet)
{
    uint32_t const columns = ship != 0 ? SHIP_GRAPHIC_COLUMNS : sheet_info(sheet).columns;
    uint32_t const rows = ship != 0 ? SHIP_GRAPHIC_ROWS : sheet_info(sheet).rows;
    return upload_whole_sheet(maker, image, columns, rows, true);
}

// The old record's textures are released first, then rebuilt from the composed colours sheet, so a
// custom colours sheet is used when one is set.
void rebuild_colors(GameSprites& sprites, TextureMaker& maker, std::optional<Rgb> panel)
{
    sprites.colors.release(maker);
    auto const& sheet = sprites.effective[COLORS_INDEX];
    sprites.colors = Colors::build(maker, sheet.texture_id, sheet.width, sheet.height, panel);
}

}

// Drawing goes through this: once an lvz override of a sheet has any frames, it hides the composed
// sheet completely, custom graphics included.
SpriteSheet const& GameSprites::sheet(SheetId id) const
{
    auto const index = sheet_index(id);
    return overrides[index].has_frames() ? overrides[index] : effective[index];
}

// Any sheet but the ships is all or nothing, a custom sheet over the file's. The ships are merged
// block by block: ship index 2 replaces frames 2×SHIP_ROTATIONS up to 3×SHIP_ROTATIONS−1 and keeps
// every other block from the file.
void GameSprites::compose_sheet(SheetId id)
{
    auto const index = sheet_index(id);
    if (id != SheetId::Ships) {
        effective[index] = custom[index] ? *custom[index] : base[index];
        return;
    }
    SpriteSheet composed = base[index];
    for (std::size_t ship = 0; ship < SHIP_COUNT; ++ship) {
        auto const& own = ship_custom[ship];
        std::size_t const first = ship * SHIP_ROTATIONS;
        // A custom ship sheet with fewer than a full block of frames, or a base sheet too short to
        // hold that ship's block, leaves the block as the file had it.
        if (!own || own->frames.size() < SHIP_ROTATIONS || composed.frames.size() < first + SHIP_ROTATIONS)
            continue;
        // The replaced frames carry their own texture ids: one sheet may draw from several textures.
        std::copy_n(own->frames.begin(), SHIP_ROTATIONS, composed.frames.begin() + static_cast<std::ptrdiff_t>(first));
    }
    effective[index] = std::move(composed);
}

// Runs on the loader thread. Each file is read with a size cap and decoded with the outside-image
// limits. A missing or broken sheet only drops that sheet, so the result may hold fewer than
// SHEET_COUNT images. `customs` is never filled here.
LoadedSheets load_sprite_sheets(std::filesystem::path const& folder)
{
    LoadedSheets loaded;
    for (std::size_t i = 0; i < SHEET_COUNT; ++i) {
        auto const& info = SHEETS[i];
        auto const path = folder / std::string(info.file);
        auto const bytes = platform::read_file(path, MAX_SHEET_FILE_BYTES);
        if (!bytes) {
            GAME_SPRITES_LOG.error("{}: {}", info.name,
                fmt::format("failed to fetch image {} ({})", path.string(), bytes.error().message()));
            continue;
        }
        std::span const data { reinterpret_cast<uint8_t const*>(bytes->data()), bytes->size() };
        auto image = decode_image(data, OUTSIDE_IMAGE_LIMITS);
        if (!image) {
            GAME_SPRITES_LOG.error("{}: {}", info.name,
                fmt::format("failed to decode image {} ({})", path.string(), to_string(image.error())));
            continue;
        }
        loaded.sheets.push_back({ static_cast<SheetId>(i), std::move(*image) });
    }
    return loaded;
}

SheetLoader SheetLoader::start(std::filesystem::path folder)
{
    // The channel carries the single LoadedSheets result from the worker to the main thread's
    // try_take.
    auto [sender, receiver] = base::make_channel<LoadedSheets>();
    auto load = [sender = std::move(sender), folder = std::move(folder)] {
        if (!sender.send(load_sprite_sheets(folder)))
            GAME_SPRITES_LOG.error("sending on a closed channel");
    };
    // After loading, the worker frees SDL's per-thread state that the decoders used, before the
    // thread ends.
    auto thread = base::Thread::spawn("sheet-loader", [load] {
        load();
        release_decoder_thread_state();
    });
    // The load then runs to the end before returning, so the result is already in the channel and
    // the first try_take finds it.
    if (!thread) {
        // No thread to spare: load now, on this one.
        GAME_SPRITES_LOG.warn("sprite sheets load on the main thread: {}", base::to_string(thread.error()));
        load();
        return SheetLoader(std::move(receiver), base::Thread {});
    }
    return SheetLoader(std::move(receiver), std::move(*thread));
}

// Dropping a loader while it still runs blocks until the load has finished.
SheetLoader::~SheetLoader()
{
    if (m_thread.joinable())
        m_thread.join();
}

// Never waits. It gives nothing while the worker is still busy.
std::optional<LoadedSheets> SheetLoader::try_take()
{
    auto received = m_receiver.try_recv();
    if (!received)
        return std::nullopt;
    return std::move(*received);
}

std::optional<GameSprites> install_loaded_sheets(SheetLoader& loader, TextureMaker& maker)
{
    auto loaded = loader.try_take();
    if (!loaded)
        return std::nullopt;
    return install_sheets(std::move(*loaded), maker);
}

// Runs on the main thread: every texture is made through `maker` here. Custom images are handled
// after the file sheets, so a custom colours sheet's panel colour replaces the file's.
GameSprites install_sheets(LoadedSheets loaded, TextureMaker& maker)
{
    GameSprites sprites;
    std::optional<Rgb> panel;
    for (auto const& [id, image] : loaded.sheets) {
        auto const& info = sheet_info(id);
        sprites.base[sheet_index(id)] = upload_whole_sheet(maker, image, info.columns, info.rows, true);
        if (id == SheetId::Colors)
            panel = panel_colour_of(image);
    }
    for (auto const& custom : loaded.customs) {
        auto sheet = upload_custom(maker, custom.image, custom.ship, custom.sheet);
        // A ship number outside 1 to SHIP_COUNT is neither a ship nor a plain sheet, so its sheet
        // is not stored.
        if (custom.ship >= 1 && custom.ship <= SHIP_COUNT) {
            sprites.ship_custom[custom.ship - 1u] = std::move(sheet);
        } else if (custom.ship == 0) {
            sprites.custom[sheet_index(custom.sheet)] = std::move(sheet);
            if (custom.sheet == SheetId::Colors)
                panel = panel_colour_of(custom.image);
        }
    }
    // Composing comes after every base and custom sheet is in place, and the colours are rebuilt
    // last because they read the composed colours sheet.
    for (std::size_t i = 0; i < SHEET_COUNT; ++i)
        sprites.compose_sheet(static_cast<SheetId>(i));
    rebuild_colors(sprites, maker, panel);
    sprites.base_panel_colour = panel;
    return sprites;
}

void mark_world_sheets(GameSprites const& sprites, SpriteRenderer& renderer)
{
    for (std::size_t i = 0; i < SHEET_COUNT; ++i) {
        auto const id = static_cast<SheetId>(i);
        // This relies on the enum order: every id from Goal to Wormhole counts as a map object.
        bool const map_object = id >= SheetId::Goal && id <= SheetId::Wormhole;
        if (map_object || id == SheetId::Colors || id == SheetId::Brick)
            continue;
        uint32_t previous = NO_TEXTURE;
        // Frames cut from one texture sit next to each other, so a repeat of the previous id is
        // skipped. An id the renderer does not know is passed over.
        for (auto const& frame : sprites.sheet(id).frames) {
            if (frame.texture_id == previous)
                continue;
            previous = frame.texture_id;
            if (frame.texture_id < renderer.texture_count())
                renderer.set_world_texture(frame.texture_id, true);
        }
    }
}

void reset_sheet_set(SheetSet& set)
{
    for (auto& sheet : set)
        sheet = SpriteSheet {};
}

// The first call copies the whole composed ships sheet into the override, so ships without lvz
// graphics still draw as composed. Ship 1 fills frames 0 to SHIP_ROTATIONS−1.
void set_sheet(GameSprites& sprites, uint8_t ship, SpriteSheet const& ship_frames)
{
    // Ship numbers run from 1; a 0 would aim at the block before the sheet.
    if (ship == 0)
        return;
    auto& ships = sprites.overrides[sheet_index(SheetId::Ships)];
    if (!ships.has_frames())
        ships = sprites.effective[sheet_index(SheetId::Ships)];
    std::size_t const first = std::size_t { ship - 1u } * SHIP_ROTATIONS;
    if (ship_frames.frames.size() < SHIP_ROTATIONS || ships.frames.size() < first + SHIP_ROTATIONS)
        return;
    std::copy_n(ship_frames.frames.begin(), SHIP_ROTATIONS, ships.frames.begin() + static_cast<std::ptrdiff_t>(first));
}

// Releases every texture of every archive and every texture cut from lvz images, then empties the
// bookkeeping and the overrides. After this, sheet() falls back to the composed sheets.
void reset_sprite_sheets(TextureMaker& maker, LvzTextures& lvz, SheetSet& overrides)
{
    for (auto const& archive : lvz.archives) {
        for (auto const& [file, id] : archive) {
            if (id != NO_TEXTURE)
                maker.release_texture(id);
        }
    }
    for (uint32_t const id : lvz.sheet_textures) {
        if (id != NO_TEXTURE)
            maker.release_texture(id);
    }
    lvz.archives.clear();
    lvz.handled_files.clear();
    lvz.sheet_textures.clear();
    lvz.picture_bytes = 0;
    reset_sheet_set(overrides);
}

std::optional<std::string> apply_custom_graphic(GameSprites& sprites, TextureMaker& maker, LvzTextures& lvz,
    std::string_view name, std::optional<std::span<uint8_t const>> bytes)
{
    CustomGraphicSlot const* slot = nullptr;
    std::optional<SpriteSheet> new_sheet;
    std::optional<RgbaImage> image;
    // A graphic is only uploaded after it has been imported, so a refusal returns before anything
    // in `sprites` or `lvz` changes.
    if (bytes) {
        auto imported = import_custom_graphic(name, *bytes);
        if (!imported) {
            GAME_SPRITES_LOG.warn("custom graphic \"{}\" refused: {}", name, imported.error());
            return std::move(imported).error();
        }
        slot = imported->slot;
        image = std::move(imported->image);
        new_sheet = upload_whole_sheet(maker, *image, slot->columns(), slot->rows(), true);
    } else {
        // Without bytes the graphic is cleared. An unknown name is logged but returns no sentence
        // for the player.
        slot = find_custom_graphic_slot(name);
        if (slot == nullptr) {
            GAME_SPRITES_LOG.warn("no custom graphic called \"{}\"", name);
            return std::nullopt;
        }
    }

    SheetId const target = slot->target_sheet();
    auto& place = slot->ship != 0 ? sprites.ship_custom[slot->ship - 1u] : sprites.custom[sheet_index(target)];
    // The old sheet is kept until the new composition is in place, and its texture is released
    // afterwards.
    std::optional<SpriteSheet> previous = std::exchange(place, std::move(new_sheet));
    sprites.compose_sheet(target);

    if (target == SheetId::Colors) {
        // Clearing the colours restores the loaded file's panel colour. A new image yields a panel
        // colour only when it is at least 17 pixels tall; otherwise there is none.
        std::optional<Rgb> panel = sprites.base_panel_colour;
        if (image)
            panel = image->width >= 1 && image->height >= 17 ? panel_colour_of(*image) : std::nullopt;
        rebuild_colors(sprites, maker, panel);
    }
    // lvz ship graphics would hide the player's own ships: the player's choice wins.
    if (target == SheetId::Ships && sprites.overrides[sheet_index(SheetId::Ships)].has_frames())
        reset_sprite_sheets(maker, lvz, sprites.overrides);
    if (previous && previous->texture_id != NO_TEXTURE)
        maker.release_texture(previous->texture_id);
    // Logged as a refusal is: the log is where the player looks to see whether a picture was taken.
    if (image)
        GAME_SPRITES_LOG.info("custom graphic \"{}\" accepted: {} × {} pixels", name, image->width, image->height);
    return std::nullopt;
}

}
