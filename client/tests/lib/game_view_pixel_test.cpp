// The game view drawn on the software driver and read back: a ship at a known rotation told by its frame's
// marker texels, a name tag's glyphs, a door tile, and the ship HUD's energy digits and a radar marker.
#include "assets/frame_marker.h"
#include "game_view/game_view.h"
#include "game_view/lvz_textures.h"
#include "game_view/render_sink.h"
#include "hud/ship_hud.h"
#include "lvz/archive.h"
#include "map/map.h"
#include "render/image_files.h"
#include "render/map_tiles.h"
#include "render/vulkan/pixel_fixture.h"
#include "support/world_builder.h"

#include <gtest/gtest.h>

namespace quellix::test {
namespace {

using namespace quellix::game_view;

class GameViewPixels : public PixelFixture {
protected:
    static constexpr uint32_t SCENE_WIDTH = 128;
    static constexpr uint32_t SCENE_HEIGHT = 96;

    void SetUp() override { build(1.0f, nullptr, SCENE_WIDTH, SCENE_HEIGHT); }

    render::RgbaImage draw_view(client::World const& world, persistence::GameSettings const& settings)
    {
        RenderFrameSink sink(state->frame(), sprites, 0.0);
        HudDrawing hud;
        draw_game_view(world, settings, sprites, ViewFrame {}, view, sink, hud);
        return draw_frame();
    }

    render::GameSprites sprites;
    GameViewState view;
};

bool is_black(Rgba colour) { return colour[0] == 0 && colour[1] == 0 && colour[2] == 0; }

TEST_F(GameViewPixels, EveryArenaChangeReleasesTheTexturesOfTheLvzSheets)
{
    sprites = install_sheets(load_sprite_sheets(QUELLIX_CLASSIC_SHEETS_DIR), *state);
    auto archive = std::make_shared<lvz::LvzContainer>();
    archive->files.push_back({ "ship1.png", encode_png(render::RgbaImage::filled(360, 144, { 9, 9, 9, 255 })) });
    archive->files.push_back({ "logo.png", encode_png(render::RgbaImage::filled(4, 4, { 9, 9, 9, 255 })) });
    std::vector<std::shared_ptr<lvz::LvzContainer const>> const archives { archive };
    std::optional<uint32_t> seen;
    std::vector<std::size_t> textures;
    for (uint32_t generation = 1; generation <= 4; ++generation) {
        load_lvz_textures(state->frame(), *state, sprites, archives, generation, seen);
        ASSERT_EQ(state->frame().lvz_textures().handled_files.size(), 2u);
        textures.push_back(state->frame().sprites().texture_count());
    }
    // The first load may add ids; each later one finds the ids the last arena change released.
    EXPECT_EQ(textures[1], textures[3]);
    EXPECT_EQ(textures[2], textures[3]);
}

TEST_F(GameViewPixels, AShipAtAKnownRotationAndItsNameTag)
{
    sprites = install_sheets(load_sprite_sheets(QUELLIX_CLASSIC_SHEETS_DIR), *state);
    ASSERT_EQ(sprites.sheet(render::SheetId::Ships).frames.size(), 320u);
    WorldBuilder world;
    world.add_player(1, "Pilot", 3, 0, 8000, 8000).rotation = 17;
    world.add_player(2, "Wx", 5, 1, 8020, 7960).rotation = 2;
    world.flying(1);
    persistence::GameSettings settings;
    settings.render_name_mode = persistence::RenderNameMode::Others;
    auto const image = draw_view(world.get(), settings);
    save_screenshot(image, "game_view_ship");

    // The own ship in the middle of the screen: its frame's top corners carry its sheet and frame number.
    auto const marker = [&](uint32_t x, uint32_t y) {
        auto const texel = image.texel(x, y);
        return assets::MarkerColor { texel[0], texel[1], texel[2] };
    };
    uint32_t const left = SCENE_WIDTH / 2 - 18;
    uint32_t const top = SCENE_HEIGHT / 2 - 18;
    auto const id = assets::decode_frame_markers(marker(left, top), marker(left + 35, top), 10);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->sheet, 0u);
    EXPECT_EQ(id->frame, 2u * 40 + 17);

    // The other ship's tag: "Wx" in the enemy colour from (ship centre + 18, + 18); nothing lit left of it.
    uint32_t const tag_x = SCENE_WIDTH / 2 + 20 + 18;
    uint32_t const tag_y = SCENE_HEIGHT / 2 - 40 + 18;
    int lit = 0;
    for (uint32_t y = tag_y; y < tag_y + 12; ++y)
        for (uint32_t x = tag_x; x < tag_x + 16; ++x)
            lit += is_black(at(image, x, y)) ? 0 : 1;
    EXPECT_GT(lit, 10);
    for (uint32_t y = tag_y; y < tag_y + 12; ++y)
        EXPECT_TRUE(is_black(at(image, tag_x - 1, y))) << y;
}

TEST_F(GameViewPixels, ADoorTileIsDrawnUnlessItsCellIsOpen)
{
    WorldBuilder world;
    auto& map = world.world().map;
    map.grid.set(4, 1, 162);
    map.grid.set(6, 1, 170);
    map.doors = { map::make_tile_record(4, 1, 162), map::make_tile_record(6, 1, 162) };
    state->install_map(map, {});
    ASSERT_EQ(state->frame().door_sheet().frames.size(), 8u);
    view.camera = { 5.0f, 1.5f };
    auto const image = draw_view(world.get(), persistence::GameSettings {});
    save_screenshot(image, "game_view_door");

    auto const tileset = render::default_tileset();
    // Tick 1000 shows the door's first frame: tile 162 itself.
    auto const texel = [&](uint32_t u, uint32_t v) {
        auto const t = tileset.texel(16 * (161 % 19) + u, 16 * (161 / 19) + v);
        return Rgba { t[0], t[1], t[2], 255 };
    };
    uint32_t const door_left = 4 * 16 - 5 * 16 + SCENE_WIDTH / 2;
    uint32_t const door_top = 16 - 24 + SCENE_HEIGHT / 2;
    int differing = 0;
    int open_lit = 0;
    for (uint32_t v = 0; v < 16; ++v) {
        for (uint32_t u = 0; u < 16; ++u) {
            Rgba const want = is_black(texel(u, v)) ? BLACK : texel(u, v);
            differing += near_colour(at(image, door_left + u, door_top + v), want) ? 0 : 1;
            open_lit += is_black(at(image, door_left + 32 + u, door_top + v)) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(open_lit, 0);
}

class ShipHudPixels : public PixelFixture {
protected:
    static constexpr uint32_t HUD_WIDTH = 320;
    static constexpr uint32_t HUD_HEIGHT = 240;

    void SetUp() override { build(1.0f, nullptr, HUD_WIDTH, HUD_HEIGHT); }
};

TEST_F(ShipHudPixels, TheEnergyDigitsAndTheOwnRadarMarker)
{
    auto loaded = load_sprite_sheets(QUELLIX_CLASSIC_SHEETS_DIR);
    std::optional<render::RgbaImage> font;
    for (auto const& sheet : loaded.sheets)
        if (sheet.id == render::SheetId::EnergyFont)
            font = sheet.image;
    ASSERT_TRUE(font);
    auto sprites = install_sheets(std::move(loaded), *state);
    WorldBuilder world;
    world.add_player(1, "Pilot", 1, 0, 8192, 8192);
    world.flying(1, 7'000'000, 7'000'000);
    persistence::GameSettings settings;
    settings.energy_bar = persistence::EnergyBarMode::Off;
    client::RadarInputs inputs;
    inputs.screen_width = HUD_WIDTH;
    inputs.screen_height = HUD_HEIGHT;
    inputs.view_x = 8192'000;
    inputs.view_y = 8192'000;
    client::layout_radar(world.world().radar.layout, inputs, settings);

    hud::ShipHud hud;
    hud.update_radar(world.get(), settings, *state);
    RenderFrameSink sink(state->frame(), sprites, 0.0);
    GameViewState view_state;
    draw_game_view(world.get(), settings, sprites, ViewFrame {}, view_state, sink, hud);
    auto const image = draw_frame();
    save_screenshot(image, "ship_hud");

    // "7000": the last digit, frame 0 of the energy font, flush with the right edge at the top, texel for texel
    // (black is the colour key and shows the cleared screen).
    auto const& zero = *sprites.sheet(render::SheetId::EnergyFont).frame(0);
    uint32_t const left = HUD_WIDTH - zero.width;
    int differing = 0;
    int lit = 0;
    for (uint32_t v = 0; v < zero.height; ++v) {
        for (uint32_t u = 0; u < zero.width; ++u) {
            auto const t = font->texel(u, v);
            Rgba const want = is_black(t) ? BLACK : Rgba { t[0], t[1], t[2], 255 };
            differing += near_colour(at(image, left + u, v), want) ? 0 : 1;
            lit += is_black(want) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 10);

    // The radar: B = 320 / 6 rounded down to 52, at (262, 182); the own ship's 2 x 2 marker at the window's middle,
    // picture pixel 160 of 320, window origin 134: (262 + 26 - 1, 182 + 26 - 1).
    auto const marker = at(image, 287, 207);
    EXPECT_FALSE(is_black(marker));
    for (auto const& [x, y] : { std::pair { 288u, 207u }, std::pair { 287u, 208u }, std::pair { 288u, 208u } })
        EXPECT_TRUE(near_colour(at(image, x, y), marker)) << x << ", " << y;
    auto const background = at(image, 280, 200);
    EXPECT_FALSE(near_colour(background, marker, 8));
    EXPECT_TRUE(near_colour(at(image, 290, 207), background));
}

}
}
