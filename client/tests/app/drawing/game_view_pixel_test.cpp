// The game view drawn on the software driver and read back: a ship at a known rotation told by its frame's
// marker texels, a name tag's glyphs, a door tile, the ship HUD's energy digits and a radar marker, and the HUD
// over ships, name tags, prizes and tiles that pass under it (the energy bar over name tags, at two scales).
#include "assets/frame_marker.h"
#include "chat/chat_state.h"
#include "game_view/game_view.h"
#include "game_view/lvz_textures.h"
#include "game_view/render_sink.h"
#include "hud/ship_hud.h"
#include "lvz/archive.h"
#include "map/map.h"
#include "render/image_files.h"
#include "render/map_tiles.h"
#include "render/vulkan/pixel_fixture.h"
#include "session/client_event.h"
#include "support/world_builder.h"
#include "text_hud/text_hud.h"

#include <gtest/gtest.h>

namespace quellix::test {
namespace {

using namespace quellix::game_view;

class GameViewPixels : public PixelFixture {
protected:
    static constexpr uint32_t SCENE_WIDTH = 128;
    static constexpr uint32_t SCENE_HEIGHT = 96;

    void SetUp() override { build(1.0f, nullptr, SCENE_WIDTH, SCENE_HEIGHT); }

    render::RgbaImage draw_view(session::World const& world, persistence::GameSettings const& settings)
    {
        RenderFrameSink sink(state->frame(), sprites, 0.0);
        JoinedHud hud;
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
    session::RadarInputs inputs;
    inputs.screen_width = HUD_WIDTH;
    inputs.screen_height = HUD_HEIGHT;
    inputs.view_x = 8192'000;
    inputs.view_y = 8192'000;
    session::layout_radar(world.world().radar.layout, inputs, settings);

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

class HudOverWorldPixels : public PixelFixture {
protected:
    static constexpr uint32_t WIDTH_PX = 320;
    static constexpr uint32_t HEIGHT_PX = 240;
    static constexpr int32_t OWN_PX = 8192;

    struct Frame {
        render::RgbaImage image;
        /// The chat's text lines and the radar's window, in pixels.
        std::vector<std::array<uint32_t, 4>> hud_rects;
    };

    // The own ship in the middle of the map with three lines of chat; the radar laid out for the screen.
    void set_up(float scale)
    {
        dpi = scale;
        build(dpi, nullptr, WIDTH_PX, HEIGHT_PX);
        sprites = install_sheets(load_sprite_sheets(QUELLIX_CLASSIC_SHEETS_DIR), *state);
        world = WorldBuilder {};
        world.add_player(1, "Pilot", 1, 0, OWN_PX, OWN_PX);
        world.flying(1);
        // Short lines and names, so that no line wraps on the narrower screen of the larger scale.
        settings.name_length = 6;
        for (char const* line : { "quick fox", "lazy dog", "and back" })
            chat::add_chat_message(world.world().chat, 2, "Pilot", line, 0);
        auto map = map::new_map("hud");
        world.world().map = map;
        session::RadarInputs inputs;
        inputs.screen_width = static_cast<uint32_t>(static_cast<float>(WIDTH_PX) / dpi);
        inputs.screen_height = static_cast<uint32_t>(static_cast<float>(HEIGHT_PX) / dpi);
        inputs.view_x = OWN_PX * 1000;
        inputs.view_y = OWN_PX * 1000;
        session::layout_radar(world.world().radar.layout, inputs, settings);
        hud = JoinedHud {};
        hud.ship = std::make_unique<hud::ShipHud>();
        hud.text = std::make_unique<text_hud::TextHud>();
    }

    Frame draw()
    {
        state->install_map(world.get().map, {});
        hud.update_radar(world.get(), settings, *state);
        RenderFrameSink sink(state->frame(), sprites, 0.0);
        GameViewState view;
        draw_game_view(world.get(), settings, sprites, ViewFrame {}, view, sink, hud);
        Frame frame { draw_frame(), {} };
        // Whole pixels inside each rectangle, a pixel in from its edges (which a fractional scale blends).
        auto const inner = [&](float x, float y, float w, float h) {
            return std::array<uint32_t, 4> { static_cast<uint32_t>(std::ceil(x * dpi)) + 1,
                static_cast<uint32_t>(std::ceil(y * dpi)) + 1, static_cast<uint32_t>(std::floor((x + w) * dpi)) - 1,
                static_cast<uint32_t>(std::floor((y + h) * dpi)) - 1 };
        };
        for (auto const& line : hud.chat_lines()) {
            frame.hud_rects.push_back(inner(static_cast<float>(line.x), static_cast<float>(line.y),
                static_cast<float>(line.glyph_width * static_cast<int32_t>(line.text.size())),
                static_cast<float>(line.line_height)));
        }
        if (auto const& radar = view.feedback[tutorial::HudSlot::Radar])
            frame.hud_rects.push_back(inner(radar->x, radar->y, radar->width, radar->height));
        return frame;
    }

    // The world pixel (relative to the own ship) shown at the middle of a rectangle in pixels.
    std::pair<int32_t, int32_t> world_at(std::array<uint32_t, 4> const& rect) const
    {
        float const cx = static_cast<float>(rect[0] + rect[2]) / 2.0f;
        float const cy = static_cast<float>(rect[1] + rect[3]) / 2.0f;
        return { OWN_PX + static_cast<int32_t>(std::lround((cx - WIDTH_PX / 2.0f) / dpi)),
            OWN_PX + static_cast<int32_t>(std::lround((cy - HEIGHT_PX / 2.0f) / dpi)) };
    }

    render::GameSprites sprites;
    WorldBuilder world;
    persistence::GameSettings settings;
    JoinedHud hud;
    float dpi { 1.0f };
};

TEST_F(HudOverWorldPixels, ShipsTagsPrizesAndTilesUnderTheChatAndTheRadarLeaveThemAsTheyWere)
{
    for (float const scale : { 1.0f, 1.5f }) {
        SCOPED_TRACE(scale);
        set_up(scale);
        auto const bare = draw();
        ASSERT_EQ(bare.hud_rects.size(), 4u) << "three chat lines and the radar";

        // Under each chat line and the radar: an enemy ship with its name tag (stealthy, so that the radar does not
        // mark it), a prize and a wall tile.
        // The radar rightly marks the prizes: the world is compared against a bare one whose radar holds the same
        // marks (the frame keeps its radar marks until they expire, so they stay for the crowded frame too).
        player::PlayerId id = 10;
        std::vector<std::pair<uint16_t, uint16_t>> prize_tiles;
        for (auto const& rect : bare.hud_rects) {
            auto const [x, y] = world_at(rect);
            auto const tile_x = static_cast<uint16_t>(x / 16);
            auto const tile_y = static_cast<uint16_t>(y / 16);
            prize_tiles.emplace_back(static_cast<uint16_t>(tile_x + 1), tile_y);
            state->frame().markers().push_back(render::Marker { int32_t { prize_tiles.back().first } * 16000,
                int32_t { tile_y } * 16000, 0, session::MARKER_STYLE_RADAR | session::MARKER_STYLE_TILE_CENTRED, 23 });
        }
        auto const marked = draw();
        ASSERT_EQ(marked.hud_rects, bare.hud_rects);
        int marks = 0;
        auto const& radar = bare.hud_rects.back();
        for (uint32_t y = radar[1]; y < radar[3]; ++y) {
            for (uint32_t x = radar[0]; x < radar[2]; ++x)
                marks += near_colour(at(marked.image, x, y), at(bare.image, x, y)) ? 0 : 1;
        }
        EXPECT_GT(marks, 0) << "the prizes' marks on the radar";
        for (std::size_t i = 0; i < bare.hud_rects.size(); ++i) {
            auto const [x, y] = world_at(bare.hud_rects[i]);
            world.add_player(id, "Intruder" + std::to_string(id), 3, 1, x - 10, y - 4).status = player::STATUS_STEALTH;
            ++id;
            world.world().prizes.prizes.push_back({ 1000, 8, prize_tiles[i].first, prize_tiles[i].second });
            world.world().map.grid.set(static_cast<uint16_t>(x / 16), static_cast<uint16_t>(y / 16), 1);
        }
        auto const crowded = draw();
        ASSERT_EQ(crowded.hud_rects, bare.hud_rects);

        int changed = 0;
        int outside = 0;
        for (uint32_t y = 0; y < HEIGHT_PX; ++y) {
            for (uint32_t x = 0; x < WIDTH_PX; ++x) {
                bool const under_hud = std::any_of(bare.hud_rects.begin(), bare.hud_rects.end(),
                    [&](auto const& r) { return x >= r[0] && x < r[2] && y >= r[1] && y < r[3]; });
                bool const same = near_colour(at(crowded.image, x, y), at(marked.image, x, y));
                (under_hud ? changed : outside) += same ? 0 : 1;
            }
        }
        EXPECT_EQ(changed, 0) << "pixels of the chat's lines or the radar that the world changed";
        EXPECT_GT(outside, 200) << "the intruders are drawn where the HUD is not";
        if (scale == 1.0f) {
            save_screenshot(bare.image, "hud_over_world_bare");
            save_screenshot(crowded.image, "hud_over_world");
        }
    }
}

TEST_F(HudOverWorldPixels, NameTagsUnderTheEnergyBarLeaveItAsItWas)
{
    for (float const scale : { 1.0f, 1.5f }) {
        SCOPED_TRACE(scale);
        set_up(scale);
        auto const bare = draw();
        // The energy bar's filled strip: the bright green texels of its rows at the top middle.
        std::vector<std::pair<uint32_t, uint32_t>> strip;
        for (uint32_t y = 0; y < 40; ++y) {
            for (uint32_t x = WIDTH_PX / 4; x < WIDTH_PX * 3 / 4; ++x) {
                auto const c = at(bare.image, x, y);
                if (c[1] > 150 && c[1] > c[0] + 60 && c[1] > c[2] + 60)
                    strip.emplace_back(x, y);
            }
        }
        ASSERT_GT(strip.size(), 200u) << "the energy bar's fill";
        // Enemies whose name tags, drawn beside and below their ships, fall across the strip.
        auto const left = static_cast<float>(std::min_element(strip.begin(), strip.end())->first) / dpi;
        auto const top = static_cast<float>(strip.front().second) / dpi;
        player::PlayerId id = 20;
        for (int32_t dx = -16; dx <= 24; dx += 20) {
            auto const x = OWN_PX + static_cast<int32_t>(left - WIDTH_PX / 2.0f / dpi) + dx;
            auto const y = OWN_PX + static_cast<int32_t>(top - HEIGHT_PX / 2.0f / dpi) - 10 + dx / 4;
            world.add_player(id++, "WWWWWWWW", 3, 1, x, y).status = player::STATUS_STEALTH;
        }
        auto const crowded = draw();
        int changed = 0;
        for (auto const& [x, y] : strip)
            changed += near_colour(at(crowded.image, x, y), at(bare.image, x, y)) ? 0 : 1;
        EXPECT_EQ(changed, 0) << "texels of the energy bar that a name tag changed";
        int outside = 0;
        for (uint32_t y = 0; y < HEIGHT_PX / 4; ++y) {
            for (uint32_t x = 0; x < WIDTH_PX; ++x)
                outside += near_colour(at(crowded.image, x, y), at(bare.image, x, y)) ? 0 : 1;
        }
        EXPECT_GT(outside, 100) << "the tags are drawn where the bar is not";
        save_screenshot(
            crowded.image, scale == 1.0f ? "name_tags_under_the_energy_bar" : "name_tags_under_the_energy_bar_1_5");
    }
}

}
}
