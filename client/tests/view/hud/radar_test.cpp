// The radar's pictures (colours, grid, sampling, the side cap), their rebuilds on the radar-pictures worker with
// stable texture ids, and the radar drawn from them: window and full map, anchors, markers by style and value,
// the sector label.
#include "hud/radar.h"

#include "hud/radar_pictures.h"
#include "hud/ship_hud.h"
#include "map/tile_rules.h"
#include "session/client_event.h"
#include "simulation/ball.h"
#include "support/radar_install.h"
#include "support/recording_view_sink.h"
#include "support/view_rig.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace quellix::test {
namespace {

using hud::RadarPictureInputs;
using render::ScreenAnchor;
using session::MARKER_STYLE_FULL_MAP;
using session::MARKER_STYLE_RADAR;
using session::MARKER_STYLE_TILE_CENTRED;

std::shared_ptr<map::TileGrid> empty_grid() { return std::make_shared<map::TileGrid>(); }

render::RgbaImage rendered(uint32_t side, map::TileGrid const& tiles, RadarPictureInputs const& inputs)
{
    render::RgbaImage image;
    hud::render_radar_image(side, tiles, inputs, image);
    return image;
}

// Registers nothing: remembers the sides it was given and hands out ids from 7.
class RadarTextures final : public render::TextureMaker {
public:
    uint32_t make_texture(render::RgbaImage const& image) override
    {
        made.push_back(image.width);
        return next_id++;
    }
    uint32_t make_sheet_texture(render::RgbaImage const& image, bool) override { return make_texture(image); }
    bool replace_texture_image(uint32_t id, render::RgbaImage const& image) override
    {
        replaced.emplace_back(id, image.width);
        return true;
    }
    void release_texture(uint32_t) override { }
    /// Makes every texture on the calling thread: no uploader, so nothing of one to install.
    std::shared_ptr<render::TextureUploader> uploader() override { return nullptr; }
    uint32_t install_uploaded(uint32_t, std::shared_ptr<render::UploadedTexture>) override
    {
        return render::NO_TEXTURE;
    }

    std::vector<uint32_t> made;
    std::vector<std::pair<uint32_t, uint32_t>> replaced;
    uint32_t next_id { 7 };
};

TEST(RadarImage, TilesTakeTheirColoursAndTheGridStaysUnderWalls)
{
    auto tiles = empty_grid();
    auto& grid = *tiles;
    grid[map::tile_index(10, 10)] = 1;
    grid[map::tile_index(11, 10)] = map::TILE_SAFE_ZONE;
    grid[map::tile_index(12, 10)] = 165;
    grid[map::tile_index(13, 10)] = map::TILE_OPEN_DOOR;
    grid[map::tile_index(14, 10)] = map::TILE_GOAL;
    grid[map::tile_index(15, 10)] = 241;
    grid[map::tile_index(16, 10)] = map::TILE_BRICK;
    // A wall on the grid line of tile column 51, tile row 3.
    grid[map::tile_index(51, 3)] = 1;
    RadarPictureInputs const inputs { 0, 0, 0x40, true };
    auto const image = rendered(1024, grid, inputs);
    ASSERT_EQ(image.width, 1024u);
    auto const background = hud::radar_background(0x40);
    EXPECT_EQ(image.texel(10, 10), hud::RADAR_WALL);
    EXPECT_EQ(image.texel(11, 10), hud::RADAR_SAFE_ZONE);
    EXPECT_EQ(image.texel(12, 10), hud::RADAR_DOOR);
    EXPECT_EQ(image.texel(13, 10), background);
    EXPECT_EQ(image.texel(14, 10), hud::RADAR_GOAL_OTHER);
    EXPECT_EQ(image.texel(15, 10), hud::RADAR_WALL);
    EXPECT_EQ(image.texel(16, 10), background);
    EXPECT_EQ(image.texel(300, 300), background);
    // The grid: sector lines and column 0 below the first row; the wall keeps its colour on the line.
    EXPECT_EQ(image.texel(51, 3), hud::RADAR_WALL);
    EXPECT_EQ(image.texel(51, 4), hud::RADAR_GRID);
    EXPECT_EQ(image.texel(300, 102), hud::RADAR_GRID);
    EXPECT_EQ(image.texel(0, 1), hud::RADAR_GRID);
    EXPECT_EQ(image.texel(0, 0), background);
    EXPECT_EQ(image.texel(5, 0), background);

    auto const plain = rendered(1024, grid, RadarPictureInputs { 0, 0, 0x40, false });
    EXPECT_EQ(plain.texel(51, 4), background);
    EXPECT_EQ(plain.texel(0, 1), background);
}

TEST(RadarImage, GoalTilesShowTheViewersRegion)
{
    auto tiles = empty_grid();
    // Goal mode 1 splits the map in halves: find a tile each side for frequency 0.
    uint32_t const left = 100;
    uint32_t const right = 900;
    (*tiles)[map::tile_index(left, 500)] = map::TILE_GOAL;
    (*tiles)[map::tile_index(right, 500)] = map::TILE_GOAL;
    auto const image = rendered(1024, *tiles, RadarPictureInputs { 0, 1, 0xFF, false });
    for (uint32_t const x : { left, right }) {
        bool const own
            = simulation::in_map_region(1, static_cast<int32_t>(x) * map::TILE_UNITS, 500 * map::TILE_UNITS, 0);
        EXPECT_EQ(image.texel(x, 500), own ? hud::RADAR_GOAL_OWN : hud::RADAR_GOAL_OTHER) << x;
    }
    EXPECT_NE(image.texel(left, 500), image.texel(right, 500));
}

TEST(RadarImage, SmallPicturesKeepTheLastColouredTileAndLargeOnesSample)
{
    auto tiles = empty_grid();
    (*tiles)[map::tile_index(0, 0)] = 1;
    (*tiles)[map::tile_index(1, 0)] = map::TILE_SAFE_ZONE;
    (*tiles)[map::tile_index(2, 0)] = 0;
    (*tiles)[map::tile_index(1023, 1023)] = 165;
    auto const small = rendered(512, *tiles, RadarPictureInputs {});
    EXPECT_EQ(small.texel(0, 0), hud::RADAR_SAFE_ZONE);
    EXPECT_EQ(small.texel(511, 511), hud::RADAR_DOOR);
    auto const large = rendered(2048, *tiles, RadarPictureInputs {});
    EXPECT_EQ(large.texel(1, 1), hud::RADAR_WALL);
    EXPECT_EQ(large.texel(2, 1), hud::RADAR_SAFE_ZONE);
    EXPECT_EQ(large.texel(2047, 2046), hud::RADAR_DOOR);
    // Past the cap the picture is the capped one.
    EXPECT_EQ(rendered(100'000, *tiles, RadarPictureInputs {}).width, hud::RADAR_IMAGE_MAX_SIDE);
    EXPECT_EQ(rendered(0, *tiles, RadarPictureInputs {}).width, 1u);
}

TEST(RadarImage, ALargePictureIsItsTilesSampledPixelByPixel)
{
    // Walls on and beside the sector lines, a goal and a door: every pixel of the first rows of a 1920 picture as
    // the sampling rule and the grid say, pixel by pixel.
    auto tiles = empty_grid();
    for (uint32_t x = 0; x < 1024; x += 3)
        (*tiles)[map::tile_index(x, x % 60)] = 1;
    (*tiles)[map::tile_index(50, 51)] = 165;
    (*tiles)[map::tile_index(51, 50)] = map::TILE_GOAL;
    RadarPictureInputs const inputs { 0, 0, 0x20, true };
    uint32_t const side = 1920;
    auto const image = rendered(side, *tiles, inputs);
    auto const background = hud::radar_background(0x20);
    auto const first_pixel = [side](uint32_t tile) { return (tile * side + 1023) / 1024; };
    int wrong = 0;
    for (uint32_t r = 0; r < 100; ++r) {
        for (uint32_t c = 0; c < side; ++c) {
            uint8_t const tile = (*tiles)[map::tile_index(c * 1024 / side, r * 1024 / side)];
            auto want = tile == 1 ? hud::RADAR_WALL
                : tile == 165     ? hud::RADAR_DOOR
                : tile != 0       ? hud::RADAR_GOAL_OTHER
                                  : background;
            bool const line = (c > 0 && c == first_pixel(c * 1024 / side) && (c * 1024 / side) % 51 == 0)
                || (r > 0 && r == first_pixel(r * 1024 / side) && (r * 1024 / side) % 51 == 0) || (c == 0 && r > 0);
            if (want == background && line)
                want = hud::RADAR_GRID;
            wrong += image.texel(c, r) == want ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0);
}

session::RadarLayout laid_out(uint32_t width, uint32_t height, int32_t zoom, float opacity = 0.65f)
{
    session::RadarLayout layout;
    persistence::GameSettings settings;
    settings.radar_opacity = opacity;
    session::RadarInputs inputs;
    inputs.screen_width = width;
    inputs.screen_height = height;
    inputs.arena_zoom = zoom;
    inputs.view_x = 8192 * 1000;
    inputs.view_y = 8192 * 1000;
    session::layout_radar(layout, inputs, settings);
    return layout;
}

// Brings the cache to the layout's pictures the program's way: asked of the radar-pictures worker, then put in place
// by the frames that follow once they are built.
void rebuild(hud::RadarCache& cache, hud::RadarPictureBuilder& builder, session::RadarLayout const& layout,
    std::shared_ptr<map::TileGrid const> const& tiles, persistence::GameSettings const& settings,
    render::TextureMaker& textures)
{
    ASSERT_TRUE(install_radar_when_built(cache, builder, layout, tiles, settings, textures));
}

TEST(RadarUpdate, PicturesAreMadeOnceThenReplacedUnderTheSameIds)
{
    std::shared_ptr<map::TileGrid const> const tiles = empty_grid();
    persistence::GameSettings const settings;
    RadarTextures textures;
    hud::RadarCache cache;
    hud::RadarPictureBuilder builder(hud::RadarBuilds::Worker);
    auto layout = laid_out(1920, 1080, 8);
    rebuild(cache, builder, layout, tiles, settings, textures);
    // The full map (1919 / 2 - 64) first, then the radar (1920 x 8 / 8).
    EXPECT_EQ(textures.made, (std::vector<uint32_t> { 895, 1920 }));
    EXPECT_EQ(cache.full_map.texture_id, 7u);
    EXPECT_EQ(cache.radar.texture_id, 8u);
    EXPECT_TRUE(cache.valid);

    rebuild(cache, builder, layout, tiles, settings, textures);
    EXPECT_TRUE(textures.replaced.empty());

    // Only the opacity changes: a new generation, both pictures again under their ids.
    auto const dimmer = laid_out(1920, 1080, 8, 0.2f);
    ASSERT_GT(dimmer.key.alpha, 0);
    layout.key = dimmer.key;
    ++layout.generation;
    rebuild(cache, builder, layout, tiles, settings, textures);
    EXPECT_EQ(textures.made.size(), 2u);
    EXPECT_EQ(textures.replaced, (std::vector<std::pair<uint32_t, uint32_t>> { { 7, 895 }, { 8, 1920 } }));
    EXPECT_EQ(cache.key.alpha, dimmer.key.alpha);
}

TEST(RadarUpdate, SidesAreCappedAndAnEmptyFullMapIsSkipped)
{
    std::shared_ptr<map::TileGrid const> const tiles = empty_grid();
    persistence::GameSettings const settings;
    struct Case {
        char const* name;
        uint32_t width;
        uint32_t height;
        int32_t zoom;
        std::vector<uint32_t> made;
        uint32_t full_side;
        uint32_t radar_side;
    };
    Case const cases[] = {
        // Zoom 1 on a wide screen lays out a 15360-pixel radar picture: rendered at the cap, standing for its side.
        { "zoom 1", 1920, 1080, 1, { 895, 2048 }, 895, 15360 },
        { "width 129", 129, 200, 8, { 129 }, 0, 129 },
        { "zoom past size x 8", 200, 200, 5000, { 36, 1 }, 36, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RadarTextures textures;
        hud::RadarCache cache;
        hud::RadarPictureBuilder builder(hud::RadarBuilds::Worker);
        auto const layout = laid_out(c.width, c.height, c.zoom);
        ASSERT_TRUE(layout.visible);
        rebuild(cache, builder, layout, tiles, settings, textures);
        EXPECT_EQ(textures.made, c.made);
        EXPECT_EQ(cache.full_map.side, c.full_side);
        EXPECT_EQ(cache.radar.side, c.radar_side);
    }
    // Nothing for a radar that is not visible.
    RadarTextures textures;
    hud::RadarCache cache;
    hud::RadarPictureBuilder builder(hud::RadarBuilds::Worker);
    // update_radar returns at once for it, asking the builder for nothing.
    hud::update_radar(cache, builder, laid_out(128, 1080, 8), tiles, settings, textures);
    EXPECT_FALSE(builder.requested().has_value());
    EXPECT_TRUE(textures.made.empty());
    EXPECT_FALSE(cache.valid);
}

TEST(RadarMarkers, SidesByValueAndPointsInAPicture)
{
    std::array<std::pair<uint8_t, uint32_t>, 9> const sides { { { 24, 2 }, { 25, 1 }, { 26, 2 }, { 27, 3 }, { 28, 2 },
        { 29, 2 }, { 30, 3 }, { 31, 3 }, { 32, 2 } } };
    for (auto const& [value, side] : sides)
        EXPECT_EQ(hud::radar_marker_side(value), side) << int { value };

    struct Case {
        render::Marker marker;
        int64_t side;
        std::pair<int64_t, int64_t> point;
    };
    constexpr uint8_t TILE_CENTRED_ON_RADAR = MARKER_STYLE_RADAR | MARKER_STYLE_TILE_CENTRED;
    constexpr uint8_t TILE_CENTRED_ON_FULL_MAP = MARKER_STYLE_FULL_MAP | MARKER_STYLE_TILE_CENTRED;
    Case const cases[] = {
        { { 8192'000, 4096'000, 0, MARKER_STYLE_RADAR, 0 }, 1920, { 960, 480 } },
        { { 16'383'999, 0, 0, MARKER_STYLE_RADAR, 0 }, 512, { 511, 0 } },
        // Tile-centred: tile 512 spans pixels 960 to 962 of 1920; a 2-pixel square sits at 961.
        { { 512 * 16'000 + 5, 512 * 16'000, 0, TILE_CENTRED_ON_RADAR, 0 }, 1920, { 961, 961 } },
        // A 3-pixel square in a picture of half a pixel a tile.
        { { 100 * 16'000, 100 * 16'000, 0, TILE_CENTRED_ON_FULL_MAP, 27 }, 512, { 50, 50 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.marker.x);
        EXPECT_EQ(hud::radar_marker_point(c.marker, c.side), c.point);
    }
}

// A cache that holds the layout's pictures: the full map on texture 7, the radar on 8.
struct RadarDrawRig {
    session::RadarLayout layout = laid_out(1280, 960, 8);
    hud::RadarCache cache;
    render::GameSprites sprites = grid_sprites();
    game_view::GameViewState state;
    RecordingViewSink sink;

    RadarDrawRig()
    {
        cache.valid = true;
        cache.generation = layout.generation;
        cache.key = layout.key;
        cache.full_map.texture_id = 7;
        cache.full_map.side = layout.key.width / 2 - 64;
        cache.radar.texture_id = 8;
        cache.radar.side = layout.image_side;
        sprites.colors.sheet_texture = 17;
        sprites.colors.sheet_height = 32;
    }
    void draw()
    {
        sink.anchors = {};
        state.feedback = {};
        sink.sprites.clear();
        sink.panels.clear();
        sink.texts.clear();
        hud::draw_radar(cache, layout, sprites, state, sink);
    }
    std::vector<game_view::SpriteCommand> squares() const
    {
        std::vector<game_view::SpriteCommand> found;
        for (auto const& sprite : sink.sprites)
            if (sprite.frame.texture_id == 17)
                found.push_back(sprite);
        return found;
    }
};

TEST(RadarDraw, TheWindowAtTheBottomRightWithItsMarkers)
{
    RadarDrawRig rig;
    // 1280 x 960 at zoom 8: size 1280, B = 212, A = 1280; the window's origin 640 - 106 = 534 on both axes.
    ASSERT_EQ(rig.layout.window_side, 212u);
    ASSERT_EQ(rig.layout.window_x, 534);
    constexpr uint8_t BOTH = MARKER_STYLE_RADAR | MARKER_STYLE_FULL_MAP;
    rig.sink.markers = {
        { 8192'000, 8192'000, 0, MARKER_STYLE_RADAR, 25 }, // the middle: (640, 640) in the picture
        { 8192'000, 8192'000, 0, MARKER_STYLE_FULL_MAP, 26 }, // full map only
        { 1000'000, 1000'000, 0, BOTH, 24 }, // outside the window
        { 8192'000 + 20'000, 8192'000, 0, BOTH, 27 },
    };
    rig.draw();
    // x0 = 1280 - 6 - 212 = 1062, y0 = 960 - 6 - 212 = 742.
    auto const& picture = rig.sink.sprites.at(0);
    EXPECT_EQ(picture.source, game_view::SpriteSource::Radar);
    EXPECT_EQ(picture.frame.texture_id, 8u);
    EXPECT_EQ(picture.x, 1062.0f);
    EXPECT_EQ(picture.y, 742.0f);
    EXPECT_EQ(picture.frame.width, 212u);
    EXPECT_FLOAT_EQ(picture.frame.u0, 534.0f / 1280.0f);
    EXPECT_FLOAT_EQ(picture.frame.du, 212.0f / 1280.0f);
    EXPECT_EQ(picture.layer, Layer::Radar);
    ASSERT_EQ(rig.sink.panels.size(), 1u);
    EXPECT_EQ(rig.sink.panels[0].left, 1061);
    EXPECT_EQ(rig.sink.panels[0].right, 1274);
    EXPECT_EQ(rig.sink.panels[0].opacity, 0.0f);
    auto const squares = rig.squares();
    ASSERT_EQ(squares.size(), 2u);
    // (640 - 534) + 1062, less half the 1-pixel square; the 3-pixel one a picture pixel to the right.
    EXPECT_EQ(squares[0].x, 1062.0f + 106.0f - 0.5f);
    EXPECT_EQ(squares[0].frame.width, 1u);
    EXPECT_EQ(squares[1].x, 1062.0f + 107.0f - 1.5f);
    EXPECT_EQ(squares[1].frame.width, 3u);
    EXPECT_FLOAT_EQ(squares[1].frame.v0, 27.0f / 32.0f + 1.0f / 64.0f);
    EXPECT_EQ(squares[1].frame.du, 0.0f);

    std::array<int32_t, 2> const radar_left { 1058, 738 };
    std::array<int32_t, 2> const radar_right { 1278, 738 - 12 };
    EXPECT_EQ(rig.sink.anchors[ScreenAnchor::RadarLeft], radar_left);
    EXPECT_EQ(rig.sink.anchors[ScreenAnchor::RadarRight], radar_right);
    ASSERT_TRUE(rig.state.feedback[tutorial::HudSlot::Radar]);
    EXPECT_EQ(rig.state.feedback[tutorial::HudSlot::Radar]->x, 1062.0f);
    EXPECT_EQ(rig.state.feedback[tutorial::HudSlot::Radar]->width, 212.0f);
    ASSERT_TRUE(rig.sink.star_free);
    EXPECT_EQ(rig.sink.star_free->left, 1061u);
    EXPECT_EQ(rig.sink.star_free->bottom, 955u);
    // The sector label at the window's bottom left.
    ASSERT_EQ(rig.sink.texts.size(), 1u);
    EXPECT_EQ(rig.sink.texts[0].text, map::sector_label(512.0f, 512.0f));
    EXPECT_EQ(rig.sink.texts[0].x, 1067);
    EXPECT_EQ(rig.sink.texts[0].y, 742 + 212 - 12 - 3);
}

TEST(RadarDraw, TheFullMapWhileFullRadarIsHeld)
{
    RadarDrawRig rig;
    rig.layout.full_map = true;
    rig.sink.markers
        = { { 8192'000, 8192'000, 0, MARKER_STYLE_RADAR, 25 }, { 8192'000, 8192'000, 0, MARKER_STYLE_FULL_MAP, 26 } };
    rig.draw();
    // F = 1280 / 2 - 64 = 576: x0 = 1280 - 6 - 576 = 698, y0 = 960 - 6 - 576 = 378.
    auto const& picture = rig.sink.sprites.at(0);
    EXPECT_EQ(picture.frame.texture_id, 7u);
    EXPECT_EQ(picture.x, 698.0f);
    EXPECT_EQ(picture.y, 378.0f);
    EXPECT_EQ(picture.frame.width, 576u);
    std::array<int32_t, 2> const corner { 694, 374 };
    EXPECT_EQ(rig.sink.anchors[ScreenAnchor::RadarLeft], corner);
    EXPECT_EQ(rig.sink.anchors[ScreenAnchor::RadarRight], corner);
    EXPECT_FALSE(rig.state.feedback[tutorial::HudSlot::Radar]);
    auto const squares = rig.squares();
    ASSERT_EQ(squares.size(), 1u);
    EXPECT_EQ(squares[0].x, 698.0f + 288.0f - 1.0f);
    EXPECT_EQ(rig.sink.panels.at(0).right, 1274);
    EXPECT_EQ(rig.sink.star_free->right, 1275u);
}

TEST(RadarDraw, TheFullMapMarksEveryPlayerTheWindowMarks)
{
    // The own ship with a team mate and an enemy close by, all inside the window; a spectator has no marker.
    ViewRig rig;
    rig.world.add_player(1, "Pilot", 1, 0, 8192, 8192);
    rig.world.add_player(2, "Mate", 2, 0, 8232, 8192);
    rig.world.add_player(3, "Foe", 3, 1, 8192, 8240);
    rig.world.add_player(4, "Watcher", arena_settings::SPECTATOR_SHIP, 1, 8192, 8100);
    rig.world.flying(1);
    rig.sprites.colors.sheet_texture = 17;
    rig.sprites.colors.sheet_height = 32;
    hud::ShipHud hud;
    RadarTextures textures;
    auto& layout = rig.world.world().radar.layout;
    layout = laid_out(1280, 960, 8);
    hud.update_radar(rig.world.get(), rig.settings, textures);

    // The marker squares the radar drew (the colour swatches' texture on the radar's layer), by swatch row.
    auto const squares = [&] {
        std::multiset<uint32_t> rows;
        for (auto const& sprite : rig.sink.sprites) {
            if (sprite.frame.texture_id == 17 && sprite.layer == Layer::Radar)
                rows.insert(sprite.frame_index);
        }
        return rows;
    };
    layout.full_map = false;
    rig.draw(hud);
    auto const window = squares();
    ASSERT_EQ(window.size(), 3u);
    layout.full_map = true;
    rig.draw(hud);
    EXPECT_EQ(squares(), window);
}

TEST(RadarDraw, PrizesMarkTheWindowAndStayOffTheFullMap)
{
    // Two prizes near the own ship, inside the window, and one far off in the map's corner.
    ViewRig rig;
    rig.world.add_player(1, "Pilot", 1, 0, 8192, 8192);
    rig.world.flying(1);
    rig.world.world().prizes.prizes = { { 500, 3, 515, 512 }, { 500, -8, 505, 520 }, { 500, 1, 100, 100 } };
    rig.sprites.colors.sheet_texture = 17;
    rig.sprites.colors.sheet_height = 32;
    hud::ShipHud hud;
    RadarTextures textures;
    auto& layout = rig.world.world().radar.layout;
    layout = laid_out(1280, 960, 8);
    hud.update_radar(rig.world.get(), rig.settings, textures);

    constexpr uint32_t PRIZE_SWATCH = 23;
    auto const prize_squares = [&] {
        std::vector<std::pair<float, float>> found;
        for (auto const& sprite : rig.sink.sprites) {
            if (sprite.frame.texture_id == 17 && sprite.layer == Layer::Radar && sprite.frame_index == PRIZE_SWATCH)
                found.emplace_back(sprite.x, sprite.y);
        }
        return found;
    };
    layout.full_map = false;
    rig.draw(hud);
    // A 2-pixel square centred on its tile's pixels in the 1280-pixel image (tile 515 spans 644, 512 spans 640 and
    // 641), less the window's origin 534 and half the square, from the window's corner (1062, 742).
    std::vector<std::pair<float, float>> const window { { 1062.0f + 644.0f - 534.0f - 1.0f,
                                                            742.0f + 641.0f - 534.0f - 1.0f },
        { 1062.0f + 632.0f - 534.0f - 1.0f, 742.0f + 651.0f - 534.0f - 1.0f } };
    EXPECT_EQ(prize_squares(), window);
    // The full map shows the players and flags a pilot steers by, not every prize lying about.
    layout.full_map = true;
    rig.draw(hud);
    EXPECT_TRUE(prize_squares().empty());
}

TEST(RadarDraw, NothingBeforeTheFirstPicturesOrFromAnInvisibleLayout)
{
    RadarDrawRig rig;
    rig.cache.valid = false;
    rig.draw();
    EXPECT_TRUE(rig.sink.sprites.empty());
    rig.layout.full_map = true;
    rig.draw();
    EXPECT_TRUE(rig.sink.sprites.empty());
    RadarDrawRig small;
    small.layout = laid_out(1280, 100, 8);
    small.draw();
    EXPECT_TRUE(small.sink.sprites.empty());
    EXPECT_FALSE(small.state.feedback[tutorial::HudSlot::Radar]);
}

}
}
