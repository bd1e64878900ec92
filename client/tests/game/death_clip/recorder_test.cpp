// The death-clip recorder on frames built by hand: the view it records, which ships and weapons it keeps, how it
// notes the ends of weapons, and the clip it cuts around a death, read back with the test reader. What a frame
// holds is read from a clip whose last frame it is: a death 50 ticks before the frame makes that frame cut it.
#include "death_clip/recorder.h"

#include "base/game_time.h"
#include "support/death_clip_decoder.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace quellix::death_clip {
namespace {

// The own ship is on frequency 0, matching the rig's view_frequency. Ships from add_ship default
// to frequency 1, so they count as enemies unless a test moves them.
constexpr player::PlayerId RIG_OWN_ID = 1;
constexpr player::PlayerId RIG_ENEMY_ID = 7;
/// The own ship stands at (8192, 8192) pixels; with a 1024 x 768 view the rectangle reaches 640 pixels to each
/// side and 512 up and down.
constexpr int32_t RIG_CENTRE_PX = 8192;
constexpr int32_t RIG_HALF_WIDTH_PX = 640;
constexpr int32_t RIG_HALF_HEIGHT_PX = 512;

// Positions in the player table, in weapons and in clips are in thousandths of a pixel. px turns
// whole pixels into those units, so px(8192) is 8'192'000.
constexpr int32_t px(int32_t pixels) { return pixels * 1000; }

// The death is stamped with both its hit and its death at the given tick. Its weapon was spawned
// 30 ticks earlier, counted with tick_add so that it wraps, and the own ship stands at the rig's
// centre. The cut test compares the decoded death to a fresh call with the same tick.
ClipDeath death_at(uint32_t tick)
{
    ClipDeath death;
    death.death_tick = tick;
    death.hit_tick = tick;
    death.killer = RIG_ENEMY_ID;
    death.weapon_serial = 4242;
    death.weapon_spawn_tick = base::tick_add(tick, -30);
    death.weapon_type = simulation::WEAPON_BULLET;
    death.own_x = px(RIG_CENTRE_PX);
    death.own_y = px(RIG_CENTRE_PX);
    death.contact = 1;
    death.hit_margin = 1500;
    return death;
}

// Where a frame's samples sit in a track's columns: the frame's index among those its segments cover.
std::optional<std::size_t> column_index(std::vector<ClipSegment> const& segments, std::size_t frame)
{
    std::size_t covered = 0;
    for (auto const& segment : segments) {
        if (frame >= segment.start && frame - segment.start < segment.length)
            return covered + (frame - segment.start);
        covered += segment.length;
    }
    return std::nullopt;
}

// The ships a clip shows in its last frame, by id.
std::vector<ClipShipSample> last_ships(Clip const& clip)
{
    std::vector<ClipShipSample> ships;
    // Expects a clip with at least one frame. The last frame's index is taken from frame_ticks.
    std::size_t const last = clip.frame_ticks.size() - 1;
    for (auto const& track : clip.ships) {
        if (auto const at = column_index(track.segments, last)) {
            ships.push_back({ track.x[*at], track.y[*at], track.id, track.rotation[*at], track.status[*at],
                track.age[*at], track.exploding[*at] });
        }
    }
    return ships;
}

// The weapons a clip shows in its last frame, by id.
std::vector<ClipWeaponSample> last_weapons(Clip const& clip)
{
    std::vector<ClipWeaponSample> weapons;
    // Same lookup as for ships, applied to the weapon tracks at the last frame.
    std::size_t const last = clip.frame_ticks.size() - 1;
    for (auto const& track : clip.weapons) {
        if (auto const at = column_index(track.segments, last))
            weapons.push_back({ track.weapon_id, track.x[*at], track.y[*at], track.state[*at] });
    }
    return weapons;
}

// The ends of a clip's weapons, by weapon id.
std::vector<ClipObjectEnd> clip_ends(Clip const& clip)
{
    // Weapons whose track has no end are left out, and the rest keep the clip's weapon order, so
    // the results compare as a whole vector.
    std::vector<ClipObjectEnd> ends;
    for (auto const& track : clip.weapons) {
        if (auto const& end = track.end)
            ends.push_back(
                { track.weapon_id, end->tick, end->x, end->y, end->event_kind, end->hit_player, end->end_kind });
    }
    return ends;
}

// A recorder with a target, the own ship in view and whatever the test adds, one frame per call.
struct RecorderRig {
    // max_clip_bytes is passed through to the recorder so that a test can force a clip to be too
    // large.
    explicit RecorderRig(uint32_t start_tick = 10'000, std::size_t max_clip_bytes = MAX_CLIP_BYTES)
        : recorder(max_clip_bytes)
        , tick(start_tick)
    {
        recorder.set_clip_upload_target(ClipTarget { "https://clips.example/up", "zone-token" });
        auto own = player::new_player(RIG_OWN_ID, "Pilot", "", 1, 0, 0, 0, false);
        own.position = { px(RIG_CENTRE_PX), px(RIG_CENTRE_PX) };
        own.position_valid = 1;
        own.last_update_tick = tick;
        (void)players.add_player(std::move(own));
        players.set_own_id(RIG_OWN_ID);
        input.view_width = 1024;
        input.view_height = 768;
        input.view_frequency = 0;
        input.flying = true;
        input.own_energy = 1200;
    }

    player::Player& own() { return *players.find_player_mut(RIG_OWN_ID); }

    // New ships get an update stamped at the current tick, so their age starts at 0. The reference
    // comes from the table after the add, so callers can tweak the stored player.
    player::Player& add_ship(player::PlayerId id, int32_t x_px, int32_t y_px, uint16_t frequency = 1)
    {
        auto ship = player::new_player(id, "Ship" + std::to_string(id), "", 2, frequency, 0, 0, false);
        ship.position = { px(x_px), px(y_px) };
        ship.position_valid = 1;
        ship.last_update_tick = tick;
        (void)players.add_player(std::move(ship));
        return *players.find_player_mut(id);
    }

    // previous_x and previous_y equal the current position, so the weapon has not moved unless a
    // test says otherwise. The reference points into the vector, so it holds only until the next
    // add_weapon.
    simulation::Weapon& add_weapon(uint32_t id, int32_t x_px, int32_t y_px, uint8_t type = simulation::WEAPON_BULLET)
    {
        simulation::Weapon weapon;
        weapon.description.type = type;
        weapon.x = weapon.previous_x = px(x_px);
        weapon.y = weapon.previous_y = px(y_px);
        weapon.serial = id;
        weapon.owner = RIG_ENEMY_ID;
        weapon.owner_frequency = 1;
        weapon.spawn_tick = base::tick_add(tick, -5);
        weapon.tick = tick;
        weapons.push_back(weapon);
        return weapons.back();
    }

    // A hit is aimed at the own ship; an end has no player. The event is stamped with the current
    // tick, the tick of the next frame.
    simulation::WeaponEvent event_for(uint32_t id, int32_t x_px, int32_t y_px, bool hit = false) const
    {
        simulation::WeaponEvent event;
        event.kind = hit ? simulation::WeaponEventKind::Hit : simulation::WeaponEventKind::Ended;
        event.tick = tick;
        event.serial = id;
        event.x = px(x_px);
        event.y = px(y_px);
        event.player = hit ? RIG_OWN_ID : 0;
        event.owner = RIG_ENEMY_ID;
        return event;
    }

    /// Records the current tick, then moves to the next one (the weapons' step ticks along).
    void frame()
    {
        input.players = &players;
        input.weapons = weapons;
        input.events = events;
        input.tick = tick;
        input.weapon_step_tick = tick;
        input.own_id = RIG_OWN_ID;
        recorder.record_clip_frame(input);
        events.clear();
        tick = base::tick_add(tick, 1);
        for (auto& weapon : weapons)
            weapon.tick = tick;
    }

    /// Arms a death 50 ticks before the current tick, so that the next frame recorded cuts its clip.
    void arm_cut(player::PlayerId killer = RIG_ENEMY_ID)
    {
        // CLIP_TICKS_AFTER_DEATH is the 50-tick tail. A death that far back is due on the very
        // next recorded frame.
        auto death = death_at(base::tick_add(tick, -CLIP_TICKS_AFTER_DEATH));
        death.killer = killer;
        // The recorder must be willing to take a death, which needs a target and no death already
        // armed. ASSERT here leaves only arm_cut, not the calling test.
        ASSERT_TRUE(recorder.wants_death());
        recorder.arm_death_clip(death);
    }

    /// The clip waiting for upload, read back; none when none waits.
    std::optional<Clip> take_clip()
    {
        // take_clip_upload hands over the waiting clip. A decoded clip with no frames is also
        // treated as none, so cut reports it as a frame that was not recorded.
        auto const upload = recorder.take_clip_upload();
        if (!upload)
            return std::nullopt;
        auto clip = test::decode_death_clip(upload->bytes);
        EXPECT_TRUE(clip) << clip.error();
        if (!clip || clip->frame_ticks.empty())
            return std::nullopt;
        return std::move(*clip);
    }

    /// Records the current tick as the last frame of a clip, and that clip.
    Clip cut(player::PlayerId killer = RIG_ENEMY_ID)
    {
        // The frame recorded here is due for the armed death, so it both joins the ring and cuts
        // the clip it ends.
        arm_cut(killer);
        frame();
        auto clip = take_clip();
        EXPECT_TRUE(clip.has_value()) << "the frame was not recorded";
        return clip.value_or(Clip {});
    }

    ClipRecorder recorder;
    player::PlayerTable players;
    std::vector<simulation::Weapon> weapons;
    std::vector<simulation::WeaponEvent> events;
    ClipFrameInput input;
    uint32_t tick;
};

// The expected rectangles in the table reach half the view plus 128 pixels in each direction. For
// 1024 x 768 that is 640 and 512 from 8192, giving 7552..8832 by 7680..8704. A missing width or
// height makes the recorder use 1920 x 1080, for 8192 ± 1088 by 8192 ± 668.
TEST(ClipRecorder, TheViewRectangleWithItsDefaultSizeAndStrictEdges)
{
    struct SizeCase {
        char const* what;
        uint32_t width;
        uint32_t height;
        uint32_t clip_width;
        uint32_t clip_height;
        ClipViewRect rect;
    };
    // 1024 x 768 reaches 640 pixels to each side and 512 up and down; 1920 x 1080 reaches 1088 and 668.
    SizeCase const sizes[] = {
        { "the reported size", 1024, 768, 1024, 768, { px(7552), px(7680), px(8832), px(8704) } },
        { "no width: 1920 x 1080", 0, 768, 1920, 1080, { px(7104), px(7524), px(9280), px(8860) } },
        { "no height: 1920 x 1080", 1024, 0, 1920, 1080, { px(7104), px(7524), px(9280), px(8860) } },
    };
    struct EdgeCase {
        char const* what;
        int32_t x;
        int32_t y;
        bool recorded;
    };
    for (auto const& size : sizes) {
        SCOPED_TRACE(size.what);
        auto const& r = size.rect;
        int32_t const centre = px(RIG_CENTRE_PX);
        // Each edge sits exactly on one side of the rectangle or one pixel inside it. The ones on
        // the edge must be left out, which makes the rectangle open on all four sides.
        EdgeCase const edges[] = {
            { "on the left edge", r.x0, centre, false },
            { "just inside the left edge", r.x0 + px(1), centre, true },
            { "on the right edge", r.x1, centre, false },
            { "just inside the right edge", r.x1 - px(1), centre, true },
            { "on the top edge", centre, r.y0, false },
            { "just inside the top edge", centre, r.y0 + px(1), true },
            { "on the bottom edge", centre, r.y1, false },
            { "just inside the bottom edge", centre, r.y1 - px(1), true },
        };
        RecorderRig rig;
        rig.input.view_width = size.width;
        rig.input.view_height = size.height;
        // A ship and a weapon on each spot, both numbered 10 and up in the table's order.
        for (std::size_t i = 0; i < std::size(edges); ++i) {
            auto const id = static_cast<player::PlayerId>(10 + i);
            // They are added at (0, 0) and then moved to the exact unit position the table asks
            // for.
            rig.add_ship(id, 0, 0).position = { edges[i].x, edges[i].y };
            auto& weapon = rig.add_weapon(10 + static_cast<uint32_t>(i), 0, 0);
            weapon.x = weapon.previous_x = edges[i].x;
            weapon.y = weapon.previous_y = edges[i].y;
        }
        auto const clip = rig.cut();
        EXPECT_EQ(clip.view_width, size.clip_width);
        EXPECT_EQ(clip.view_height, size.clip_height);
        auto const ships = last_ships(clip);
        auto const weapons = last_weapons(clip);
        for (std::size_t i = 0; i < std::size(edges); ++i) {
            SCOPED_TRACE(edges[i].what);
            bool const ship_seen = std::any_of(ships.begin(), ships.end(),
                [&](ClipShipSample const& ship) { return std::size_t { ship.id } == 10 + i; });
            bool const weapon_seen = std::any_of(
                weapons.begin(), weapons.end(), [&](ClipWeaponSample const& weapon) { return weapon.id == 10 + i; });
            EXPECT_EQ(ship_seen, edges[i].recorded);
            EXPECT_EQ(weapon_seen, edges[i].recorded);
        }
    }
}

TEST(ClipRecorder, NothingIsRecordedBeforeTheOwnPositionPlacedTheView)
{
    // Until the own position is valid, the view has no centre and frames are not recorded.
    RecorderRig rig;
    rig.own().position_valid = 0;
    rig.add_ship(RIG_ENEMY_ID, RIG_CENTRE_PX, RIG_CENTRE_PX);
    rig.frame();
    // A death armed now is cut by the first frame recorded after it: not by the next, which has no own position
    // either. The clip then ends at that unrecorded frame's tick, and holds whatever was recorded before.
    rig.arm_cut();
    rig.frame();
    EXPECT_FALSE(rig.recorder.take_clip_upload().has_value());
    rig.own().position_valid = 1;
    rig.frame();
    auto const upload = rig.recorder.take_clip_upload();
    ASSERT_TRUE(upload.has_value());
    auto const unplaced = test::decode_death_clip(upload->bytes);
    ASSERT_TRUE(unplaced) << unplaced.error();
    EXPECT_TRUE(unplaced->frame_ticks.empty()) << "the frames before the view was placed";

    // The next clip holds two frames: the first recorded frame and the one cut here. Both are
    // covered by one own segment.
    auto clip = rig.cut();
    ASSERT_EQ(clip.frame_ticks.size(), 2u);
    ASSERT_EQ(clip.own.segments, (std::vector<ClipSegment> { { 0, 2 } }));
    EXPECT_EQ(clip.own.x[0], px(RIG_CENTRE_PX));
    EXPECT_EQ(clip.own.energy[0], 1200);

    // Once placed, the view stays where it was while the own position is unknown; the own state is not valid.
    rig.own().position_valid = 0;
    clip = rig.cut();
    ASSERT_EQ(clip.frame_ticks.size(), 3u);
    EXPECT_EQ(clip.own.segments, (std::vector<ClipSegment> { { 0, 2 } })) << "no own state in the last frame";
    EXPECT_EQ(last_ships(clip).size(), 1u);
}

// Updates are kept for KEEP_TICKS behind the newest one, whether or not frames are recorded. The
// newest lies at first + 999, so the ring begins at first + 433. The clip is cut at first + 500,
// and its events run from first + 433 to first + 500, which is 68 events. Updates later than the
// last frame are not in the clip.
TEST(ClipRecorder, PositionUpdatesAreKeptOnly566TicksBehindTheNewest)
{
    // Updates go out while no frame is recorded too (before the own position is known): the ring keeps those up to
    // 566 ticks behind the newest, whatever the frames do. The newest here lies past the clip's window, so the
    // clip shows where the ring begins.
    RecorderRig rig;
    rig.own().position_valid = 0;
    rig.frame();
    // The tick after the one unrecorded frame: the updates are numbered from here.
    uint32_t const first = rig.tick;
    for (int32_t i = 0; i < 1000; ++i)
        rig.recorder.record_clip_event({ base::tick_add(first, i), 8192, 8192, 0, 0, 0 });
    uint32_t const newest = base::tick_add(first, 999);

    rig.own().position_valid = 1;
    // Jumps ahead, so the only recorded frame is the one cut at first + 500.
    rig.tick = base::tick_add(first, 500);
    auto const clip = rig.cut();
    ASSERT_FALSE(clip.events.empty());
    EXPECT_EQ(clip.events.front().time, base::tick_add(newest, -KEEP_TICKS));
    uint32_t const last_frame = base::tick_add(rig.tick, -1);
    EXPECT_EQ(clip.events.back().time, last_frame) << "the clip's last frame's tick";
    EXPECT_EQ(clip.events.size(), static_cast<std::size_t>(base::tick_diff(last_frame, clip.events.front().time)) + 1);
}

TEST(ClipRecorder, TheFrameRingKeeps558FramesWhateverTheirTicks)
{
    // The session steps its tick once a frame; a tick that stood still must not let the ring grow.
    RecorderRig rig;
    // Stepping the tick back after each frame makes every frame carry the same tick. The ring
    // still stops at MAX_CLIP_FRAMES, the frame that cuts the clip included.
    for (std::size_t i = 0; i < MAX_CLIP_FRAMES + 100; ++i) {
        rig.frame();
        rig.tick = base::tick_add(rig.tick, -1);
    }
    auto const clip = rig.cut();
    EXPECT_EQ(clip.frame_ticks.size(), MAX_CLIP_FRAMES);
}

TEST(ClipRecorder, WhichShipsAreRecordedAndHow)
{
    struct Case {
        char const* what;
        std::function<void(RecorderRig&, player::Player&)> set_up;
        bool recorded;
        uint8_t age;
        uint8_t exploding;
        int32_t x_offset_px;
    };
    // aged stamps the ship's last update that many ticks before the current tick; a negative count
    // stamps it ahead. Both 199 ticks back and 199 ticks ahead are kept, with age 199 and 0
    // respectively, and 200 either way drops the ship.
    auto const aged = [](int32_t ticks) {
        return [ticks](RecorderRig& rig, player::Player& ship) {
            ship.last_update_tick = base::tick_add(rig.tick, -ticks);
        };
    };
    auto const nothing = [](RecorderRig&, player::Player&) {};
    // The cases show which ship states the recorder leaves out. A dead ship is shown only while it
    // explodes, cloak notwithstanding, and the 200-tick limit still applies to explosions. A
    // cloaked ship shows only to cloak_sight or on the view's own frequency. Spectators, attached
    // ships and ships with no known position never show. The x offset is added to the base
    // position: the smoothing offset moves the ship forward, and the delayed view moves it back by
    // one tick's motion.
    Case const cases[] = {
        { "an enemy in view", nothing, true, 0, 0, 0 },
        { "199 ticks since its update", aged(199), true, 199, 0, 0 },
        { "200 ticks since its update", aged(200), false, 0, 0, 0 },
        { "an update stamped 199 ticks ahead", aged(-199), true, 0, 0, 0 },
        { "an update stamped 200 ticks ahead", aged(-200), false, 0, 0, 0 },
        { "dead", [](RecorderRig&, player::Player& ship) { ship.respawn_countdown = 100; }, false, 0, 0, 0 },
        { "dead and exploding",
            [](RecorderRig& rig, player::Player& ship) {
                ship.respawn_countdown = 100;
                ship.explosion_timer = 40;
                ship.status = player::STATUS_CLOAK;
                ship.last_update_tick = base::tick_add(rig.tick, -199);
            },
            true, 199, 1, 0 },
        { "exploding, 200 ticks since its update",
            [](RecorderRig& rig, player::Player& ship) {
                ship.explosion_timer = 40;
                ship.last_update_tick = base::tick_add(rig.tick, -200);
            },
            false, 0, 0, 0 },
        { "a cloaked enemy", [](RecorderRig&, player::Player& ship) { ship.status = player::STATUS_CLOAK; }, false, 0,
            0, 0 },
        { "a cloaked enemy seen with X-radar",
            [](RecorderRig& rig, player::Player& ship) {
                ship.status = player::STATUS_CLOAK;
                rig.input.cloak_sight = true;
            },
            true, 0, 0, 0 },
        { "a cloaked team mate",
            [](RecorderRig&, player::Player& ship) {
                ship.status = player::STATUS_CLOAK;
                ship.frequency = 0;
            },
            true, 0, 0, 0 },
        { "a spectator", [](RecorderRig&, player::Player& ship) { ship.ship = arena_settings::SPECTATOR_SHIP; }, false,
            0, 0, 0 },
        { "riding as a turret", [](RecorderRig&, player::Player& ship) { ship.attached_to = RIG_OWN_ID; }, false, 0, 0,
            0 },
        { "its position unknown", [](RecorderRig&, player::Player& ship) { ship.position_valid = 0; }, false, 0, 0, 0 },
        { "drawn with its smoothing offset",
            [](RecorderRig&, player::Player& ship) {
                ship.display_correction = { px(3), 0 };
            },
            true, 0, 0, 3 },
        { "with the delayed view, where it was drawn a tick ago",
            [](RecorderRig& rig, player::Player& ship) {
                rig.input.view_delay = true;
                ship.tick_motion = { px(2), 0 };
            },
            true, 0, 0, -2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        RecorderRig rig;
        // The ship stands 100 pixels right of the centre, well inside the view, so only its state
        // decides whether it is kept.
        auto& ship = rig.add_ship(RIG_ENEMY_ID, RIG_CENTRE_PX + 100, RIG_CENTRE_PX);
        ship.rotation = 12;
        c.set_up(rig, ship);
        auto const ships = last_ships(rig.cut());
        ASSERT_EQ(ships.size(), c.recorded ? 1u : 0u);
        if (!c.recorded)
            continue;
        EXPECT_EQ(ships[0].id, RIG_ENEMY_ID);
        EXPECT_EQ(ships[0].x, px(RIG_CENTRE_PX + 100 + c.x_offset_px));
        EXPECT_EQ(ships[0].rotation, 12);
        EXPECT_EQ(ships[0].age, c.age);
        EXPECT_EQ(ships[0].exploding, c.exploding);
    }
}

TEST(ClipRecorder, The65thShipAndThe257thWeaponAreLeftOutAndFlagged)
{
    RecorderRig rig;
    // 70 ships are placed in view at x offsets of 0 to 69 pixels, more than the MAX_FRAME_SHIPS a
    // frame may hold.
    for (player::PlayerId id = 100; id < 170; ++id)
        rig.add_ship(id, RIG_CENTRE_PX + (id - 100), RIG_CENTRE_PX);
    // Ten weapons seen alone first, so that they are known.
    for (uint32_t id = 1001; id <= 1010; ++id)
        rig.add_weapon(id, RIG_CENTRE_PX, RIG_CENTRE_PX - 10);
    // The last ship is the killer: the roster names it only if it was remembered.
    auto clip = rig.cut(169);
    // The frame keeps MAX_FRAME_SHIPS ships and sets the flag. The own ship and the kept ships
    // make up the roster, and the killer is not among them, so even the killer has no entry when
    // it was dropped.
    EXPECT_EQ(last_ships(clip).size(), MAX_FRAME_SHIPS);
    EXPECT_EQ(clip.flags, CLIP_FLAG_SHIPS_DROPPED);
    // The ship pass ends at the 65th ship: the rest are not remembered either (the own ship and 64 are).
    EXPECT_EQ(clip.roster.size(), MAX_FRAME_SHIPS + 1);
    EXPECT_TRUE(std::none_of(
        clip.roster.begin(), clip.roster.end(), [](ClipRosterEntry const& entry) { return entry.id == 169; }));
    EXPECT_EQ(last_weapons(clip).size(), 10u);

    // 256 others come first in the list: the ten known ones are left out of the frame, yet they are still there.
    auto const known = rig.weapons;
    rig.weapons.clear();
    for (uint32_t id = 1; id <= MAX_FRAME_WEAPONS; ++id)
        rig.add_weapon(id, RIG_CENTRE_PX + 1, RIG_CENTRE_PX);
    rig.weapons.insert(rig.weapons.end(), known.begin(), known.end());
    clip = rig.cut();
    EXPECT_EQ(last_weapons(clip).size(), MAX_FRAME_WEAPONS);
    EXPECT_EQ(clip.flags, CLIP_FLAG_SHIPS_DROPPED | CLIP_FLAG_WEAPONS_DROPPED);
    EXPECT_TRUE(clip_ends(clip).empty()) << "a weapon left out of a full frame has not vanished";

    // With every weapon gone, each one recorded earlier, including the ten left out of the last
    // frame, ends as vanished, at MAX_FRAME_WEAPONS + 10 ends in all.
    rig.weapons.clear();
    clip = rig.cut();
    auto const ends = clip_ends(clip);
    EXPECT_EQ(ends.size(), MAX_FRAME_WEAPONS + 10);
    for (auto const& end : ends)
        EXPECT_EQ(end.end_kind, END_VANISHED) << end.weapon_id;
}

TEST(ClipRecorder, HowRecordedWeaponsEnd)
{
    int32_t const in_view = RIG_CENTRE_PX + 50;
    int32_t const far_away = RIG_CENTRE_PX + 5000;
    struct Case {
        char const* what;
        std::function<void(RecorderRig&)> script;
        std::vector<ClipObjectEnd> expected;
    };
    // Each script records a frame at 10'000 and then one at 10'001, so every end is stamped start
    // + 1, the tick of the second frame.
    uint32_t const start = 10'000;
    // Each ClipObjectEnd lists id, tick, x, y, event kind, hit player and end kind, in the order
    // clip_ends builds them. A vanished weapon keeps its last recorded position. An event's end
    // takes the event's position, even outside the view, once the weapon was recorded.
    Case const cases[] = {
        { "recorded, then gone from the list without an event: vanished",
            [&](RecorderRig& rig) {
                rig.add_weapon(5, in_view, in_view);
                rig.frame();
                rig.weapons.clear();
                rig.frame();
            },
            { { 5, start + 1, px(in_view), px(in_view), 0, 0, END_VANISHED } } },
        { "never recorded, then gone: nothing",
            [&](RecorderRig& rig) {
                rig.add_weapon(5, far_away, far_away);
                rig.frame();
                rig.weapons.clear();
                rig.frame();
            },
            {} },
        { "recorded, then ended outside the view",
            [&](RecorderRig& rig) {
                rig.add_weapon(5, in_view, in_view);
                rig.frame();
                rig.weapons.clear();
                rig.events.push_back(rig.event_for(5, far_away, far_away));
                rig.frame();
            },
            { { 5, start + 1, px(far_away), px(far_away), 0, 0, END_ENDED } } },
        // The end comes before the frame records the weapon: only its place decides whether it is noted.
        { "an end outside the view of a weapon never seen: nothing",
            [&](RecorderRig& rig) {
                rig.frame();
                rig.add_weapon(5, in_view, in_view);
                rig.events.push_back(rig.event_for(5, far_away, far_away));
                rig.frame();
            },
            {} },
        { "an end in the view of a weapon never seen",
            [&](RecorderRig& rig) {
                rig.frame();
                rig.add_weapon(5, in_view, in_view);
                rig.events.push_back(rig.event_for(5, in_view + 10, in_view));
                rig.frame();
            },
            { { 5, start + 1, px(in_view + 10), px(in_view), 0, 0, END_ENDED } } },
        { "a hit on the own ship",
            [&](RecorderRig& rig) {
                rig.add_weapon(5, in_view, in_view);
                rig.frame();
                rig.weapons.clear();
                rig.events.push_back(rig.event_for(5, in_view, in_view, true));
                rig.frame();
            },
            { { 5, start + 1, px(in_view), px(in_view), 1, RIG_OWN_ID, END_HIT_SHIP } } },
        { "an end told twice (caught up, then in the frame) counts once: the first",
            [&](RecorderRig& rig) {
                rig.add_weapon(5, in_view, in_view);
                rig.frame();
                rig.weapons.clear();
                auto const event = rig.event_for(5, in_view, in_view);
                // The first report reaches the recorder directly, before the frame. The second
                // one, in the frame's events, must not replace it.
                rig.recorder.track_clip_object(event.tick, event);
                // Told again, where the clip would show it were it a second end.
                rig.events.push_back(rig.event_for(5, in_view + 10, in_view));
                rig.frame();
            },
            { { 5, start + 1, px(in_view), px(in_view), 0, 0, END_ENDED } } },
        { "an id 0 is no weapon",
            [&](RecorderRig& rig) {
                rig.add_weapon(0, in_view, in_view);
                rig.frame();
                rig.weapons.clear();
                rig.events.push_back(rig.event_for(0, in_view, in_view));
                rig.frame();
            },
            {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs on a fresh rig starting at the same tick, so the expected end ticks hold.
        RecorderRig rig(start);
        c.script(rig);
        // The clip shows the end of each weapon it recorded.
        EXPECT_EQ(clip_ends(rig.cut()), c.expected);
    }
}

TEST(ClipRecorder, WeaponSamplesCarryTheirStateLevelAndFlags)
{
    struct Case {
        char const* what;
        std::function<void(simulation::Weapon&, RecorderRig&)> set_up;
        uint8_t state;
        uint8_t level;
        uint8_t flags;
    };
    // Level and flags come from the weapon's description alone, checked here without recording.
    // Bounces above 255 are capped at 255. A repel's state grows with its age up to 9, and a spawn
    // tick ahead of the current tick counts as age 0. A decoy's state depends on its owner's
    // rotation while the owner is in the table.
    Case const cases[] = {
        { "a bullet of level 2 with multifire",
            [](simulation::Weapon& w, RecorderRig&) {
                w.description.type = simulation::WEAPON_BULLET;
                w.description.bullet_bits_or_deadline = simulation::bullet_bits(true, 2);
            },
            0, 2, 8 },
        { "a bouncing bomb: its bounces left, capped",
            [](simulation::Weapon& w, RecorderRig&) {
                w.description.type = simulation::WEAPON_PROXIMITY_BOMB;
                w.description.bounces_left = 300;
                w.description.bomb_level = 3;
                w.description.mine_flag = 1;
                w.description.emp_flag = 1;
            },
            255, 3, 6 },
        { "a repel 13 ticks old",
            [](simulation::Weapon& w, RecorderRig& rig) {
                w.description.type = simulation::WEAPON_REPEL;
                w.spawn_tick = base::tick_add(rig.tick, -13);
            },
            2, 0, 0 },
        { "an old repel stops at 9",
            [](simulation::Weapon& w, RecorderRig& rig) {
                w.description.type = simulation::WEAPON_REPEL;
                w.spawn_tick = base::tick_add(rig.tick, -100);
            },
            9, 0, 0 },
        { "a repel stamped ahead counts as new",
            [](simulation::Weapon& w, RecorderRig& rig) {
                w.description.type = simulation::WEAPON_REPEL;
                w.spawn_tick = base::tick_add(rig.tick, 20);
            },
            0, 0, 0 },
        { "a decoy mirrors its owner's turn",
            [](simulation::Weapon& w, RecorderRig& rig) {
                w.description.type = simulation::WEAPON_DECOY;
                w.description.type_byte_1 = 5;
                rig.add_ship(RIG_ENEMY_ID, RIG_CENTRE_PX + 300, RIG_CENTRE_PX).rotation = 15;
            },
            35, 0, 0 },
        { "a decoy whose owner is gone",
            [](simulation::Weapon& w, RecorderRig&) {
                w.description.type = simulation::WEAPON_DECOY;
                w.description.type_byte_1 = 45;
            },
            5, 0, 0 },
        { "an activated burst",
            [](simulation::Weapon& w, RecorderRig&) {
                w.description.type = simulation::WEAPON_BURST;
                w.description.type_byte_1 = 1;
            },
            1, 0, 16 },
        { "bouncing shrapnel of level 3",
            [](simulation::Weapon& w, RecorderRig&) {
                w.description.type = simulation::WEAPON_SHRAPNEL;
                w.description.type_byte_1 = 1;
                w.description.type_byte_2 = 3;
            },
            0, 3, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        RecorderRig rig;
        // A single weapon 20 pixels right of the centre, so the last frame holds exactly one
        // sample.
        auto& weapon = rig.add_weapon(9, RIG_CENTRE_PX + 20, RIG_CENTRE_PX);
        c.set_up(weapon, rig);
        // The clip's weapon track must carry the same level and flags that these functions give.
        EXPECT_EQ(clip_weapon_level(weapon.description), c.level);
        EXPECT_EQ(clip_weapon_flags(weapon.description), c.flags);
        auto const clip = rig.cut();
        auto const weapons = last_weapons(clip);
        ASSERT_EQ(weapons.size(), 1u);
        EXPECT_EQ(weapons[0].state, c.state);
        EXPECT_EQ(clip.weapons[0].level, c.level);
        EXPECT_EQ(clip.weapons[0].flags, c.flags);
    }
}

TEST(ClipRecorder, TheDelayedViewPlacesWeaponsWhereTheyWereDrawnATickAgo)
{
    struct Case {
        char const* what;
        uint8_t type;
        bool moved;
        bool stepped_this_tick;
        bool created_this_tick;
        int32_t expected_x_px;
    };
    // Each weapon stands at +40 pixels with a velocity of 3 pixels a tick; one that moved came from +37.
    Case const cases[] = {
        { "moved this step: its previous position", simulation::WEAPON_BULLET, true, true, false, 37 },
        { "moved in an earlier step: where it is", simulation::WEAPON_BULLET, true, false, false, 40 },
        { "created this step without moving: one velocity back", simulation::WEAPON_BULLET, false, true, true, 37 },
        { "shrapnel created this step stays", simulation::WEAPON_SHRAPNEL, false, true, true, 40 },
        { "resting, created earlier: where it is", simulation::WEAPON_BOMB, false, true, false, 40 },
    };
    // Each weapon stands at +40 pixels. Whether it moved this step, stepped this tick and was
    // created this tick decides where the delayed view draws it. A shrapnel piece created without
    // moving stays put, unlike a bullet created the same way.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        RecorderRig rig;
        rig.input.view_delay = true;
        auto& weapon = rig.add_weapon(3, RIG_CENTRE_PX + 40, RIG_CENTRE_PX, c.type);
        weapon.velocity_x = px(3);
        weapon.previous_x = c.moved ? px(RIG_CENTRE_PX + 37) : weapon.x;
        weapon.tick = c.stepped_this_tick ? rig.tick : base::tick_add(rig.tick, -1);
        // Created this tick or 9 ticks earlier: only creation in the current tick moves a weapon
        // back by one velocity.
        weapon.spawn_tick = c.created_this_tick ? rig.tick : base::tick_add(rig.tick, -9);
        // The rig steps the weapons' ticks itself: record with these by hand, as the frame that cuts a clip.
        rig.arm_cut();
        rig.input.players = &rig.players;
        rig.input.weapons = rig.weapons;
        rig.input.tick = rig.tick;
        rig.input.weapon_step_tick = rig.tick;
        rig.input.own_id = RIG_OWN_ID;
        // The frame is recorded by hand, so rig.tick and the weapon ticks keep the values set
        // above.
        rig.recorder.record_clip_frame(rig.input);
        auto const clip = rig.take_clip();
        ASSERT_TRUE(clip.has_value());
        auto const weapons = last_weapons(*clip);
        ASSERT_EQ(weapons.size(), 1u);
        EXPECT_EQ(weapons[0].x, px(RIG_CENTRE_PX + c.expected_x_px));
        // The clip records that it was made with the delayed view.
        EXPECT_EQ(clip->flags & CLIP_FLAG_VIEW_DELAY, CLIP_FLAG_VIEW_DELAY);
    }
}

// Flies the own ship right at 100 units a tick, keeping the enemy (when there is one) up to date and sending a
// position update every 10 ticks.
struct DeathScript {
    RecorderRig& rig;

    // Own x grows by 100 units a frame, so it moves 100 times the frame count. Refreshing the
    // enemy's update every frame keeps it well inside the 200-tick age limit. An update every
    // tenth tick gives about one event per ten frames.
    void fly(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            rig.own().position.x += 100;
            if (auto* enemy = rig.players.find_player_mut(RIG_ENEMY_ID))
                enemy->last_update_tick = rig.tick;
            if (rig.tick % 10 == 0)
                rig.recorder.record_clip_event({ rig.tick, 8192, 8192, 10, -1, 3 });
            rig.frame();
        }
    }
};

TEST(ClipRecorder, ADeathIsCutAtTheFirstFrameFiftyTicksLater)
{
    struct Case {
        char const* what;
        uint32_t start_tick;
        int frames_before;
        std::size_t clip_frames;
    };
    // A clip holds up to 500 frames before the death, the death frame and 50 after: 500 + 1 + 50 =
    // 551. Recording that began 100 frames earlier gives 100 + 1 + 50 = 151. The second case
    // starts 300 ticks below the wrap, so the window spans it.
    Case const cases[] = {
        { "recording through the whole window", 10'000, 560, 551 },
        { "the window across the wrap of the tick", 0x7FFF'FFFF - 300, 560, 551 },
        { "recording that began 100 ticks before", 10'000, 100, 151 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        RecorderRig rig(c.start_tick);
        rig.add_ship(RIG_ENEMY_ID, RIG_CENTRE_PX + 200, RIG_CENTRE_PX);
        rig.add_weapon(31, RIG_CENTRE_PX + 100, RIG_CENTRE_PX).velocity_x = 0;
        DeathScript script { rig };
        script.fly(c.frames_before);

        // The death is stamped with the tick of the next frame, so that frame is the death frame.
        uint32_t const death_tick = rig.tick;
        ASSERT_TRUE(rig.recorder.wants_death());
        rig.recorder.arm_death_clip(death_at(death_tick));
        EXPECT_FALSE(rig.recorder.wants_death()) << "an armed recorder takes no second death";
        // The own ship counts as dead from the death frame on, which the dead column shows at
        // death_index.
        rig.own().respawn_countdown = 300;
        script.fly(50);
        // fly(50) records the death tick through death + 49. Only the frame at death + 50 cuts.
        EXPECT_FALSE(rig.recorder.take_clip_upload().has_value()) << "49 ticks after the death";
        script.fly(1);
        auto upload = rig.recorder.take_clip_upload();
        ASSERT_TRUE(upload.has_value()) << "50 ticks after the death";
        // Taking the upload empties the slot, so a second take finds nothing.
        EXPECT_FALSE(rig.recorder.take_clip_upload().has_value());
        EXPECT_EQ(upload->address, "https://clips.example/up");
        EXPECT_EQ(upload->token, "zone-token");
        EXPECT_TRUE(rig.recorder.wants_death()) << "the target stays: recording goes on";

        auto const clip = test::decode_death_clip(upload->bytes);
        ASSERT_TRUE(clip) << clip.error();
        ASSERT_EQ(clip->frame_ticks.size(), c.clip_frames);
        EXPECT_EQ(clip->frame_ticks.front(), base::tick_add(death_tick, -static_cast<int32_t>(c.clip_frames - 51)));
        EXPECT_EQ(clip->frame_ticks.back(), base::tick_add(death_tick, 50));
        for (std::size_t i = 1; i < clip->frame_ticks.size(); ++i)
            ASSERT_EQ(clip->frame_ticks[i], base::tick_add(clip->frame_ticks[i - 1], 1));
        EXPECT_EQ(clip->death_tick, death_tick);
        EXPECT_EQ(clip->death, death_at(death_tick));
        EXPECT_EQ(clip->own_id, RIG_OWN_ID);
        EXPECT_EQ(clip->own_name, "Pilot");
        EXPECT_EQ(clip->view_width, 1024u);
        // No flags are set: nothing was dropped and the view was not delayed.
        EXPECT_EQ(clip->flags, 0);

        // The own track covers every frame; the ship flew 100 units a tick and is dead from the death on.
        auto const& own = clip->own;
        ASSERT_EQ(own.segments, (std::vector<ClipSegment> { { 0, static_cast<uint32_t>(c.clip_frames) } }));
        EXPECT_EQ(own.x.back() - own.x.front(), static_cast<int32_t>(c.clip_frames - 1) * 100);
        // The frames before the death are clip_frames - 51, so death_index is the death frame's
        // index.
        std::size_t const death_index = c.clip_frames - 51;
        EXPECT_EQ(own.dead[death_index - 1], 0);
        EXPECT_EQ(own.dead[death_index], 1);
        EXPECT_EQ(own.energy.front(), 1200);

        ASSERT_EQ(clip->ships.size(), 1u);
        EXPECT_EQ(clip->ships[0].id, RIG_ENEMY_ID);
        ASSERT_EQ(clip->weapons.size(), 1u);
        EXPECT_EQ(clip->weapons[0].weapon_id, 31u);
        EXPECT_EQ(clip->weapons[0].owner, RIG_ENEMY_ID);
        EXPECT_FALSE(clip->weapons[0].end.has_value());
        // The own ship is listed first, then the enemy.
        ASSERT_EQ(clip->roster.size(), 2u);
        EXPECT_EQ(clip->roster[0].name, "Pilot");
        EXPECT_EQ(clip->roster[1], (ClipRosterEntry { "Ship7", RIG_ENEMY_ID, 1, 1 }));

        // Only the position updates of the window, one every 10 ticks.
        ASSERT_FALSE(clip->events.empty());
        // Events are limited to the window, 500 ticks before the death and 50 after.
        for (auto const& event : clip->events) {
            int32_t const offset = base::tick_diff(event.time, death_tick);
            EXPECT_GE(offset, -500);
            EXPECT_LE(offset, 50);
        }
        // One update every 10 ticks over the clip's frames, give or take one at the ends.
        EXPECT_NEAR(static_cast<double>(clip->events.size()), static_cast<double>(c.clip_frames) / 10.0, 1.0);
    }
}

TEST(ClipRecorder, ClearingTheTargetWhileArmedStillDeliversTheClipThenResets)
{
    RecorderRig rig;
    rig.add_ship(RIG_ENEMY_ID, RIG_CENTRE_PX + 200, RIG_CENTRE_PX);
    DeathScript script { rig };
    script.fly(20);
    uint32_t const death_tick = rig.tick;
    // Armed after 20 frames. Clearing the target 10 frames later does not drop the death.
    rig.recorder.arm_death_clip(death_at(death_tick));
    script.fly(10);
    rig.recorder.set_clip_upload_target(std::nullopt);
    EXPECT_TRUE(rig.recorder.recording()) << "the pending death keeps the recording";
    // 41 more frames reach death + 50 and cut the clip: 20 + 51 = 71 frames.
    script.fly(41);

    auto const upload = rig.recorder.take_clip_upload();
    ASSERT_TRUE(upload.has_value());
    EXPECT_EQ(upload->address, "https://clips.example/up") << "the address copied at the death";
    auto const clip = test::decode_death_clip(upload->bytes);
    ASSERT_TRUE(clip) << clip.error();
    // The clip is the whole recording: the 20 frames before the death and 51 from it.
    EXPECT_EQ(clip->frame_ticks.size(), 71u);

    // Then everything is forgotten, and nothing more is recorded.
    EXPECT_FALSE(rig.recorder.recording());
    // With no target, recording stays off and arm_death_clip arms nothing.
    script.fly(5);
    rig.recorder.arm_death_clip(death_at(rig.tick));
    EXPECT_FALSE(rig.recorder.recording()) << "no target: no death is armed";

    // With a target again, the recording starts afresh. The view is placed anew: a frame without the own position
    // records nothing and cuts nothing, and the clip the next frame cuts ends at that frame's tick.
    rig.recorder.set_clip_upload_target(ClipTarget { "https://clips.example/up", "zone-token" });
    // The new recording starts without a placed view. The death armed here is due on the unplaced
    // frame, which cuts nothing.
    rig.own().position_valid = 0;
    rig.arm_cut();
    rig.frame();
    EXPECT_FALSE(rig.recorder.take_clip_upload().has_value());
    // The enemy is gone since: the roster names it (the killer) only if it was still remembered.
    (void)rig.players.remove_player(RIG_ENEMY_ID);
    rig.own().position_valid = 1;
    rig.frame();
    auto const upload_after = rig.recorder.take_clip_upload();
    ASSERT_TRUE(upload_after.has_value());
    auto const fresh = test::decode_death_clip(upload_after->bytes);
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_TRUE(fresh->frame_ticks.empty()) << "the frames before the reset are forgotten";
    ASSERT_EQ(fresh->roster.size(), 1u);
    EXPECT_EQ(fresh->roster[0].id, RIG_OWN_ID);
}

TEST(ClipRecorder, ANewerClipReplacesOneStillWaitingAndAnOversizedClipIsDropped)
{
    RecorderRig rig;
    DeathScript script { rig };
    script.fly(10);
    // The first death is armed after 10 frames and cut 51 frames later. Its clip is left waiting
    // in the slot.
    rig.recorder.arm_death_clip(death_at(rig.tick));
    script.fly(51);
    ASSERT_TRUE(rig.recorder.wants_death()) << "the first clip is cut";
    uint32_t const second = rig.tick;
    // The second death's clip is cut without the first being taken, and it takes the slot.
    rig.recorder.arm_death_clip(death_at(second));
    script.fly(51);
    auto const upload = rig.recorder.take_clip_upload();
    ASSERT_TRUE(upload.has_value());
    auto const clip = test::decode_death_clip(upload->bytes);
    ASSERT_TRUE(clip) << clip.error();
    EXPECT_EQ(clip->death_tick, second);
    EXPECT_FALSE(rig.recorder.take_clip_upload().has_value()) << "only the newest waited";

    test::LogCapture log;
    // A 64-byte limit is too small for this clip, so the cut clip is logged and dropped instead of
    // uploaded.
    RecorderRig small(10'000, 64);
    DeathScript small_script { small };
    small_script.fly(10);
    small.recorder.arm_death_clip(death_at(small.tick));
    small_script.fly(51);
    EXPECT_FALSE(small.recorder.take_clip_upload().has_value());
    EXPECT_TRUE(log.contains("more than the 64 it may have; dropping it"));
}

}
}
