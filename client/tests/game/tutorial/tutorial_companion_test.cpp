// The targets and the companion: patrols, one target at a time, kills, deflections, duel hits, the companion's
// modes, its leash and its fire cadence.
#include "tutorial/tutorial_bench.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quellix::tutorial {
namespace {

using simulation::WEAPON_BOMB;
using simulation::WEAPON_BULLET;
using simulation::WEAPON_BURST;
using simulation::WEAPON_REPEL;
using simulation::WEAPON_THOR;
using test::tile_centre;
using test::TutorialBench;

// Lesson indices into the stage table, matching the enum in the director tests (Enemies 4, Bombs
// 5, Mines 6, Repel 10, Duel 14); stage 7, used below, is the burst lesson, where the companion
// circles.
constexpr uint64_t ENEMIES = 4;
constexpr uint64_t BOMBS = 5;
constexpr uint64_t MINES = 6;
constexpr uint64_t REPEL = 10;
constexpr uint64_t DUEL = 14;

// Positions are in thousandths of a pixel with 16000 per tile, so integer division gives the tile
// column; tile_centre(506, y).x is 8'104'000, which divides back to 506.
int32_t tile_x_of(player::Player const& record) { return record.position.x / test::TILE; }

TEST(TutorialTargets, APatrolTurnsAtItsColumns)
{
    TutorialBench bench;
    // start_stage runs one tick, which spawns the first target, id 16, and then drops the lesson's
    // opening lines.
    bench.start_stage(ENEMIES);
    // The patrolling target is the second: destroy the first to bring it out.
    bench.hooks({ bench.hit(16, WEAPON_BULLET) });
    // Killing 16 brings out 17 and drops 16 from the list, so exactly one dummy stays tracked.
    ASSERT_EQ(bench.director.dummies.size(), 1u);
    auto const id = bench.director.dummies[0].id;
    EXPECT_EQ(id, 17);
    auto& target = *bench.players.find_player_mut(id);
    EXPECT_EQ(target.position, tile_centre(506, 498));
    EXPECT_EQ(target.name, "Target");
    EXPECT_EQ(target.frequency, 1);

    struct Seen {
        int32_t tile_x;
        int32_t velocity;
        uint8_t rotation;
    };
    std::vector<Seen> turns;
    int32_t last_velocity = 0;
    // Each change of horizontal velocity is recorded, including the first one from 0, and the loop
    // stops after three changes; the 2000-tick cap ends the test if the target never turns.
    for (int step = 0; step < 2000 && turns.size() < 3; ++step) {
        bench.tick();
        if (target.velocity.x != last_velocity) {
            turns.push_back({ tile_x_of(target), target.velocity.x, target.rotation });
            last_velocity = target.velocity.x;
        }
        // The player update's part: the record moves by its velocity.
        target.position.x += target.velocity.x;
        EXPECT_EQ(target.velocity.y, 0);
        // The director stamps the record's update tick on every tick it steers the target.
        EXPECT_EQ(target.last_update_tick, bench.now);
    }
    ASSERT_EQ(turns.size(), 3u);
    // The first change is the start of the patrol: 900 units a tick to the right, facing rotation
    // 10, which the duel facing test shows is right.
    EXPECT_EQ(turns[0].velocity, 900);
    EXPECT_EQ(turns[0].rotation, 10);
    EXPECT_EQ(turns[1].velocity, -900);
    EXPECT_EQ(turns[1].rotation, 30);
    // From column 506 the turn at 522 is 16 tiles, 256'000 units, about 284 ticks at 900; the
    // target then flies left at -900 facing 30 and turns back at column 498.
    EXPECT_EQ(turns[1].tile_x, 522);
    EXPECT_EQ(turns[2].velocity, 900);
    EXPECT_EQ(turns[2].tile_x, 498);
}

TEST(TutorialTargets, TheEnemiesComeOneAtATimeAndTwoKillsComplete)
{
    TutorialBench bench;
    bench.start_stage(ENEMIES);
    ASSERT_EQ(bench.director.dummies.size(), 1u);
    // Only the first of the two enemies exists when the lesson starts; 17 is not in the table yet.
    EXPECT_EQ(bench.players.find_player(16)->position, tile_centre(518, 505));
    EXPECT_EQ(bench.players.find_player(17), nullptr);

    // A killed target's respawn countdown is the enter delay plus 103: 200 gives 303 here, and -5
    // below gives 103 because a negative delay counts as 0.
    bench.settings.enter_delay = 200;
    bench.hooks({ bench.hit(16, WEAPON_BULLET) });
    auto const& first = *bench.players.find_player(16);
    EXPECT_EQ(first.respawn_countdown, 303);
    EXPECT_EQ(first.explosion_timer, 72u);
    EXPECT_NE(bench.players.find_player(17), nullptr);
    EXPECT_EQ(bench.director.dummies.size(), 1u);

    bench.settings.enter_delay = -5;
    bench.hooks({ bench.hit(17, WEAPON_BULLET) });
    EXPECT_EQ(bench.players.find_player(17)->respawn_countdown, 103) << "a negative enter delay counts as 0";
    EXPECT_TRUE(bench.director.dummies.empty());
    // Each kill adds one progress line carrying the running count, in kill order.
    EXPECT_EQ(bench.take_lines(),
        (std::vector<std::string> {
            R"({"kind":"progress","id":"enemies","value":1})", R"({"kind":"progress","id":"enemies","value":2})" }));
    // The goal is checked in the tick, not in the hooks, so stage_complete turns true only after
    // the next tick.
    bench.tick();
    EXPECT_TRUE(bench.director.stage_complete);
}

TEST(TutorialTargets, WhatCountsAsAHit)
{
    struct Case {
        char const* name;
        uint64_t stage;
        simulation::WeaponEvents events;
        uint64_t kills;
        std::size_t deflects;
    };
    // This bench only builds events, through the const hit(); each case below gets a fresh bench
    // of its own.
    TutorialBench const reference;
    auto hit
        = [&](player::PlayerId victim, uint8_t type, uint8_t mine = 0) { return reference.hit(victim, type, mine); };
    // from and with_kind copy an event and change one field, so owner and event kind filtering are
    // tested apart.
    auto from = [&](simulation::WeaponEvent event, player::PlayerId owner) {
        event.owner = owner;
        return event;
    };
    auto with_kind = [&](simulation::WeaponEvent event, simulation::WeaponEventKind kind) {
        event.kind = kind;
        return event;
    };
    // In the bombs lesson the target is id 16; in the enemies lesson too.
    Case const cases[] = {
        { "a bomb destroys the bombs target", BOMBS, { hit(16, WEAPON_BOMB) }, 1, 0 },
        { "a thor counts as a bomb", BOMBS, { hit(16, WEAPON_THOR) }, 1, 0 },
        { "a bullet glances off the bombs target", BOMBS, { hit(16, WEAPON_BULLET) }, 0, 1 },
        { "a mine is no bomb", BOMBS, { hit(16, WEAPON_BOMB, 1) }, 0, 1 },
        { "two bullets of a volley in one tick are one kill", ENEMIES,
            { hit(16, WEAPON_BULLET), hit(16, WEAPON_BULLET) }, 1, 0 },
        { "a wrong weapon after the kill in the same tick is skipped", ENEMIES,
            { hit(16, WEAPON_BULLET), hit(16, WEAPON_BOMB) }, 1, 0 },
        { "bursts, repels and the like count for nothing", BOMBS,
            { hit(16, WEAPON_BURST), hit(16, WEAPON_REPEL), hit(16, simulation::WEAPON_SHRAPNEL) }, 0, 0 },
        { "someone else's hit counts for nothing", BOMBS, { from(hit(16, WEAPON_BOMB), 2) }, 0, 0 },
        { "an ended weapon is no hit", BOMBS, { with_kind(hit(16, WEAPON_BOMB), simulation::WeaponEventKind::Ended) },
            0, 0 },
        { "the companion is no target in the enemies lesson", ENEMIES, { hit(COMPANION_ID, WEAPON_BULLET) }, 0, 0 },
        { "nor in the bombs lesson, even with the wrong weapon", BOMBS, { hit(COMPANION_ID, WEAPON_BULLET) }, 0, 0 },
        { "a mine on the companion is the mines lesson's kill", MINES, { hit(COMPANION_ID, WEAPON_BOMB, 1) }, 1, 0 },
        { "a bullet on the companion in the mines lesson deflects", MINES, { hit(COMPANION_ID, WEAPON_BULLET) }, 0, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TutorialBench bench;
        bench.start_stage(c.stage);
        // Construction is at tick 1000 and start_stage ticks to 1001, so 50 more ticks put now at
        // 1051, past the 41 ticks a deflect line needs after construction.
        bench.tick(50); // past the deflect throttle of the start
        bench.take_lines();
        // All of a case's events go in one call, as one tick's events: two hits on one target give
        // one kill, and a wrong weapon after that kill adds no deflect line.
        bench.hooks(c.events);
        EXPECT_EQ(bench.director.kills, c.kills);
        EXPECT_EQ(bench.lines_of("deflect").size(), c.deflects);
    }
}

TEST(TutorialTargets, DeflectLinesAreAtLeastFortyOneTicksApart)
{
    TutorialBench bench;
    bench.start_stage(BOMBS);
    // now becomes 1042 here, so the four hits land at 1042, 1082, 1083 and 1124.
    bench.tick(41);
    std::size_t lines = 0;
    for (uint32_t gap : { 0u, 40u, 1u, 41u }) {
        bench.tick(gap);
        bench.hooks({ bench.hit(16, WEAPON_BULLET) });
        // lines_of reads the whole outbox, which is never drained here, so lines is a running
        // total and only its last value is checked.
        lines = bench.lines_of("deflect").size();
        SCOPED_TRACE(gap);
    }
    // A line 42 ticks after the construction, none 40 ticks later, one 41 ticks after the first, one 41 later.
    EXPECT_EQ(lines, 3u);
    // Bullets only deflect off the bombs target, so none of the four hits is a kill.
    EXPECT_EQ(bench.director.kills, 0u);
}

TEST(TutorialTargets, TheDuelTakesThreeHits)
{
    TutorialBench bench;
    bench.start_stage(DUEL);
    // The duel starts with three hits to go.
    EXPECT_EQ(bench.director.duel_hits_left, 3u);
    bench.settings.enter_delay = 0;
    // In the duel any of the pilot's hits on the companion counts, bomb or bullet; the first two
    // emit hit lines with the hits left, and the third emits the duel's progress line instead.
    for (uint8_t type : { WEAPON_BOMB, WEAPON_BULLET, WEAPON_BULLET })
        bench.hooks({ bench.hit(COMPANION_ID, type) });
    EXPECT_EQ(bench.lines_of("hit"),
        (std::vector<std::string> { R"({"kind":"hit","left":2})", R"({"kind":"hit","left":1})" }));
    EXPECT_EQ(
        bench.lines_of("progress"), (std::vector<std::string> { R"({"kind":"progress","id":"duel","value":1})" }));
    // With enter_delay 0 the companion's countdown is 0 plus 103, the same rule as for a target.
    EXPECT_EQ(bench.companion().respawn_countdown, 103);
    EXPECT_EQ(bench.companion().explosion_timer, 72u);
    bench.tick();
    EXPECT_TRUE(bench.director.stage_complete);
}

TEST(TutorialTargets, TheDuelEndsWhenItsTimeRunsOut)
{
    TutorialBench bench;
    bench.start_stage(DUEL);
    // start_stage already ran one tick, so after 5998 + 1 more the duel has run 5999 ticks without
    // a result; the next tick ends it even with no hits.
    bench.tick(5998);
    bench.tick();
    EXPECT_FALSE(bench.director.stage_complete) << "5999 ticks after the start";
    bench.tick();
    EXPECT_TRUE(bench.director.stage_complete);
}

TEST(TutorialCompanion, ModesPutItWhereTheLessonWantsIt)
{
    struct Case {
        char const* name;
        uint64_t stage;
        player::IntVec2 start;
        /// Where the companion is after the step, or none when it is steered (then `limit` caps its speed).
        std::optional<player::IntVec2> placed;
        float limit;
    };
    // Stage 0 is rotate and 7 is burst; a parked companion lands on the same fixed point whatever
    // its start position.
    Case const cases[] = {
        { "parked in the first lessons", 0, tile_centre(500, 500), player::IntVec2 { 7'496'000, 4'808'000 }, 0 },
        { "parked in the mines lesson while no mine is out", MINES, tile_centre(500, 500),
            player::IntVec2 { 7'496'000, 4'808'000 }, 0 },
        { "circling its station", 7, tile_centre(500, 500), std::nullopt, 1600 },
        { "escorting the pilot", REPEL, tile_centre(470, 470), std::nullopt, 1300 },
        { "duelling the pilot", DUEL, tile_centre(470, 470), std::nullopt, 1150 },
        { "brought back from beyond the leash", 7, tile_centre(512, 573), std::nullopt, 1600 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TutorialBench bench;
        bench.start_stage(c.stage);
        bench.companion().position = c.start;
        // One tick per case: placed modes set a position and zero velocity, while steered modes
        // set a velocity whose length is the mode's speed.
        bench.tick();
        auto const& drone = bench.companion();
        EXPECT_EQ(drone.last_update_tick, bench.now);
        if (c.placed) {
            EXPECT_EQ(drone.position, *c.placed);
            EXPECT_EQ(drone.velocity, player::IntVec2 {});
            continue;
        }
        float const speed = std::hypot(static_cast<float>(drone.velocity.x), static_cast<float>(drone.velocity.y));
        // The margins allow for the rounding of the velocity components to integers.
        EXPECT_GT(speed, c.limit - 2.0f);
        EXPECT_LE(speed, c.limit + 1.0f);
    }

    // From tile (512, 573), 61 tiles below the pilot, the companion is first put back on its
    // station, the bench's starting drone position, and steered from there.
    TutorialBench leash;
    leash.start_stage(7);
    leash.companion().position = tile_centre(512, 573);
    leash.tick();
    EXPECT_EQ(leash.companion().position, (player::IntVec2 { 8'200'000, 7'816'000 }));
}

TEST(TutorialCompanion, ItFliesToTheNewestMine)
{
    TutorialBench bench;
    bench.start_stage(MINES);
    // The pilot's two mines share a y and a bomb follows them; only entries with mine_flag set
    // count, and the later mine in the list is the newest.
    simulation::Weapon mine;
    mine.owner = 1;
    mine.description.type = WEAPON_BOMB;
    mine.description.mine_flag = 1;
    mine.x = 8'000'000;
    mine.y = 8'000'000;
    bench.weapons.weapons.push_back(mine);
    mine.x = 8'400'000; // the newer one
    bench.weapons.weapons.push_back(mine);
    simulation::Weapon bomb = mine; // a bomb is no mine
    bomb.description.mine_flag = 0;
    bomb.x = 0;
    bench.weapons.weapons.push_back(bomb);

    bench.tick();
    auto const& drone = bench.companion();
    // On the first tick of a mine chase the companion is placed on its station before it moves.
    EXPECT_EQ(drone.position, (player::IntVec2 { 8'200'000, 7'816'000 })) << "it leaves the dock from its station";
    for (int i = 0; i < 400; ++i) {
        bench.tick();
        auto const velocity = drone.velocity;
        EXPECT_LE(std::hypot(static_cast<float>(velocity.x), static_cast<float>(velocity.y)), 1501.0f);
        // The bench moves the record by its velocity; without this the companion would never get
        // any closer to the mine.
        bench.companion().position.x += velocity.x;
        bench.companion().position.y += velocity.y;
    }
    // The station is about 272'000 units from (8'400'000, 8'000'000), and 400 ticks at up to 1500
    // cover it, leaving the companion within 200 units of the newest mine.
    EXPECT_NEAR(drone.position.x, 8'400'000, 200);
    EXPECT_NEAR(drone.position.y, 8'000'000, 200);
}

TEST(TutorialCompanion, ItFacesThePilotInTheDuel)
{
    TutorialBench bench;
    bench.start_stage(DUEL);
    bench.companion().position = tile_centre(512, 500); // straight above the pilot at (512, 512)
    bench.tick();
    // Rotation takes 40 steps per full turn, as the rotate lesson's tests show, with 10 pointing
    // right and 20 pointing down.
    EXPECT_EQ(bench.companion().rotation, 20) << "pointing down";
    bench.companion().position = tile_centre(500, 512); // to the pilot's left
    bench.tick();
    EXPECT_EQ(bench.companion().rotation, 10) << "pointing right";
}

TEST(TutorialCompanion, FireCadence)
{
    // The duel: a bullet every 110 ticks while the pilot is within 14 tiles.
    TutorialBench duel;
    // The companion is put back at tile (512, 505), seven tiles above the pilot, before every
    // tick, so only the fire timer varies.
    duel.start_stage(DUEL);
    std::vector<uint32_t> shots;
    for (int i = 0; i < 400; ++i) {
        duel.companion().position = tile_centre(512, 505);
        auto const before = duel.weapons.weapons.size();
        duel.tick();
        // A new entry in the weapon list is the companion's shot, and its tick is kept to measure
        // the gaps.
        if (duel.weapons.weapons.size() > before)
            shots.push_back(duel.now);
    }
    ASSERT_GE(shots.size(), 3u);
    EXPECT_EQ(shots[1] - shots[0], 110u);
    EXPECT_EQ(shots[2] - shots[1], 110u);
    EXPECT_EQ(duel.weapons.weapons.front().description.type, WEAPON_BULLET);
    EXPECT_EQ(duel.weapons.weapons.front().owner, COMPANION_ID);

    // Out of range: nothing, and the first shot comes as soon as the range holds.
    TutorialBench far;
    far.start_stage(DUEL);
    // Tile (512, 490) is 22 tiles from the pilot, beyond the 14-tile range, so nothing is fired.
    far.companion().position = tile_centre(512, 490);
    far.tick();
    EXPECT_TRUE(far.weapons.weapons.empty());

    // The escort: a bomb at most every 480 ticks and never while one of its bombs flies.
    TutorialBench escort;
    escort.start_stage(REPEL);
    // Nine tiles above the pilot; the first bomb comes on the first escort tick.
    escort.companion().position = tile_centre(512, 503);
    escort.tick();
    ASSERT_EQ(escort.weapons.weapons.size(), 1u);
    EXPECT_EQ(escort.weapons.weapons[0].description.type, WEAPON_BOMB);
    // Nothing here moves or ends weapons, so the bomb stays in the list, and while it is there the
    // 480-tick cadence passes without a new shot.
    escort.tick(480);
    EXPECT_EQ(escort.weapons.weapons.size(), 1u) << "its bomb is still in flight";
    // Once the list is empty the overdue bomb comes on the very next tick.
    escort.weapons.weapons.clear();
    escort.tick();
    EXPECT_EQ(escort.weapons.weapons.size(), 1u) << "the fire tick passed while the bomb flew";

    TutorialBench early;
    early.start_stage(REPEL);
    early.companion().position = tile_centre(512, 503);
    early.tick();
    early.weapons.weapons.clear();
    // Even with the bomb gone at once, the next one waits the full 480 ticks from the last shot.
    early.tick(479);
    EXPECT_TRUE(early.weapons.weapons.empty()) << "480 ticks between two bombs";
    early.tick();
    EXPECT_EQ(early.weapons.weapons.size(), 1u);

    TutorialBench dead;
    dead.start_stage(DUEL);
    // A pilot without a valid position is no target: over 200 ticks the companion neither fires
    // nor moves.
    dead.own().position_valid = 0;
    dead.companion().position = tile_centre(512, 505);
    dead.tick(200);
    EXPECT_TRUE(dead.weapons.weapons.empty()) << "no shot at a pilot without a position";
    EXPECT_EQ(dead.companion().velocity, player::IntVec2 {}) << "and it holds still";
}

TEST(TutorialCompanion, NearestBombIsTheCompanionsNearestBomb)
{
    TutorialBench bench;
    // An empty weapon list gives no nearest bomb.
    EXPECT_FALSE(nearest_companion_bomb(bench.players, bench.weapons));
    auto add = [&](player::PlayerId owner, uint8_t type, uint8_t mine, int32_t x) {
        simulation::Weapon weapon;
        weapon.owner = owner;
        weapon.description.type = type;
        weapon.description.mine_flag = mine;
        weapon.x = x;
        weapon.y = bench.own().position.y;
        bench.weapons.weapons.push_back(weapon);
    };
    int32_t const own_x = bench.own().position.x;
    // Only the companion's non-mine bombs qualify, proximity bombs included; the mine at +1000 and
    // the pilot's bomb at +2000 are nearer but skipped, so the bomb 30'000 left wins over the one
    // 50'000 right.
    add(COMPANION_ID, WEAPON_BOMB, 0, own_x + 50'000);
    add(COMPANION_ID, WEAPON_BOMB, 1, own_x + 1'000); // a mine
    add(1, WEAPON_BOMB, 0, own_x + 2'000); // the pilot's
    add(COMPANION_ID, simulation::WEAPON_PROXIMITY_BOMB, 0, own_x - 30'000);
    auto const nearest = nearest_companion_bomb(bench.players, bench.weapons);
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->position.x, own_x - 30'000);
    // The distance is taken from the pilot's position, here along x alone.
    EXPECT_FLOAT_EQ(nearest->distance, 30'000.0f);
    // Without a valid pilot position there is nothing to measure from, so the result is empty.
    bench.own().position_valid = 0;
    EXPECT_FALSE(nearest_companion_bomb(bench.players, bench.weapons));
}

}
}
