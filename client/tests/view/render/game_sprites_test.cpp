/*
 * These tests cover installing decoded sprite sheets and cutting each one into a grid of frames
 * laid row by row, with UV coordinates relative to the sheet. They also cover per-player custom
 * graphics that replace one ship's frames or the colour palette, and overrides loaded from lvz
 * archives through set_sheet. Textures are made by a recording maker that keeps each image by id
 * and lists released ids. The tests check which textures are released when pictures are replaced,
 * cleared or reset. Background loading is polled through SheetLoader, and the classic sheets
 * folder from the build must load completely.
 */
#include "render/game_sprites.h"
#include "render/image_files.h"
#include "render/image_texels.h"
#include "render/recording_maker.h"
#include "render/uploaded_batches.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace quellix::render {
namespace {

// The log target that the counted custom-graphic lines are filed under.
constexpr char const* LOG_TARGET = "quellix::render::game_sprites";

// A 128 × 40 grey palette sheet with only texel (0, 16) in the given panel colour. The tests read
// that colour back from the panel ramp.
RgbaImage colours_sheet(std::array<uint8_t, 3> panel)
{
    RgbaImage sheet = RgbaImage::filled(128, 40, { 50, 50, 50, 255 });
    test::set_texel(sheet, 0, 16, { panel[0], panel[1], panel[2], 255 });
    return sheet;
}

class Sheets : public testing::Test {
protected:
    Sheets()
        : maker(renderer)
    {
    }

    // The installed sheets are Ships at 360 × 1152, Bullets at 21 × 50, the palette and Goal at
    // 144 × 32. Bombs is never loaded, so tests can check an absent sheet. Passing false also
    // leaves out Ships.
    GameSprites install(bool with_ships = true)
    {
        LoadedSheets loaded;
        if (with_ships)
            loaded.sheets.push_back({ SheetId::Ships, RgbaImage::filled(360, 1152, { 1, 1, 1, 255 }) });
        loaded.sheets.push_back({ SheetId::Bullets, RgbaImage::filled(21, 50, { 2, 2, 2, 255 }) });
        loaded.sheets.push_back({ SheetId::Colors, colours_sheet({ 10, 20, 30 }) });
        loaded.sheets.push_back({ SheetId::Goal, RgbaImage::filled(144, 32, { 3, 3, 3, 255 }) });
        return install_sheets(std::move(loaded), maker);
    }

    // The colour the panel ramp was made in.
    std::array<uint8_t, 3> panel_colour(GameSprites const& sprites)
    {
        // by_id maps each made texture id to the image it was made from, so the ramp's texel can
        // be read without a GPU.
        auto const texel = maker.by_id.at(sprites.colors.panel_ramp).texel(0, 17);
        return { texel[0], texel[1], texel[2] };
    }

    // The renderer registers textures and batches sprites. The maker records every texture made
    // and released. The lvz textures start empty.
    SpriteRenderer renderer;
    test::RecordingMaker maker;
    LvzTextures lvz;
};

TEST_F(Sheets, GridsCutFramesRowByRowAndDropTheRemainder)
{
    auto const sprites = install();
    auto const& ships = sprites.sheet(SheetId::Ships);
    // Frames of 36 × 36 on a 360 × 1152 sheet give 10 columns by 32 rows, which is 320 frames.
    // Frame 47 is 4 × 10 + 7, so u0 is 7 × 36 / 360 = 0.7 and v0 is 4 × 36 / 1152 = 0.125.
    ASSERT_EQ(ships.frames.size(), 320u);
    // Frame 47 is ship 2 at rotation 7: row 4, column 7.
    auto const& frame = ships.frames[47];
    EXPECT_EQ(frame.width, 36u);
    EXPECT_EQ(frame.height, 36u);
    EXPECT_FLOAT_EQ(frame.u0, 7.0f * 36 / 360);
    EXPECT_FLOAT_EQ(frame.v0, 4.0f * 36 / 1152);
    EXPECT_FLOAT_EQ(frame.du, 36.0f / 360);

    auto const& bullets = sprites.sheet(SheetId::Bullets);
    // The bullet frames are 5 × 5, so a 21-pixel width fits four columns with one pixel over, and
    // 50 rows of pixels make ten rows of frames. Column 3 ends at 20 / 21.
    ASSERT_EQ(bullets.frames.size(), 40u);
    EXPECT_EQ(bullets.frames[3].width, 5u);
    EXPECT_EQ(bullets.frames[3].height, 5u);
    EXPECT_FLOAT_EQ(bullets.frames[3].u0 + bullets.frames[3].du, 20.0f / 21) << "the last column is left out";

    EXPECT_FALSE(sprites.sheet(SheetId::Bombs).has_frames()) << "a sheet that did not load is absent";
    EXPECT_EQ(sprites.sheet(SheetId::Bombs).texture_id, NO_TEXTURE);
    EXPECT_EQ(sprites.colors.sheet_width, 128u);
    EXPECT_EQ(panel_colour(sprites), (std::array<uint8_t, 3> { 10, 20, 30 }));
    EXPECT_TRUE(renderer.has_linear(ships.texture_id)) << "sheets may be smoothed";

    // The door sheet's region of a tileset: eight 16 x 16 frames along one row.
    auto const doors = cut_sheet(9, 304, 160, { 144, 128, 272, 144 }, 8, 1);
    ASSERT_EQ(doors.frames.size(), 8u);
    EXPECT_FLOAT_EQ(doors.frames[1].u0, 160.0f / 304);
    EXPECT_FLOAT_EQ(doors.frames[1].v0, 128.0f / 160);
    EXPECT_EQ(doors.frames[7].width, 16u);
}

TEST_F(Sheets, WorldArtTakesTheSpriteBrightnessAndMapObjectsDoNot)
{
    auto const sprites = install();
    mark_world_sheets(sprites, renderer);
    renderer.set_world_brightness(0.5f);
    Mat4 const identity = Mat4::identity();
    renderer.push_sprite(identity, 1.0f, sprites.sheet(SheetId::Ships).frames[0], 0, 0, 6.0f, 1.0f);
    renderer.push_sprite(identity, 1.0f, sprites.sheet(SheetId::Goal).frames[0], 0, 0, 6.0f, 1.0f);
    // Batches are grouped by texture id, so the brightness of each sheet's sprite can be read on
    // its own.
    auto batches = upload_by_texture(renderer);
    EXPECT_EQ(batches[sprites.sheet(SheetId::Ships).texture_id][0].brightness, 0.5f);
    EXPECT_EQ(batches[sprites.sheet(SheetId::Goal).texture_id][0].brightness, 1.0f);
}

TEST_F(Sheets, CustomShipGraphicsReplaceOneShipsFramesAndClearingRestoresThem)
{
    auto sprites = install();
    uint32_t const base_id = sprites.sheet(SheetId::Ships).texture_id;
    // A result of nullopt means the picture was accepted. A 360 × 144 picture holds one ship's 40
    // frames, and ship 3 takes frames (3 − 1) × 40 = 80 to 119.
    ASSERT_FALSE(apply_custom_graphic(
        sprites, maker, lvz, "ship3", test::encode_png(RgbaImage::filled(360, 144, { 9, 9, 9, 255 }))));
    auto const& ships = sprites.sheet(SheetId::Ships);
    ASSERT_EQ(ships.frames.size(), 320u);
    uint32_t const custom_id = ships.frames[80].texture_id;
    EXPECT_NE(custom_id, base_id);
    for (std::size_t i = 0; i < ships.frames.size(); ++i)
        ASSERT_EQ(ships.frames[i].texture_id, i >= 80 && i < 120 ? custom_id : base_id) << i;
    EXPECT_EQ(ships.texture_id, base_id) << "the composed sheet keeps the file's texture";

    // A second picture for the same ship releases the first one's texture.
    ASSERT_FALSE(apply_custom_graphic(
        sprites, maker, lvz, "ship3", test::encode_png(RgbaImage::filled(360, 144, { 8, 8, 8, 255 }))));
    EXPECT_EQ(maker.released, (std::vector<uint32_t> { custom_id }));
    uint32_t const second_id = sprites.sheet(SheetId::Ships).frames[80].texture_id;

    // A null picture clears the custom graphic. Frames 80 to 119 return to the base texture, and
    // the second picture's texture is released.
    ASSERT_FALSE(apply_custom_graphic(sprites, maker, lvz, "ship3", std::nullopt));
    EXPECT_EQ(sprites.sheet(SheetId::Ships).frames[80].texture_id, base_id);
    EXPECT_EQ(maker.released.back(), second_id);

    // Clearing what is not set composes the classic sheet again and harms nothing.
    ASSERT_FALSE(apply_custom_graphic(sprites, maker, lvz, "bombs", std::nullopt));
}

TEST_F(Sheets, WithoutTheShipsFileCustomShipsHaveNothingToReplace)
{
    // With no Ships sheet installed, there are no frames to replace. The picture for ship1 is
    // still kept, in index 0, for a later sheet.
    auto sprites = install(false);
    ASSERT_FALSE(apply_custom_graphic(
        sprites, maker, lvz, "ship1", test::encode_png(RgbaImage::filled(360, 144, { 9, 9, 9, 255 }))));
    EXPECT_FALSE(sprites.sheet(SheetId::Ships).has_frames());
    ASSERT_TRUE(sprites.ship_custom[0]) << "the graphic is kept for a later sheet";
}

TEST_F(Sheets, ACustomPaletteSetsThePanelColourAndClearingRestoresTheLoadedOne)
{
    auto sprites = install();
    // The custom palette gets a texture of its own, and the palette's sheet texture follows the
    // Colors sheet's texture id.
    ASSERT_FALSE(apply_custom_graphic(sprites, maker, lvz, "colors", test::encode_png(colours_sheet({ 200, 0, 0 }))));
    EXPECT_EQ(panel_colour(sprites), (std::array<uint8_t, 3> { 200, 0, 0 }));
    EXPECT_EQ(sprites.colors.sheet_texture, sprites.sheet(SheetId::Colors).texture_id);
    ASSERT_FALSE(apply_custom_graphic(sprites, maker, lvz, "colors", std::nullopt));
    // Clearing the custom palette remakes the ramp from the palette that was loaded at install.
    EXPECT_EQ(panel_colour(sprites), (std::array<uint8_t, 3> { 10, 20, 30 })) << "from colors.bm2, not the default";
}

TEST_F(Sheets, AnAcceptedPictureIsLoggedOnce)
{
    auto sprites = install();
    struct Case {
        char const* name;
        RgbaImage image;
        char const* line;
    };
    // Each accepted picture logs exactly one line, naming the width × height it was given in.
    Case const cases[] = {
        { "ship3", RgbaImage::filled(360, 144, { 9, 9, 9, 255 }),
            "custom graphic \"ship3\" accepted: 360 × 144 pixels" },
        { "colors", colours_sheet({ 200, 0, 0 }), "custom graphic \"colors\" accepted: 128 × 40 pixels" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        ASSERT_FALSE(apply_custom_graphic(sprites, maker, lvz, c.name, test::encode_png(c.image)));
        EXPECT_EQ(log.count(LOG_TARGET, c.line), 1u);
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

TEST_F(Sheets, RefusalsAreLoggedAndChangeNothing)
{
    test::LogCapture log;
    auto sprites = install();
    auto const before = sprites.sheet(SheetId::Ships).frames[0];
    std::size_t const made = maker.images.size();
    // A JPEG is refused. The refusal text is returned and logged after the "refused:" prefix, and
    // no texture is made.
    auto const refusal = apply_custom_graphic(
        sprites, maker, lvz, "ship1", test::encode_jpeg(RgbaImage::filled(360, 144, { 9, 9, 9, 255 })));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(log.count(LOG_TARGET, "custom graphic \"ship1\" refused: " + *refusal), 1u);
    EXPECT_EQ(maker.images.size(), made) << "no texture was made";
    EXPECT_EQ(sprites.sheet(SheetId::Ships).frames[0].texture_id, before.texture_id);

    // Clearing a name that is not known is not a refusal, but it is logged.
    EXPECT_FALSE(apply_custom_graphic(sprites, maker, lvz, "warbird", std::nullopt));
    EXPECT_EQ(log.count(LOG_TARGET, "no custom graphic called \"warbird\""), 1u);
}

TEST_F(Sheets, SetSheetFillsOneShipOfTheOverrideAndRefusesShipZero)
{
    auto sprites = install();
    // Cutting a 360 × 144 texture into 10 × 4 gives the 40 frames of one ship.
    auto const lvz_ship = cut_sheet(renderer.register_texture(360, 144, false), 360, 144, { 0, 0, 360, 144 }, 10, 4);
    auto const& overrides = sprites.overrides[sheet_index(SheetId::Ships)];

    // Ships are numbered from 1, so ship 0 leaves the override empty.
    set_sheet(sprites, 0, lvz_ship);
    EXPECT_FALSE(overrides.has_frames()) << "ship 0 changes nothing at all";

    SpriteSheet short_sheet = lvz_ship;
    short_sheet.frames.resize(39);
    // The first set_sheet fills the override with all 320 composed frames. A sheet with 39 frames
    // is too short for ship 2, so frames 40 to 79 keep the composed texture.
    set_sheet(sprites, 2, short_sheet);
    ASSERT_EQ(overrides.frames.size(), 320u) << "the override is first filled from the composed sheet";
    EXPECT_EQ(overrides.frames[40].texture_id, sprites.effective[0].texture_id) << "39 frames change nothing";

    auto other = cut_sheet(renderer.register_texture(360, 144, false), 360, 144, { 0, 0, 360, 144 }, 10, 4);
    // Ship 3 takes frames 80 to 119 and ship 5 takes frames 160 to 199. Ships that were never set
    // keep the composed frames.
    set_sheet(sprites, 3, lvz_ship);
    set_sheet(sprites, 5, other);
    set_sheet(sprites, 9, other);
    EXPECT_EQ(overrides.frames[80].texture_id, lvz_ship.texture_id);
    EXPECT_EQ(overrides.frames[160].texture_id, other.texture_id);
    EXPECT_EQ(overrides.frames[0].texture_id, sprites.effective[0].texture_id);
    // Once the override has frames, sheet(Ships) returns it instead of the composed sheet.
    EXPECT_EQ(sprites.sheet(SheetId::Ships).frames[119].texture_id, lvz_ship.texture_id) << "drawing uses the override";
    EXPECT_EQ(sprites.sheet(SheetId::Ships).frames[199].texture_id, other.texture_id);
}

TEST_F(Sheets, ResettingTheLvzSheetsReleasesTheirTexturesForReuse)
{
    auto sprites = install();
    uint32_t const first = maker.make_texture(RgbaImage::filled(4, 4, { 1, 1, 1, 255 }));
    uint32_t const second = maker.make_texture(RgbaImage::filled(4, 4, { 1, 1, 1, 255 }));
    // Each archive lists file names with their texture ids. The NO_TEXTURE entry stands for a file
    // without a texture and must not be released.
    lvz.archives.push_back({ { "a.png", first }, { "gone.png", NO_TEXTURE } });
    lvz.archives.push_back({ { "b.bm2", second } });
    lvz.handled_files.insert("x.lvz");
    set_sheet(sprites, 1, cut_sheet(first, 360, 144, { 0, 0, 360, 144 }, 10, 4));
    ASSERT_TRUE(sprites.overrides[0].has_frames());

    // Resetting releases every archive texture, then empties the archives, the set of handled
    // files and every override. The release order is not fixed, so the ids are sorted before they
    // are compared.
    reset_sprite_sheets(maker, lvz, sprites.overrides);
    std::vector<uint32_t> released = maker.released;
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<uint32_t> { first, second })) << "an id of none is skipped";
    EXPECT_TRUE(lvz.archives.empty());
    EXPECT_TRUE(lvz.handled_files.empty());
    for (auto const& sheet : sprites.overrides)
        EXPECT_FALSE(sheet.has_frames());
    // Released ids are handed out again, the last released first.
    uint32_t const again = maker.make_texture(RgbaImage::filled(1, 1, {}));
    // The maker hands back the most recently released id first.
    EXPECT_EQ(again, maker.released.back());
}

TEST_F(Sheets, APlayersShipPictureWinsOverLvzShips)
{
    auto sprites = install();
    uint32_t const lvz_texture = maker.make_texture(RgbaImage::filled(4, 4, { 1, 1, 1, 255 }));
    lvz.archives.push_back({ { "ship1.bm2", lvz_texture } });
    // Ship 1 gets an lvz sheet. A player's custom picture for ship 2 then empties the whole Ships
    // override and releases the lvz texture.
    set_sheet(sprites, 1, cut_sheet(lvz_texture, 360, 144, { 0, 0, 360, 144 }, 10, 4));
    ASSERT_FALSE(apply_custom_graphic(
        sprites, maker, lvz, "ship2", test::encode_png(RgbaImage::filled(360, 144, { 9, 9, 9, 255 }))));
    EXPECT_FALSE(sprites.overrides[0].has_frames());
    EXPECT_EQ(maker.released, (std::vector<uint32_t> { lvz_texture }));
}

TEST(SheetLoading, MissingAndBrokenFilesAreLoggedAndLeftOut)
{
    test::LogCapture log;
    test::TempDir folder;
    // Writes raw bytes into the temporary folder, so a file can be valid, broken or absent.
    auto const write = [&](char const* name, std::vector<uint8_t> const& bytes) {
        std::ofstream out(folder.path() / name, std::ios::binary);
        out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // The bullets file is a valid BMP. The ships file is a BMP signature with nothing after it,
    // and there is no bombs file at all.
    write("bullets.bm2", test::encode_bmp(RgbaImage::filled(20, 50, { 1, 2, 3, 255 })));
    write("ships.bm2", { 'B', 'M', 0, 0 });
    // Loading runs on its own thread. try_take gives nothing until the result is ready and then
    // gives it once.
    auto loader = SheetLoader::start(folder.path());
    // Asked for frame after frame, as the renderer does, until the loading thread has it.
    std::optional<LoadedSheets> loaded;
    // A 60-second limit makes a loader that never finishes fail the test instead of hanging it.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(loaded = loader.try_take()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->sheets.size(), 1u);
    EXPECT_EQ(loaded->sheets[0].id, SheetId::Bullets);
    EXPECT_TRUE(log.contains("Ships: failed to decode image " + (folder.path() / "ships.bm2").string()));
    EXPECT_TRUE(log.contains("Bombs: failed to fetch image " + (folder.path() / "bombs.bm2").string()));
    EXPECT_FALSE(loader.try_take()) << "one result only";
}

TEST(SheetLoading, TheBuildsClassicSheetsAllLoad)
{
    // Every classic sheet in the build's folder must load, and its size must divide evenly by its
    // grid, so no frame is cut short.
    auto const loaded = load_sprite_sheets(QUELLIX_CLASSIC_SHEETS_DIR);
    ASSERT_EQ(loaded.sheets.size(), SHEET_COUNT);
    for (auto const& [id, image] : loaded.sheets) {
        SCOPED_TRACE(std::string(sheet_info(id).name));
        EXPECT_EQ(image.width % sheet_info(id).columns, 0u);
        EXPECT_EQ(image.height % sheet_info(id).rows, 0u);
    }
}

}
}
