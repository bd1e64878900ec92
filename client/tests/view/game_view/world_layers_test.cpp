// Weapon, ball, map-object and door layers: frames by kind, proximity outlines, weapon age, decoys with their
// owners' radar values and tags, balls flashing and hidden, doors that are open, goals by team, bricks in view.
#include "game_view/world_layers.h"
#include "map/map.h"
#include "support/recording_view_sink.h"
#include "support/view_rig.h"
#include "support/world_builder.h"

#include <gtest/gtest.h>

namespace quellix::test {
namespace {

using namespace quellix::game_view;
using render::SheetId;
using simulation::Weapon;

// The own ship 1 flies at pixel (8000, 8000) and views; the camera stands at tile (500, 500).
struct WorldLayerRig : ViewRig {
    // Tile (500, 500) at 16 pixels a tile is pixel (8000, 8000), so the camera centres on the own
    // ship. The fourth argument to add_player is the frequency, 0 here, as the rival's frequency
    // in the decoy cases shows.
    WorldLayerRig()
    {
        world.add_player(1, "Pilot", 1, 0, 8000, 8000);
        world.flying(1);
        state.camera = { 500.0f, 500.0f };
    }

    // Each test calls this after setting up its world and settings. It makes ship 1 both the view
    // target and the viewer, on frequency 0, and the marker colours, tags and brick frames below
    // are judged from that viewer.
    ViewContext context()
    {
        auto c = ViewRig::context();
        c.view_target = 1;
        c.view_player = 1;
        c.viewer_frequency = 0;
        // Recomputed from the screen and state.camera. On the 1280 × 960 screen centred on pixel
        // (8000, 8000) the right edge lies at x 8640, which is what puts a brick at tile 900 out
        // of view.
        c.visible = visible_world_rect(c.screen, state.camera);
        return c;
    }
};

// Builds a weapon of the given type, owned by ship 1 and 10 pixels right of the ship. Positions
// are in thousandths of a pixel, as a ball at 8000 * 1000 drawn near pixel 8000 shows. At the
// default tick 1000 the spawn tick is 980, an age of 20.
Weapon weapon_of(uint8_t type, uint32_t tick = 1000)
{
    Weapon weapon;
    weapon.description.type = type;
    weapon.x = 8010 * 1000;
    weapon.y = 8000 * 1000;
    // The previous position lies half a pixel (500 thousandths) to the left, at the same y.
    weapon.previous_x = weapon.x - 500;
    weapon.previous_y = weapon.y;
    weapon.spawn_tick = tick - 20;
    weapon.tick = tick;
    weapon.owner = 1;
    return weapon;
}

TEST(WorldLayers, WeaponFramesByKind)
{
    struct Case {
        char const* name;
        Weapon weapon;
        uint32_t tick;
        SheetId sheet;
        uint32_t frame;
        Layer layer;
    };
    // Every case starts from weapon_of(type) at its default tick, so the weapon's own tick stays
    // 1000 and its spawn tick 980. Only the description changes, and the case's tick 1015 is
    // handed to weapon_sprite separately.
    auto with = [](uint8_t type, auto&& change) {
        Weapon weapon = weapon_of(type);
        change(weapon.description);
        return weapon;
    };
    using simulation::WeaponDescription;
    // Tick 1015: a4 = 3, a10 = 1, a6 = 9.
    Case const cases[] {
        { "bullet level 2", with(1, [](WeaponDescription& d) { d.bullet_bits_or_deadline = 2 << 8; }), 1015,
            SheetId::Bullets, 11, Layer::Weapons },
        { "bouncing bullet", with(2, [](WeaponDescription& d) { d.bullet_bits_or_deadline = 1 << 8; }), 1015,
            SheetId::Bullets, 27, Layer::Weapons },
        { "bullet level from the zone past the rows",
            with(1, [](WeaponDescription& d) { d.bullet_bits_or_deadline = 9 << 8; }), 1015, SheetId::Bullets, 15,
            Layer::Weapons },
        { "bomb level 1", with(3, [](WeaponDescription& d) { d.bomb_level = 1; }), 1015, SheetId::Bombs, 11,
            Layer::Weapons },
        { "bouncing bomb", with(3, [](WeaponDescription& d) { d.bounces_left = 2; }), 1015, SheetId::Bombs, 81,
            Layer::Weapons },
        { "emp bomb",
            with(4,
                [](WeaponDescription& d) {
                    // Type 4 with the EMP flag at level 2 stays on the Bombs sheet, like the plain
                    // type-3 bombs.
                    d.emp_flag = 1;
                    d.bomb_level = 2;
                }),
            1015, SheetId::Bombs, 61, Layer::Weapons },
        { "mine level 3",
            with(3,
                [](WeaponDescription& d) {
                    // The mine flag moves the same type 3 from the Bombs sheet to the Mines sheet.
                    d.mine_flag = 1;
                    d.bomb_level = 3;
                }),
            1015, SheetId::Mines, 31, Layer::Weapons },
        { "emp mine",
            with(4,
                [](WeaponDescription& d) {
                    // Type 4 with both the mine and the EMP flag also lands on Mines, at frame 41
                    // against 31 for the level-3 mine.
                    d.mine_flag = 1;
                    d.emp_flag = 1;
                }),
            1015, SheetId::Mines, 41, Layer::Weapons },
        { "thor", with(8, [](WeaponDescription&) {}), 1015, SheetId::Bombs, 121, Layer::Weapons },
        { "burst before its bounce", with(7, [](WeaponDescription&) {}), 1015, SheetId::Bullets, 19, Layer::Weapons },
        { "burst after its bounce", with(7, [](WeaponDescription& d) { d.type_byte_1 = 1; }), 1015, SheetId::Bullets,
            39, Layer::Weapons },
        { "shrapnel",
            with(10,
                [](WeaponDescription& d) {
                    // Both type bytes are set for shrapnel, and frame 59 on the Shrapnel sheet is
                    // expected for this pair.
                    d.type_byte_1 = 1;
                    d.type_byte_2 = 5;
                }),
            1015, SheetId::Shrapnel, 59, Layer::Weapons },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // No owner is passed. None of these kinds needs one to get a sprite, unlike the decoy
        // further down.
        auto const sprite = weapon_sprite(c.weapon, c.tick, nullptr);
        // ASSERT ends the case before the optional is dereferenced in the checks that follow.
        ASSERT_TRUE(sprite);
        EXPECT_EQ(sprite->sheet, c.sheet);
        EXPECT_EQ(sprite->frame, c.frame);
        EXPECT_EQ(sprite->layer, c.layer);
    }
}

TEST(WorldLayers, RepelStopsAtItsLastFrame)
{
    // Age is tick minus spawn tick. Spawn tick 1000 makes each pair's first number the age.
    Weapon repel = weapon_of(5);
    repel.spawn_tick = 1000;
    // The frame climbs with age to 9 at age 54 and is still 9 at age 60, so the animation holds
    // its last frame.
    for (auto [age, frame] : { std::pair { 0u, 0u }, { 6u, 1u }, { 53u, 8u }, { 54u, 9u }, { 60u, 9u } }) {
        repel.tick = 1000 + age;
        auto const sprite = weapon_sprite(repel, repel.tick, nullptr);
        ASSERT_TRUE(sprite);
        EXPECT_EQ(sprite->frame, frame) << age;
        // Repels go to their own layer at every age, not the Weapons layer of the kinds above.
        EXPECT_EQ(sprite->layer, Layer::Repels);
    }
}

TEST(WorldLayers, DecoyMirrorsItsOwner)
{
    // The owner is built directly with player::new_player as id 3, outside any world; only its
    // rotation is set.
    auto owner = player::new_player(3, "Owner", "", 2, 0, 0, 0, false);
    owner.rotation = 10;
    Weapon decoy = weapon_of(6);
    decoy.description.type_byte_1 = 5;
    // With an owner, the decoy draws from the Ships sheet: frame 40 for this owner with rotation
    // 10 and type byte 5.
    auto const sprite = weapon_sprite(decoy, 1000, &owner);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->sheet, SheetId::Ships);
    EXPECT_EQ(sprite->frame, 40u);
    // Without an owner there is nothing to mirror, and no sprite at all.
    EXPECT_FALSE(weapon_sprite(decoy, 1000, nullptr));
}

TEST(WorldLayers, DecoysPassForTheirOwnersOnTheRadarAndInTheirTags)
{
    using persistence::RenderNameMode;
    struct Case {
        char const* name;
        player::PlayerId owner;
        uint16_t frequency;
        uint16_t flags;
        bool crown;
        uint32_t bounty;
        RenderNameMode mode;
        bool anonymous;
        bool ping;
        std::optional<std::string> tag;
        uint8_t marker;
    };
    // Each row gives the decoy's owner and the rival's frequency, flags, crown and bounty. Then
    // come the name mode, anonymity and ping settings, the expected tag and the radar colour.
    // Frequency 0 makes the rival a mate of the viewer. Owner 1 makes it the viewer's own decoy,
    // which gets no tag and the same colour 36 as the anonymous mate's.
    Case const cases[] {
        { "a rival's", 2, 1, 0, false, 200, RenderNameMode::All, false, false, "Rival", 33 },
        { "a rival's under the radar bounty", 2, 1, 0, false, 50, RenderNameMode::All, false, false, "Rival", 34 },
        { "a crowned rival's", 2, 1, 0, true, 200, RenderNameMode::All, false, false, "Rival", 32 },
        { "a flag carrier's with ping", 2, 1, 2, true, 200, RenderNameMode::Others, false, true, "Rival(2)[100]", 31 },
        { "a mate's, anonymous", 2, 0, 0, false, 200, RenderNameMode::All, true, false, "Friendly", 36 },
        { "a rival's, anonymous", 2, 1, 0, false, 200, RenderNameMode::All, true, false, "Enemy", 33 },
        { "names off", 2, 1, 0, false, 200, RenderNameMode::Off, false, false, std::nullopt, 33 },
        { "the own one", 1, 0, 0, false, 200, RenderNameMode::All, false, false, std::nullopt, 36 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case keeps settings and the weapon list from leaking between rows.
        WorldLayerRig rig;
        // The rival itself sits at pixel (7000, 7000). Only the decoy's position at (8010, 8000)
        // sets where the tag goes.
        auto& rival = rig.world.add_player(2, "Rival", 2, c.frequency, 7000, 7000);
        rival.flags_carried = c.flags;
        rival.crown = c.crown;
        rival.bounty = c.bounty;
        // Two samples give the ping case a latency to put in the tag.
        rival.latency_samples[0] = 5;
        rival.latency_samples[1] = 5;
        rival.latency_sample_count = 2;
        rig.settings.render_name_mode = c.mode;
        rig.settings.anonymize_nametags = c.anonymous;
        rig.settings.render_player_ping = c.ping;
        Weapon decoy = weapon_of(6);
        decoy.owner = c.owner;
        // The decoy goes straight into the arena's weapon list and is the only weapon pushed, so
        // the single marker and the single Ships sprite are its own.
        rig.world.world().arena.weapons.weapons.push_back(decoy);
        // The recording sink's camera matches state.camera, so screen positions line up with world
        // positions centred on (8000, 8000).
        rig.sink.set_camera(500.0f, 500.0f);
        auto context = rig.context();
        draw_weapons(context);
        ASSERT_EQ(rig.sink.markers.size(), 1u);
        EXPECT_EQ(rig.sink.markers[0].colour, c.marker);
        EXPECT_EQ(rig.sink.of_sheet(SheetId::Ships).size(), 1u);
        // Names off, and the viewer's own decoy, produce no text.
        ASSERT_EQ(rig.sink.texts.size(), c.tag ? 1u : 0u);
        if (c.tag) {
            EXPECT_EQ(rig.sink.texts[0].text, *c.tag);
            // From the decoy's corner, (8010, 8000) + (18, 18), on a 1280 x 960 screen centred on (8000, 8000).
            EXPECT_EQ(rig.sink.texts[0].x, 640 + 28);
            EXPECT_EQ(rig.sink.texts[0].y, 480 + 18);
        }
    }
}

TEST(WorldLayers, ProximityRadii)
{
    struct Case {
        uint8_t type;
        uint8_t level;
        int16_t proximity;
        std::optional<int32_t> radius;
    };
    Case const cases[] {
        { 3, 0, 1, 4 },
        { 4, 0, 1, 4 },
        { 4, 2, 1, 40 },
        { 8, 0, 0, 40 },
        { 4, 0, 0, std::nullopt }, // below 1000 before the division
        { 1, 0, 5, std::nullopt },
    };
    // Only the type and bomb level vary; the proximity distance is passed in, and an empty
    // optional means no radius. Type 4 at level 2 with distance 1 gives 40, the radius the outline
    // test below draws.
    for (auto const& c : cases) {
        Weapon weapon = weapon_of(c.type);
        weapon.description.bomb_level = c.level;
        // uint8_t streams as a character, so type and level are widened to int for the failure
        // message.
        EXPECT_EQ(proximity_radius(weapon, c.proximity), c.radius) << int { c.type } << " " << int { c.level };
    }
}

TEST(WorldLayers, AWeaponNeverUpdatedVanishesAfterFiveTicks)
{
    // With weapon tick 1000, a world at 1005 still draws the bomb and a world at 1006 does not, so
    // a lag of five ticks is the last one shown.
    for (auto [now, drawn] : { std::pair { 1005u, true }, std::pair { 1006u, false } }) {
        WorldLayerRig rig;
        rig.world.tick(now);
        Weapon bomb = weapon_of(3);
        bomb.spawn_tick = 1000;
        bomb.tick = 1000;
        // Radar level 1 marks this level-0 bomb, so the marker vanishing is checked alongside the
        // sprite.
        rig.world.settings().ships[0].bomb_marker_level = 1;
        rig.world.world().arena.weapons.weapons.push_back(bomb);
        auto context = rig.context();
        draw_weapons(context);
        EXPECT_EQ(rig.sink.of_sheet(SheetId::Bombs).size(), drawn ? 1u : 0u) << now;
        EXPECT_EQ(rig.sink.markers.size(), drawn ? 1u : 0u) << now;
    }
}

TEST(WorldLayers, WeaponMarkersFollowTheViewersBombRadar)
{
    struct Case {
        uint8_t radar_level;
        uint8_t bomb_level;
        bool mine;
        bool marked;
        bool mine_radar { false };
    };
    // Radar 1 marks the level-0 bomb and radar 3 the level-2 bomb. Radar 3 leaves the level-1 bomb
    // unmarked, and radar 0 the level-3 bomb. A mine is marked only with mine_radar set, and then
    // the outcomes match the bomb rows.
    Case const cases[] {
        { 0, 3, false, false },
        { 1, 0, false, true },
        { 3, 1, false, false },
        { 3, 2, false, true },
        { 1, 0, true, false }, // the ship has no mine radar
        { 1, 0, true, true, true }, // it has: mines follow the bombs' rule
        { 3, 1, true, false, true },
        { 0, 3, true, false, true },
    };
    for (auto const& c : cases) {
        WorldLayerRig rig;
        rig.world.settings().ships[0].bomb_marker_level = c.radar_level;
        rig.world.settings().ships[0].mine_radar = c.mine_radar;
        Weapon bomb = weapon_of(3);
        bomb.description.bomb_level = c.bomb_level;
        bomb.description.mine_flag = c.mine ? 1 : 0;
        bomb.x = 100 * 1000; // far outside the view: marked all the same
        rig.world.world().arena.weapons.weapons.push_back(bomb);
        auto context = rig.context();
        draw_weapons(context);
        // No case expects a Bombs sprite. Only the marker count tests the radar rule, and every
        // marker has colour 35.
        EXPECT_TRUE(rig.sink.of_sheet(SheetId::Bombs).empty());
        ASSERT_EQ(rig.sink.markers.size(), c.marked ? 1u : 0u) << int { c.radar_level } << " " << int { c.bomb_level };
        if (c.marked) {
            EXPECT_EQ(rig.sink.markers[0].colour, 35);
        }
    }
}

TEST(WorldLayers, ProximityOutlineWithProxWeapons)
{
    WorldLayerRig rig;
    // ProxWeapons makes draw_weapons emit outlines. With distance 1, a type-4 level-2 bomb has
    // radius 40, as in ProximityRadii.
    rig.settings.hitboxes = persistence::HitboxMode::ProxWeapons;
    rig.world.settings().proximity_distance = 1;
    Weapon bomb = weapon_of(4);
    bomb.description.bomb_level = 2;
    rig.world.world().arena.weapons.weapons.push_back(bomb);
    auto context = rig.context();
    draw_weapons(context);
    ASSERT_EQ(rig.sink.outlines.size(), 1u);
    // The outline starts 40 pixels left of the weapon's x of 8010 and spans 2 × 40 + 1 = 81
    // pixels, the centre pixel included.
    EXPECT_EQ(rig.sink.outlines[0].x, 8010 - 40);
    EXPECT_EQ(rig.sink.outlines[0].width, 81);
}

TEST(WorldLayers, BallsFlashAndHideWhileJustThrown)
{
    struct Case {
        uint32_t hold_off;
        std::optional<uint32_t> frame;
        int16_t flash_period { 0 };
        uint32_t zone_time { 0 };
    };
    // Tick 1000: a10 = 0. The arena's flash period counts from the ball's time.
    Case const cases[] { { 0, 0u }, { 1, 10u }, { 80, 10u }, { 81, std::nullopt }, { 0, 10u, 50, 951 },
        { 0, 0u, 50, 950 }, { 0, 0u, -5, 1000 } };
    // At tick 1000, hold-offs from 1 to 80 draw frame 10, and 81 hides the ball. With period 50,
    // zone time 951 is 49 ticks back and flashes frame 10, while 950 is a full 50 back and shows
    // frame 0. A period of −5 with zone time 1000 draws frame 0.
    for (auto const& c : cases) {
        // Only the flash period is traced; the hold-off goes into the ASSERT message instead.
        SCOPED_TRACE(c.flash_period);
        WorldLayerRig rig;
        rig.world.settings().ball_flash_period = c.flash_period;
        // Balls are taken from the arena's fixed list: slot 0 here, slot 2 in the next test.
        auto& ball = rig.world.world().arena.balls.balls[0];
        ball.motion = simulation::BallMotion::Moving;
        ball.x = 8000 * 1000;
        ball.y = 8020 * 1000;
        ball.catch_hold_off = c.hold_off;
        ball.zone_time = c.zone_time;
        auto context = rig.context();
        draw_balls(context);
        auto const balls = rig.sink.of_sheet(SheetId::Powerball);
        ASSERT_EQ(balls.size(), c.frame ? 1u : 0u) << c.hold_off;
        if (c.frame) {
            EXPECT_EQ(balls[0].frame_index, *c.frame);
            // The sprite's x lies 8 pixels left of the ball's pixel x.
            EXPECT_EQ(balls[0].x, 8000.0f - 8.0f);
            EXPECT_EQ(balls[0].layer, Layer::Balls);
        }
    }
}

TEST(WorldLayers, CarriedBallSitsAheadOfItsCarrier)
{
    WorldLayerRig rig;
    rig.world.player(1).rotation = 0;
    // Only motion and carrier are set. The drawn place comes from ship 1 at (8000, 8000) with
    // rotation 0, not from the ball's own x and y.
    auto& ball = rig.world.world().arena.balls.balls[2];
    ball.motion = simulation::BallMotion::Carried;
    ball.carrier = 1;
    auto context = rig.context();
    draw_balls(context);
    auto const balls = rig.sink.of_sheet(SheetId::Powerball);
    ASSERT_EQ(balls.size(), 1u);
    // Rotation 0 faces up: 10 pixels above the ship's centre.
    EXPECT_EQ(balls[0].x + 8.0f, 8000.0f);
    EXPECT_EQ(balls[0].y + 8.0f, 7990.0f);
}

TEST(WorldLayers, DoorsAnimateUnlessTheirCellIsOpen)
{
    WorldLayerRig rig;
    // Doors draw from an eight-frame sheet set on the sink.
    rig.sink.doors = frames_sheet(8);
    auto& map = rig.world.world().map;
    // Three doors stand in a row at tiles 500 to 502, and one more at tile 2000, pixel 32000, far
    // off screen. The first and last share tile value 162.
    map.doors = { map::make_tile_record(500, 500, 162), map::make_tile_record(501, 500, 167),
        map::make_tile_record(502, 500, 163), map::make_tile_record(2000, 500, 162) };
    // Writing 170 into cell (502, 500) opens that door, so only the doors at 500, 501 and 2000 are
    // expected.
    map.grid.writable()[map::tile_index(502, 500)] = 170;
    // The expected step is 0 at tick 1000, 1 at 1010, 3 at 1039 and 0 again at 1040. The door with
    // tile value 167 draws 4 frames further on.
    for (auto [tick, step] : { std::pair { 1000u, 0u }, { 1010u, 1u }, { 1039u, 3u }, { 1040u, 0u } }) {
        rig.world.tick(tick);
        // The same rig is reused across ticks, so the recorded commands are cleared each time.
        rig.sink.clear();
        auto context = rig.context();
        draw_door_tiles(context);
        std::vector<std::pair<uint32_t, float>> drawn;
        for (auto const& s : rig.sink.sprites)
            drawn.push_back({ s.frame_index, s.x });
        std::vector<std::pair<uint32_t, float>> const expected { { step, 8000.0f }, { 4 + step, 8016.0f },
            { step, 32000.0f } };
        // Pairs are compared in order, so doors come out in the list's order. The door at pixel
        // 32000 shows that doors are not culled by the view.
        EXPECT_EQ(drawn, expected) << tick;
    }
}

TEST(WorldLayers, GoalsShowTheirTeam)
{
    WorldLayerRig rig;
    rig.world.settings().goal_mode_word = 1; // left half even, right half odd
    auto& map = rig.world.world().map;
    // Goals come from object list 0. The goal at tile 490 shows step 2, and the one at 530 the
    // same step 9 frames further on, 11.
    map.object_lists[0] = { map::make_tile_record(490, 500, 172), map::make_tile_record(530, 500, 172) };
    auto context = rig.context();
    draw_map_objects(context);
    auto const goals = rig.sink.of_sheet(SheetId::Goal);
    ASSERT_EQ(goals.size(), 2u);
    // Tick 1000: (1000 / 5) mod 9 = 2.
    EXPECT_EQ(goals[0].frame_index, 2u);
    EXPECT_EQ(goals[1].frame_index, 11u);
    // Goals draw at their tile times 16 pixels, on the Items layer.
    EXPECT_EQ(goals[0].x, 490.0f * 16);
    EXPECT_EQ(goals[0].layer, Layer::Items);
}

// Bricks are drawn by tile: those in view, in the list's order and by whether they let the viewer through; one far
// off costs the frame nothing.
TEST(WorldLayers, BricksInViewAreDrawnInListOrder)
{
    WorldLayerRig rig;
    auto& map = rig.world.world().map;
    // The first field, 5000, is the same for all three bricks. The last field is 2 for this brick
    // and 0, the viewer's frequency, for the third, which draws 10 frames further on.
    map.bricks.push_back(map::PlacedBrick { 5000, map::make_tile_record(501, 500, 0), 2 });
    // Tile 900 is pixel 14400, beyond the screen's right edge at 8640, so this brick is left out
    // and the other two keep list order.
    map.bricks.push_back(map::PlacedBrick { 5000, map::make_tile_record(900, 900, 0), 0 });
    map.bricks.push_back(map::PlacedBrick { 5000, map::make_tile_record(500, 502, 0), 0 });
    auto context = rig.context();
    draw_map_objects(context);
    auto const bricks = rig.sink.of_sheet(SheetId::Brick);
    ASSERT_EQ(bricks.size(), 2u);
    EXPECT_EQ(bricks[0].x, 501.0f * 16);
    EXPECT_EQ(bricks[1].y, 502.0f * 16);
    EXPECT_EQ(bricks[1].frame_index, bricks[0].frame_index + 10) << "the viewer's own frequency";
    EXPECT_EQ(bricks[0].layer, Layer::Tiles);
}

}
}
