// The classic ship HUD's recorded draw commands for scripted worlds: the energy number and bar in its three modes,
// the item columns, the world-placed extras and the read-outs, the HUD mask, and custom sheets short of frames.
#include "hud/classic_hud.h"

#include "support/recording_view_sink.h"
#include "support/world_builder.h"
#include "tutorial/tutorial_director.h"

#include <gtest/gtest.h>

namespace quellix::test {
namespace {

using base::Layer;
using game_view::SpriteCommand;
using game_view::TextColour;
using persistence::EnergyBarMode;
using render::ScreenAnchor;
using render::SheetId;

// A 1280 x 960 screen (W = 1280, H = 960), every sheet of 16 x 16 frames, the own ship 1 at the middle of the map
// at tick 0 with full energy of an arena maximum of 1000.
struct ClassicHudRig {
    // The scripted world the HUD reads; the constructor sets tick 0 and the own ship.
    WorldBuilder world;
    persistence::GameSettings settings;
    // Grid sprites give every sheet 16 × 16 frames. Tests swap single sheets through overrides or
    // effective.
    render::GameSprites sprites = grid_sprites();
    game_view::GameViewState state;
    RecordingViewSink sink;

    // The ship sits at pixel (8192, 8192). Arena maximum energy 1000 is the scale the bar measures
    // the ship's maximum against. Exhaust is off, so exhaust sprites appear only where a test
    // turns them on.
    ClassicHudRig()
    {
        world.tick(0);
        world.add_player(1, "Pilot", 1, 0, 512 * 16, 512 * 16);
        world.flying(1);
        world.settings().ships[0].maximum_energy = 1000;
        settings.render_exhaust = false;
    }
    // The own ship controller's stats are what the HUD draws from; tests write energy, items and
    // timers here before draw().
    simulation::ShipStats& stats() { return session::own_ship_controller(world.world())->stats; }
    // Clears the recorded commands, the anchors and the tutorial feedback slots first. A second
    // draw in one test then shows only what that draw wrote, including slots it left out.
    void draw()
    {
        sink.clear();
        sink.anchors = {};
        state.feedback = {};
        hud::draw_classic_hud(world.get(), settings, sprites, state, sink);
    }
    // Frame index and x of each command on one sheet, in the order they were recorded.
    std::vector<std::pair<uint32_t, float>> frames_at(SheetId sheet) const
    {
        std::vector<std::pair<uint32_t, float>> found;
        for (auto const& command : sink.of_sheet(sheet))
            found.emplace_back(command.frame_index, command.x);
        return found;
    }
};

// One gradient command, cut down to what the bar tests compare: frame, place, frame size in pixels
// and depth within its layer.
struct Strip {
    uint32_t frame;
    float x;
    float y;
    uint32_t width;
    uint32_t height;
    float sublevel;
    bool operator==(Strip const&) const = default;
};

std::vector<Strip> gradient_strips(RecordingViewSink const& sink)
{
    std::vector<Strip> found;
    for (auto const& c : sink.of_sheet(SheetId::Gradient))
        found.push_back({ c.frame_index, c.x, c.y, c.frame.width, c.frame.height, c.within_layer });
    return found;
}

TEST(ClassicHud, TheEnergyNumberStandsFlushRight)
{
    struct Case {
        uint32_t energy;
        std::vector<std::pair<uint32_t, float>> digits;
    };
    // Energy is held in thousandths: 999'999 shows 999, 400 shows 0 and 1'205'000 shows 1205.
    // Units come first at x 1264, and each further digit stands 16 pixels to the left, so the
    // number ends flush right.
    Case const cases[] = {
        { 999'999, { { 9, 1264.0f }, { 9, 1248.0f }, { 9, 1232.0f } } },
        { 400, { { 0, 1264.0f } } },
        { 1'205'000, { { 5, 1264.0f }, { 0, 1248.0f }, { 2, 1232.0f }, { 1, 1216.0f } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.energy);
        ClassicHudRig rig;
        rig.stats().energy = c.energy;
        rig.draw();
        EXPECT_EQ(rig.frames_at(SheetId::EnergyFont), c.digits);
        for (auto const& digit : rig.sink.of_sheet(SheetId::EnergyFont)) {
            // Digits sit on the top edge, in interface space.
            EXPECT_EQ(digit.y, 0.0f);
            EXPECT_EQ(digit.layer, Layer::Hud);
            EXPECT_EQ(digit.space, game_view::Space::Interface);
        }
    }
}

TEST(ClassicHud, TheEnergyBarInItsThreeModes)
{
    // L = 1280 / 3 + 24 = 450, x0 = 415; the fill's colour row by the share of the maximum.
    struct Case {
        char const* name;
        EnergyBarMode mode;
        uint32_t energy;
        uint32_t maximum;
        uint16_t arena_maximum;
        std::array<int32_t, 2> anchor;
        render::RectF slot;
        std::vector<Strip> strips;
    };
    // Subtle: the slot runs from 414 over 452 = 450 + 2 pixels and is 5 high, with border frame 14
    // at 414 and at 865 = 415 + 450. Frame 0 marks the ship's maximum on the arena's scale: at 865
    // when the two match, and at 415 + 450 × 1'000'000 / 2'000'000 = 640 for an arena maximum of
    // 2000. The fill is 450 × energy / arena maximum wide, 112 both for 500'000 of 2'000'000 and
    // for 250'000 of 1'000'000. Zero energy draws no fill.
    Case const cases[] = {
        { "off", EnergyBarMode::Off, 1'000'000, 1'000'000, 1000, { 640, 0 }, { 415, 0, 450, 0 }, {} },
        { "subtle full", EnergyBarMode::Subtle, 1'000'000, 1'000'000, 1000, { 640, 5 }, { 414, 0, 452, 5 },
            { { 14, 414, 0, 1, 5, 0 }, { 0, 865, 0, 1, 5, 0 }, { 14, 865, 0, 1, 5, 0 }, { 0, 415, 1, 450, 3, 0 } } },
        { "subtle empty", EnergyBarMode::Subtle, 0, 1'000'000, 1000, { 640, 5 }, { 414, 0, 452, 5 },
            { { 14, 414, 0, 1, 5, 0 }, { 0, 865, 0, 1, 5, 0 }, { 14, 865, 0, 1, 5, 0 } } },
        { "subtle exactly half", EnergyBarMode::Subtle, 500'000, 1'000'000, 2000, { 640, 5 }, { 414, 0, 452, 5 },
            { { 14, 414, 0, 1, 5, 0 }, { 0, 640, 0, 1, 5, 0 }, { 14, 865, 0, 1, 5, 0 }, { 0, 415, 1, 112, 3, 0 } } },
        { "subtle exactly a quarter", EnergyBarMode::Subtle, 250'000, 1'000'000, 1000, { 640, 5 }, { 414, 0, 452, 5 },
            { { 14, 414, 0, 1, 5, 0 }, { 0, 865, 0, 1, 5, 0 }, { 14, 865, 0, 1, 5, 0 }, { 14, 415, 1, 112, 3, 0 } } },
        { "subtle below a quarter, arena maximum 0 as 1", EnergyBarMode::Subtle, 100'000, 1'000'000, 0, { 640, 5 },
            { 414, 0, 452, 5 },
            { { 14, 414, 0, 1, 5, 0 }, { 0, 450'415, 0, 1, 5, 0 }, { 14, 865, 0, 1, 5, 0 },
                { 28, 415, 1, 45'000, 3, 0 } } },
        // B = 0.35 x 1280 = 448: the backing at 640 - 224, the maximum strip above it, the fill a texel strip.
        { "full", EnergyBarMode::Full, 1'000'000, 1'000'000, 1000, { 640, 16 }, { 416, 0, 448, 16 },
            { { 5, 416, 9, 448, 2, 0 }, { 0, 416, 9, 448, 2, 0.1f }, { 0, 416, 13, 448, 6, 0 } } },
        { "full half of a larger arena maximum", EnergyBarMode::Full, 500'000, 1'000'000, 2000, { 640, 16 },
            { 416, 0, 448, 16 }, { { 5, 416, 9, 448, 2, 0 }, { 0, 528, 9, 224, 2, 0.1f }, { 0, 584, 13, 112, 6, 0 } } },
    };
    // An arena maximum of 0 counts as 1, that is 1000 thousandths. So 100'000 gives a fill of 450
    // × 100 = 45'000, and the marker stands at 415 + 450 × 1000 = 450'415; neither is clamped to
    // the bar. The fill uses frame 0 at full and at half of the ship's maximum, 14 at a quarter
    // and 28 below.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicHudRig rig;
        rig.settings.energy_bar = c.mode;
        rig.stats().energy = c.energy;
        rig.stats().maximum_energy = c.maximum;
        rig.world.settings().ships[0].maximum_energy = c.arena_maximum;
        rig.draw();
        // The anchor holds the bar's centre x and its height: 0 when off, 5 subtle and 16 full.
        EXPECT_EQ(rig.sink.anchors[ScreenAnchor::EnergyBar], c.anchor);
        // The energy slot is recorded in every mode, Off included, where it is the bar's span with
        // height 0.
        ASSERT_TRUE(rig.state.feedback[tutorial::HudSlot::Energy]);
        auto const& slot = *rig.state.feedback[tutorial::HudSlot::Energy];
        EXPECT_EQ(slot.x, c.slot.x);
        EXPECT_EQ(slot.y, c.slot.y);
        EXPECT_EQ(slot.width, c.slot.width);
        EXPECT_EQ(slot.height, c.slot.height);
        // Full: 448 wide, centred on 640. The backing, frame 5, spans all of it at y 9. The
        // maximum strip, at depth 0.1, is 448 × 1'000'000 / 2'000'000 = 224 wide at 640 − 112 =
        // 528. The fill at y 13 is 448 × 500'000 / 2'000'000 = 112 wide at 640 − 56 = 584.
        EXPECT_EQ(gradient_strips(rig.sink), c.strips);
        auto const bars = rig.sink.of_sheet(SheetId::HealthBar);
        // Only Full draws the picture: at 640 − 8 = 632 for a 16-wide grid frame, and at depth
        // 0.9, above the strips.
        ASSERT_EQ(bars.size(), c.mode == EnergyBarMode::Full ? 1u : 0u);
        if (!bars.empty()) {
            EXPECT_EQ(bars[0].x, 632.0f);
            EXPECT_EQ(bars[0].within_layer, 0.9f);
        }
    }
}

TEST(ClassicHud, TheEnergyBarStaysWithinTheAreaTheStatboxKeepsClearOf)
{
    // The game view works out the bar's area before the HUD draws it, for the statbox drawn first: every strip and
    // the picture lie in it, at a full charge and a low one.
    struct Case {
        char const* name;
        EnergyBarMode mode;
        uint32_t energy;
    };
    Case const cases[] = {
        { "full, charged", EnergyBarMode::Full, 1'000'000 },
        { "full, low", EnergyBarMode::Full, 200'000 },
        { "subtle, charged", EnergyBarMode::Subtle, 1'000'000 },
        { "subtle, low", EnergyBarMode::Subtle, 200'000 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicHudRig rig;
        rig.settings.energy_bar = c.mode;
        rig.stats().energy = c.energy;
        rig.stats().maximum_energy = 1'000'000;
        rig.draw();
        // The width the HUD lays out against, taken from the sink's screen.
        auto const width = game_view::ui_size(rig.sink.screen()).first;
        // The health-bar picture's frame is passed in, since its size enters the area. Off with no
        // frame yields no area.
        auto const area = game_view::energy_bar_area(width, c.mode, rig.sprites.sheet(SheetId::HealthBar).frame(0));
        ASSERT_TRUE(area);
        auto drawn = rig.sink.of_sheet(SheetId::Gradient);
        auto const pictures = rig.sink.of_sheet(SheetId::HealthBar);
        // Strips and picture are checked together against the same area.
        drawn.insert(drawn.end(), pictures.begin(), pictures.end());
        ASSERT_FALSE(drawn.empty());
        for (auto const& sprite : drawn) {
            SCOPED_TRACE(sprite.x);
            EXPECT_GE(sprite.x, area->x);
            EXPECT_LE(sprite.x + static_cast<float>(sprite.frame.width), area->x + area->width);
            EXPECT_GE(sprite.y, area->y);
            EXPECT_LE(sprite.y + static_cast<float>(sprite.frame.height), area->y + area->height);
        }
    }
    EXPECT_FALSE(game_view::energy_bar_area(1280, EnergyBarMode::Off, nullptr));
    // At 800 wide the Full bar's strips begin at x 260 and its 116 x 28 picture stands over their middle.
    render::SpriteFrame picture;
    picture.width = 116;
    picture.height = 28;
    // Full at 800: 0.35 × 800 = 280 wide, starting at 400 − 140 = 260, with the picture's 28
    // pixels as the height.
    auto const area = game_view::energy_bar_area(800, EnergyBarMode::Full, &picture);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->x, 260.0f);
    EXPECT_EQ(area->width, 280.0f);
    EXPECT_EQ(area->height, 28.0f);
}

TEST(ClassicHud, AStripShowsOneTexelOfItsFrame)
{
    ClassicHudRig rig;
    rig.settings.energy_bar = EnergyBarMode::Subtle;
    rig.draw();
    auto const strips = rig.sink.of_sheet(SheetId::Gradient);
    ASSERT_FALSE(strips.empty());
    // Frame 14 is the left border, the first strip drawn in subtle mode.
    auto const& frame14 = *rig.sprites.sheet(SheetId::Gradient).frame(14);
    // du and dv of 0 stretch one texel over the whole strip. The start moves half a texel in, by
    // the divisors 14 × 16 and 8 × 16, so the sample falls at the texel's centre.
    EXPECT_EQ(strips[0].frame.du, 0.0f);
    EXPECT_EQ(strips[0].frame.dv, 0.0f);
    EXPECT_FLOAT_EQ(strips[0].frame.u0, frame14.u0 + 0.5f / (14 * 16));
    EXPECT_FLOAT_EQ(strips[0].frame.v0, frame14.v0 + 0.5f / (8 * 16));

    // A gradient texture that is not registered draws no strip but keeps the anchor and the slot.
    rig.sprites.effective[render::sheet_index(SheetId::Gradient)].texture_id = render::NO_TEXTURE;
    rig.draw();
    EXPECT_TRUE(rig.sink.of_sheet(SheetId::Gradient).empty());
    // The energy slot is still recorded although no strip was drawn.
    EXPECT_TRUE(rig.state.feedback[tutorial::HudSlot::Energy]);
}

TEST(ClassicHud, TheRightColumnPicksFramesByLevelAndItem)
{
    // R = 1280 - 16 = 1264, Q = 480 - 52 = 428; a tucked icon at R + 16 - 4.
    struct Case {
        char const* name;
        uint8_t guns;
        uint8_t bombs;
        uint8_t shrapnel;
        uint8_t owned;
        uint8_t status;
        uint8_t multifire_on;
        std::array<std::pair<uint32_t, float>, 6> rows;
    };
    // Multifire, bouncing bullets and proximity owned at once.
    uint8_t const mbp = simulation::OWNED_MULTIFIRE | simulation::OWNED_BOUNCING_BULLETS | simulation::OWNED_PROXIMITY;
    // Rows run down from y 428 in 16-pixel steps; an active icon stands at 1264, and the others
    // are tucked to 1276. With nothing owned every row is tucked. Multifire on or off, with
    // bouncing bullets and proximity, changes the first two frames. The antiwarp, stealth and
    // xradar case brings rows 3, 5 and 6 out.
    Case const cases[] = {
        { "nothing", 0, 0, 0, 0, 0, 0,
            { { { 0, 1276 }, { 18, 1276 }, { 33, 1276 }, { 35, 1276 }, { 37, 1276 }, { 39, 1276 } } } },
        { "multifire on", 2, 1, 0, mbp, 0, 1,
            { { { 13, 1264 }, { 21, 1264 }, { 33, 1276 }, { 35, 1276 }, { 37, 1276 }, { 39, 1276 } } } },
        { "multifire off, shrapnel", 2, 1, 3, mbp, 0, 0,
            { { { 16, 1264 }, { 27, 1264 }, { 33, 1276 }, { 35, 1276 }, { 37, 1276 }, { 39, 1276 } } } },
        { "antiwarp available, stealth and xradar on", 1, 2, 0, simulation::OWNED_ANTIWARP | simulation::OWNED_XRADAR,
            player::STATUS_STEALTH | player::STATUS_XRADAR, 0,
            { { { 0, 1264 }, { 19, 1264 }, { 32, 1264 }, { 35, 1276 }, { 36, 1264 }, { 39, 1264 } } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicHudRig rig;
        auto& stats = rig.stats();
        stats.guns = c.guns;
        stats.bombs = c.bombs;
        stats.shrapnel = c.shrapnel;
        stats.owned = c.owned;
        stats.status = c.status;
        stats.multifire_on = c.multifire_on;
        rig.draw();
        std::vector<std::pair<uint32_t, float>> right;
        for (auto const& command : rig.sink.of_sheet(SheetId::Icons)) {
            // The left column lies at x 0 or less, so x ≥ 1264 picks out the right column.
            if (command.x >= 1264.0f) {
                right.emplace_back(command.frame_index, command.x);
                // Each right-column icon is expected one 16-pixel row below the one before.
                EXPECT_EQ(command.y, 428.0f + 16.0f * static_cast<float>(right.size() - 1));
            }
        }
        EXPECT_EQ(right, std::vector(c.rows.begin(), c.rows.end()));
    }
}

TEST(ClassicHud, TheLeftColumnShowsCountsAndRecordsItsPlaces)
{
    ClassicHudRig rig;
    auto& stats = rig.stats();
    stats.bursts = 0;
    stats.repels = 12;
    stats.decoys = 1;
    stats.thors = 2;
    // A zero count tucks its icon to x −12, while repels 12, decoys 1 and thors 2 stand at 0.
    // Seven rows run from 428 to 524.
    rig.draw();
    std::vector<std::tuple<uint32_t, float, float>> left;
    for (auto const& command : rig.sink.of_sheet(SheetId::Icons))
        if (command.x < 1264.0f)
            left.emplace_back(command.frame_index, command.x, command.y);
    std::vector<std::tuple<uint32_t, float, float>> const icons { { 30, -12, 428 }, { 31, 0, 444 }, { 40, 0, 460 },
        { 41, 0, 476 }, { 42, -12, 492 }, { 43, -12, 508 }, { 46, -12, 524 } };
    EXPECT_EQ(left, icons);
    // Repel 12 shows the figure of 10, Thor 2 the figure of 2, both 3 units inside the icon and 6 down.
    std::vector<std::tuple<uint32_t, float, float>> figures;
    for (auto const& command : rig.sink.of_sheet(SheetId::IconFont))
        figures.emplace_back(command.frame_index, command.x, command.y);
    std::vector<std::tuple<uint32_t, float, float>> const counts { { 10, 13, 450 }, { 2, 13, 482 } };
    EXPECT_EQ(figures, counts);

    // Left bottom 540 = 428 + 7 × 16 closes seven rows; right bottom 524 = 428 + 6 × 16 closes
    // six.
    std::array<int32_t, 2> const left_top { 16, 428 };
    std::array<int32_t, 2> const left_bottom { 16, 540 };
    std::array<int32_t, 2> const right_top { 1264, 428 };
    std::array<int32_t, 2> const right_bottom { 1264, 524 };
    EXPECT_EQ(rig.sink.anchors[ScreenAnchor::LeftItemsTop], left_top);
    EXPECT_EQ(rig.sink.anchors[ScreenAnchor::LeftItemsBottom], left_bottom);
    EXPECT_EQ(rig.sink.anchors[ScreenAnchor::RightItemsTop], right_top);
    EXPECT_EQ(rig.sink.anchors[ScreenAnchor::RightItemsBottom], right_bottom);
    struct Slot {
        tutorial::HudSlot index;
        float y;
        float height;
    };
    // Each slot is at x 0 and 16 wide even when its icon is tucked to −12, as for bursts. The
    // Items slot covers all seven rows: 7 × 16 = 112.
    for (auto const& slot : { Slot { tutorial::HudSlot::Items, 428, 112 }, Slot { tutorial::HudSlot::Burst, 428, 16 },
             Slot { tutorial::HudSlot::Repel, 444, 16 }, Slot { tutorial::HudSlot::Thor, 476, 16 },
             Slot { tutorial::HudSlot::Rocket, 508, 16 } }) {
        SCOPED_TRACE(static_cast<int>(slot.index));
        ASSERT_TRUE(rig.state.feedback[slot.index]);
        EXPECT_EQ(rig.state.feedback[slot.index]->x, 0.0f);
        EXPECT_EQ(rig.state.feedback[slot.index]->y, slot.y);
        EXPECT_EQ(rig.state.feedback[slot.index]->width, 16.0f);
        EXPECT_EQ(rig.state.feedback[slot.index]->height, slot.height);
    }
}

TEST(ClassicHud, TheReadOutsEndBesideTheirIcons)
{
    ClassicHudRig rig;
    auto& stats = rig.stats();
    // Shields timer 1000 against an arena shields time of 2000 reads 50%.
    rig.world.settings().ships[0].shields_time = 2000;
    stats.shields_timer = 1000;
    // Super timer 1234 reads 12.3.
    stats.super_timer = 1234;
    stats.portal_placed = 1;
    stats.portal_timer = 0;
    // Cutting the thousandths, 100'500 becomes pixel 100 and 200'900 pixel 200, so the world
    // sprite, 8 back on each axis, is at (92, 192).
    stats.portal_x = 100'500;
    stats.portal_y = 200'900;
    rig.draw();
    // x = 1280 - glyphs x 8 - 18, y = icon top + 16 - 12.
    struct Expected {
        char const* text;
        int32_t x;
        int32_t y;
    };
    // 50% has three glyphs: 1280 − 24 − 18 = 1238, beside the icon at 64. 12.3 has four: 1230,
    // beside the Super icon at 80. 0.0 stands at 1238, beside the portal icon at 112.
    for (auto const& e :
        { Expected { "50%", 1238, 68 }, Expected { "12.3", 1230, 84 }, Expected { "0.0", 1238, 116 } }) {
        SCOPED_TRACE(e.text);
        auto const text = rig.sink.find_text(e.text);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->x, e.x);
        EXPECT_EQ(text->y, e.y);
        EXPECT_EQ(text->colour, TextColour::Yellow);
        EXPECT_EQ(text->layer, Layer::Hud);
    }
    EXPECT_EQ(rig.sink.of_sheet(SheetId::Shield).at(0).x, 1264.0f);
    EXPECT_EQ(rig.sink.of_sheet(SheetId::Super).at(0).y, 80.0f);
    // The portal point in the world, centred on its pixel, and its icon in the interface.
    auto const portal = rig.sink.of_sheet(SheetId::WarpPoint);
    ASSERT_EQ(portal.size(), 2u);
    EXPECT_EQ(portal[0].space, game_view::Space::World);
    EXPECT_EQ(portal[0].x, 92.0f);
    EXPECT_EQ(portal[0].y, 192.0f);
    EXPECT_EQ(portal[0].layer, Layer::UnderTiles);
    EXPECT_EQ(portal[1].space, game_view::Space::Interface);
    EXPECT_EQ(portal[1].y, 112.0f);
    // No crown mark, no crown read-out.
    EXPECT_TRUE(rig.sink.of_sheet(SheetId::CrownIndicator).empty());
    EXPECT_EQ(hud::tenths_text(0), "0.0");
    // The read-outs match value / 100 cut, not rounded, to one decimal: 1234 gave 12.3, and the
    // largest uint32_t gives 42949672.9 with nothing lost to overflow.
    EXPECT_EQ(hud::tenths_text(4'294'967'295u), "42949672.9");
}

TEST(ClassicHud, TheMaskHidesTheEnergyAndTheItemsOnly)
{
    ClassicHudRig rig;
    // Every HUD element except energy and items stays enabled; the cast narrows the result to
    // uint8_t.
    rig.state.hud_mask
        = static_cast<uint8_t>(tutorial::HUD_ALL & ~(tutorial::HudElement::Energy | tutorial::HudElement::Items));
    // A running super timer and a recoil countdown of 18 give two elements outside the mask, to
    // show they still draw.
    rig.stats().super_timer = 500;
    rig.stats().recoil_timer = 18;
    rig.draw();
    EXPECT_TRUE(rig.sink.of_sheet(SheetId::EnergyFont).empty());
    EXPECT_TRUE(rig.sink.of_sheet(SheetId::Gradient).empty());
    EXPECT_TRUE(rig.sink.of_sheet(SheetId::HealthBar).empty());
    EXPECT_TRUE(rig.sink.of_sheet(SheetId::Icons).empty());
    EXPECT_FALSE(rig.state.feedback[tutorial::HudSlot::Energy]);
    EXPECT_FALSE(rig.state.feedback[tutorial::HudSlot::Items]);
    std::array<int32_t, 2> const none { 0, 0 };
    // With the energy hidden, the bar's anchor keeps the zero left by the clear in draw().
    EXPECT_EQ(rig.sink.anchors[ScreenAnchor::EnergyBar], none);
    EXPECT_EQ(rig.sink.of_sheet(SheetId::Super).size(), 1u);
    EXPECT_EQ(rig.sink.of_sheet(SheetId::BombFlash).size(), 1u);
}

TEST(ClassicHud, TheTurretAndTheBombFlashSitOnTheirShips)
{
    ClassicHudRig rig;
    // Host ship 2 is at pixel (1000, 2000), and ship 1 is attached to it.
    auto& host = rig.world.add_player(2, "Host", 2, 0, 1000, 2000);
    rig.world.player(1).attached_to = host.id;
    rig.world.player(1).rotation = 0;
    // Fine rotation 12'999 is expected to give turret frame 12.
    rig.stats().fine_rotation = 12'999;
    rig.stats().recoil_timer = 4;
    rig.draw();
    auto const turret = rig.sink.of_sheet(SheetId::Turret);
    ASSERT_EQ(turret.size(), 1u);
    EXPECT_EQ(turret[0].frame_index, 12u);
    // The turret is drawn on the host, 8 pixels up and left of its pixel, while the bomb flash
    // stays on ship 1 at (8192, 8192).
    EXPECT_EQ(turret[0].x, 992.0f);
    EXPECT_EQ(turret[0].y, 1992.0f);
    EXPECT_EQ(turret[0].layer, Layer::Marks);
    // Rotation 0 points up: the flash 14 + 3 pixels above the ship's centre, frame (18 - 4) / 3.
    auto const flash = rig.sink.of_sheet(SheetId::BombFlash);
    ASSERT_EQ(flash.size(), 1u);
    EXPECT_EQ(flash[0].frame_index, 4u);
    EXPECT_EQ(flash[0].x, 512.0f * 16 - 8);
    EXPECT_EQ(flash[0].y, 512.0f * 16 - 17 - 8);
    EXPECT_EQ(flash[0].layer, Layer::Balls);

    // A countdown past the flash's length, or a host without a position, draws neither.
    rig.stats().recoil_timer = 19;
    rig.world.player(2).position_valid = 0;
    rig.draw();
    EXPECT_TRUE(rig.sink.of_sheet(SheetId::Turret).empty());
    EXPECT_TRUE(rig.sink.of_sheet(SheetId::BombFlash).empty());
}

TEST(ClassicHud, CustomSheetsShortOfFramesNeverReadPastTheirTables)
{
    ClassicHudRig rig;
    for (auto const id : { SheetId::Icons, SheetId::EnergyFont, SheetId::Gradient, SheetId::IconFont,
             SheetId::BombFlash, SheetId::Turret, SheetId::Shield, SheetId::Super, SheetId::WarpPoint })
        rig.sprites.overrides[render::sheet_index(id)] = frames_sheet(3);
    auto& stats = rig.stats();
    stats.energy = 987'000;
    stats.guns = 3;
    stats.repels = 9;
    stats.super_timer = 100;
    stats.portal_placed = 1;
    // Both bar modes are tried, since they draw different gradient frames.
    for (auto const mode : { EnergyBarMode::Full, EnergyBarMode::Subtle }) {
        rig.settings.energy_bar = mode;
        rig.draw();
        for (auto const& command : rig.sink.sprites)
            EXPECT_LT(command.frame_index, 3u) << static_cast<int>(command.sheet);
    }
    // Digits 9, 8 and 7 are missing: none is drawn; 21 has both of its digits.
    EXPECT_EQ(rig.frames_at(SheetId::EnergyFont), (std::vector<std::pair<uint32_t, float>> {}));
    // 987'000 read 987, every digit past the table, and the number was dropped whole. 21'000 reads
    // 21, and both digits draw, units first at 1264.
    rig.stats().energy = 21'000;
    rig.draw();
    EXPECT_EQ(
        rig.frames_at(SheetId::EnergyFont), (std::vector<std::pair<uint32_t, float>> { { 1, 1264 }, { 2, 1248 } }));
    // With no icon sheet at all the whole item step is left out, anchors and slots too.
    rig.sprites.overrides[render::sheet_index(SheetId::Icons)] = {};
    rig.sprites.effective[render::sheet_index(SheetId::Icons)] = {};
    rig.draw();
    EXPECT_TRUE(rig.sink.of_sheet(SheetId::Icons).empty());
    EXPECT_FALSE(rig.state.feedback[tutorial::HudSlot::Items]);
}

TEST(ClassicHud, TheExhaustFollowsItsSetting)
{
    ClassicHudRig rig;
    simulation::ExhaustPoint point;
    point.life = 38;
    point.x = 100'000;
    point.y = 100'000;
    point.direction_y = 1.0f;
    rig.stats().exhaust_points.push_back(point);
    rig.draw();
    // Exhaust is still off from the rig's constructor.
    EXPECT_TRUE(rig.sink.of_sheet(SheetId::Exhaust).empty());
    rig.settings.render_exhaust = true;
    rig.draw();
    auto const puffs = rig.sink.of_sheet(SheetId::Exhaust);
    // One point yields two puffs, on the Items layer at depth 0.9, in world space.
    ASSERT_EQ(puffs.size(), 2u);
    EXPECT_EQ(puffs[0].layer, Layer::Items);
    EXPECT_FLOAT_EQ(puffs[0].within_layer, 0.9f);
    EXPECT_EQ(puffs[0].space, game_view::Space::World);
}

TEST(ClassicHud, TheWorldEmitCentresThePuffInsideTheItemLayer)
{
    RecordingViewSink sink;
    render::SpriteFrame const frame { 0, 0, 1, 1, 16, 16, 0 };
    // 100'999 thousandths truncates to pixel 100 and 50'000 to 50; the 16-wide frame moves the
    // sprite 8 back, to (92, 42). Life 38 gives depth 4.9.
    hud::emit_world_sprite(sink, frame, 100999, 50000, 38);
    // A negative x and life 0 try the other ends: depth 4.0.
    hud::emit_world_sprite(sink, frame, -100999, 50000, 0);
    ASSERT_EQ(sink.sprites.size(), 2u);
    // Layer value plus the depth within it gives one number to compare.
    auto const depth = [](SpriteCommand const& puff) { return static_cast<float>(puff.layer) + puff.within_layer; };
    EXPECT_EQ(sink.sprites[0].x, 92.0f) << "100 pixels (truncated) less half the frame";
    EXPECT_EQ(sink.sprites[0].y, 42.0f);
    EXPECT_NEAR(depth(sink.sprites[0]), 4.9f, 1e-4f);
    EXPECT_EQ(sink.sprites[1].x, -108.0f) << "truncated toward zero";
    EXPECT_NEAR(depth(sink.sprites[1]), 4.0f, 1e-4f);
    EXPECT_EQ(sink.sprites[0].space, game_view::Space::World);
}

}
}
