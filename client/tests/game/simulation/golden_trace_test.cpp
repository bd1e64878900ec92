// Golden traces: five scripted arenas run for a few hundred ticks across the 31-bit tick wrap, every position,
// weapon, ball, prize, flag, packet and event written to a CSV and compared with the reviewed copy under
// fixtures/. A change in any rule of the simulation shows here as the first line that differs.
//
// To write the traces again after a deliberate change: QUELLIX_UPDATE_GOLDEN=1 build/client/tests/simulation_tests
// --gtest_filter='GoldenTrace.*', then review the difference before committing it.
#include "simulation/flag/flags.h"
#include "simulation/player_simulation.h"
#include "simulation/prize/prizes.h"
#include "simulation/ship_stats.h"

#include "base/game_time.h"
#include "simulation/simulation_test_support.h"
#include "support/golden_file.h"
#include "support/recording_packet_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <sstream>
#include <string>

namespace quellix::simulation {
namespace {

using namespace testing_support;
using player::IntVec2;
using player::Player;
using player::PlayerId;

// 150 ticks short of the mask. Every script runs 300 or 400 steps, so the wrap falls near step 150
// and each trace spans it.
constexpr uint32_t GOLDEN_START_TICK = base::TICK_MASK - 150;

// Builds the whole trace as one string, opened by one header row per row kind naming its columns.
// Changing any format string below changes every golden file and needs its header row changed to
// match.
class Trace {
public:
    explicit Trace(std::string_view title)
    {
        m_text += fmt::format("# {}\n", title);
        m_text += "# P,tick,id,valid,x,y,vx,vy,rotation,status,correction_x,correction_y,glide_x,glide_y,respawn\n";
        m_text += "# W,tick,serial,type,x,y,vx,vy,life,owner,bounces,armed\n";
        m_text += "# E,tick,kind,player,x,y,serial,owner,direct,ball,vx,vy,tile_x,tile_y,impact_speed\n";
        m_text += "# B,tick,ball,motion,in_play,x,y,vx,vy,speed_factor,hold_off,carrier\n";
        m_text += "# S,tick,packet bytes in hex\n";
        m_text += "# Z,tick,kind,tile_x,tile_y,lifetime\n";
        m_text += "# F,tick,flag,status,carrier,hold_off,cooldown,tile_x,tile_y,frequency\n";
        m_text += "# O,tick,energy,maximum_energy,guns,bombs,bounty,owned,repels,shrapnel\n";
        m_text += "# M,tick,slot,colour,text\n";
    }

    // One P row per player record, in the table's order, stamped with the tick the caller passes.
    void players(uint32_t tick, player::PlayerTable const& table)
    {
        for (Player const& p : table.records())
            m_text += fmt::format("P,{},{},{},{},{},{},{},{},{},{},{},{},{},{}\n", tick, p.id, p.position_valid,
                p.position.x, p.position.y, p.velocity.x, p.velocity.y, p.rotation, p.status, p.display_correction.x,
                p.display_correction.y, p.glide_offset.x, p.glide_offset.y, p.respawn_countdown);
    }
    void weapons(uint32_t tick, WeaponList const& list)
    {
        for (Weapon const& w : list.weapons)
            m_text += fmt::format("W,{},{},{},{},{},{},{},{},{},{},{}\n", tick, w.serial, w.description.type, w.x, w.y,
                w.velocity_x, w.velocity_y, w.life, w.owner, w.description.bounces_left,
                w.description.in_volley_or_armed);
    }
    // Uses each event's own tick rather than a passed one. impact_speed is a floating value,
    // written with three decimals so the text compares exactly.
    void events(WeaponEvents const& events)
    {
        for (WeaponEvent const& e : events)
            m_text += fmt::format("E,{},{},{},{},{},{},{},{},{},{},{},{},{},{:.3f}\n", e.tick, static_cast<int>(e.kind),
                e.player, e.x, e.y, e.serial, e.owner, e.direct_hit, e.ball, e.velocity_x, e.velocity_y, e.tile_x,
                e.tile_y, e.impact_speed);
    }
    // Writes only balls whose motion is not None, each with its index in the ball array.
    void balls(uint32_t tick, BallState const& state)
    {
        for (std::size_t i = 0; i < BALL_COUNT; ++i) {
            BallRecord const& b = state.balls[i];
            if (b.motion != BallMotion::None)
                m_text += fmt::format("B,{},{},{},{},{},{},{},{},{},{},{}\n", tick, i, static_cast<int>(b.motion),
                    b.in_play ? 1 : 0, b.x, b.y, b.velocity_x, b.velocity_y, b.speed_factor, b.catch_hold_off,
                    b.carrier);
        }
    }
    // Packets sent since the last call.
    void packets(uint32_t tick, test::RecordingPacketSink const& sink)
    {
        // m_packets_seen remembers how many packets were already written, so each packet appears
        // once, on the tick it was first seen, as two lower-case hex digits per byte.
        for (; m_packets_seen < sink.reliable().size(); ++m_packets_seen) {
            m_text += fmt::format("S,{},", tick);
            for (uint8_t const byte : sink.reliable()[m_packets_seen])
                m_text += fmt::format("{:02x}", byte);
            m_text += '\n';
        }
    }
    void prizes(uint32_t tick, prize::PrizeState const& state)
    {
        for (auto const& p : state.prizes)
            m_text += fmt::format("Z,{},{},{},{},{}\n", tick, p.kind, p.tile_x, p.tile_y, p.lifetime);
    }
    // One F row per table entry, so the row count grows as the table does.
    void flags(uint32_t tick, flag::FlagTable const& flags)
    {
        for (std::size_t i = 0; i < flags.size(); ++i) {
            auto const& f = flags[i];
            m_text += fmt::format("F,{},{},{},{},{},{},{},{},{}\n", tick, i, static_cast<int>(f.status), f.carrier,
                f.touch_hold_off, f.request_cooldown, f.tile_x, f.tile_y, f.frequency);
        }
    }
    void own_ship(uint32_t tick, ShipStats const& s)
    {
        m_text += fmt::format("O,{},{},{},{},{},{},{},{},{}\n", tick, s.energy, s.maximum_energy, s.guns, s.bombs,
            s.bounty, s.owned, s.repels, s.shrapnel);
    }
    // Messages shown since the last call (a slot whose timer was just set to 500).
    void messages(uint32_t tick, TimedMessageList const& list)
    {
        // PrizesAndFlags calls this before tick_timed_messages in the same step, so a slot set
        // this step still shows the full timer.
        for (std::size_t i = 0; i < list.slots.size(); ++i) {
            if (list.slots[i].timer == TIMED_MESSAGE_TICKS)
                m_text += fmt::format("M,{},{},{},{}\n", tick, i, colour_row(list.slots[i].colour), list.slots[i].text);
        }
    }

    std::string const& text() const { return m_text; }

private:
    std::string m_text;
    std::size_t m_packets_seen { 0 };
};

// The fixture is the trace name plus .csv in the QUELLIX_SIMULATION_FIXTURES directory;
// check_golden_file compares it with the trace.
void check_golden(std::string const& name, std::string const& trace)
{
    test::check_golden_file(std::filesystem::path(QUELLIX_SIMULATION_FIXTURES) / (name + ".csv"), trace);
}

// Every remote ship reports each tick unless it has gone silent.
void report(player::PlayerTable& table, uint32_t tick, std::initializer_list<PlayerId> silent = {})
{
    // Stamps last_update_tick with the tick for every player not listed in silent, the own ship
    // included. A silent ship keeps its older stamp and ages from the step it goes quiet.
    table.change_where([&](Player const& p) { return std::find(silent.begin(), silent.end(), p.id) == silent.end(); },
        [&](Player& p) { p.last_update_tick = tick; });
}

// A description with only the type set; every other field keeps WeaponDescription's defaults until
// a script fills it.
WeaponDescription shot_of(uint8_t type)
{
    WeaponDescription shot;
    shot.type = type;
    return shot;
}

// Spawns the shot from the shooter's current position, velocity and rotation at the arena's tick.
// shooter_id must be in the table, since its lookup is dereferenced.
void fire(ArenaState& arena, player::PlayerTable const& table, arena_settings::ArenaSettings const& settings,
    PlayerId shooter_id, WeaponDescription const& shot)
{
    Player const& shooter = *table.find_player(shooter_id);
    spawn_weapons(arena.weapons, shooter, shooter.position.x, shooter.position.y, shooter.velocity.x,
        shooter.velocity.y, shooter.rotation, shot, settings, arena.tick);
}

TEST(GoldenTrace, ShipBounces)
{
    // A walled room with a pillar, a safe-zone tile and a brick of frequency 1; four ships, one of which dies
    // and one of which goes silent.
    auto const settings = plain_settings()
                              .i16(BOUNCE_FACTOR, 22)
                              .i16(ENTER_DELAY, 50)
                              .ship_u16(2, arena_settings::ship_offset::MARKER_AND_RADIUS_WORD, 10 << 3)
                              .build();
    // A room walled from (200, 200) to (260, 240) with a three-by-three solid pillar at 230..232 ×
    // 220..222.
    map::Map map = map::new_map("bounces");
    wall_box(map, 200, 200, 260, 240);
    fill(map, 230, 220, 232, 222, 1);
    map.grid.set(214, 228, map::TILE_SAFE_ZONE);
    map.grid.set(240, 210, map::TILE_BRICK);
    // The brick needs both the grid tile and this entry; its last value is the frequency 1.
    map.bricks.push_back(map::PlacedBrick { 0, map::make_tile_record(240, 210, 0), 1 });
    ArenaState arena;
    arena.tick = GOLDEN_START_TICK;
    auto table = table_of(1, ship_at(1, 1, 0, tile_centre(210, 230), { 7000, 3100 }),
        ship_at(2, 2, 1, tile_centre(250, 210), { -5300, 6100 }),
        ship_at(3, 3, 0, tile_centre(220, 205), { 12'000, -9000 }),
        ship_at(4, 4, 1, tile_centre(245, 235), { -2500, -2500 }));
    NoPrediction predictor;
    Trace trace("ship bounces: own ship 1, remote ships 2 to 4");
    for (uint32_t step = 1; step <= 300; ++step) {
        // From step 61 on, ship 3 stops reporting and its last update ages.
        report(
            table, arena.tick, step > 60 ? std::initializer_list<PlayerId> { 3 } : std::initializer_list<PlayerId> {});
        if (step == 50) {
            // At step 50 ship 4 dies, with a respawn countdown of the same 50 as ENTER_DELAY plus
            // WRECK_DRIFT_TICKS, and an explosion timer of 72.
            table.find_player_mut(4)->respawn_countdown = 50 + WRECK_DRIFT_TICKS;
            table.find_player_mut(4)->explosion_timer = 72;
        }
        if (step == 100) {
            // A received position for ship 2, 12 pixels from where it is drawn: smoothed with a glide.
            Player& two = *table.find_player_mut(2);
            RemotePositionUpdate update;
            update.x = two.position.x + 12'000;
            update.y = two.position.y - 3000;
            // The update is stamped two ticks before the arena tick, extrapolated over those two
            // ticks and checked for line of sight.
            update.ticks_to_extrapolate = 2;
            update.has_timestamp = true;
            update.packet_tick = base::tick_add(arena.tick, -2);
            update.check_line_of_sight = true;
            apply_remote_position(two, update, map, settings, predictor);
        }
        if (step == 150) {
            IntVec2 const own = table.find_player(1)->position;
            auto const tile_x = static_cast<uint32_t>(own.x / TILE);
            auto const tile_y = static_cast<uint32_t>(own.y / TILE);
            // The door goes under the own ship on three counts: map.doors, the grid tile, and
            // doors_changed.
            map.doors.push_back(map::make_tile_record(tile_x, tile_y, 163));
            map.grid.set(tile_x, tile_y, 163);
            map.doors_changed = true;
        }
        // Players and events are traced on every step, after the update.
        update_players(arena, table, map, settings);
        trace.players(arena.tick, table);
        trace.events(arena.events);
    }
    check_golden("ship_bounces", trace.text());
}

TEST(GoldenTrace, WeaponsInFlight)
{
    // The built-in settings with random shrapnel, bouncing bombs and ship 1's double barrel; a walled room with
    // a gravity well that pulls the bombs of every ship but ship 1 (the own); the own ship and two enemies firing every
    // kind of weapon.
    auto const settings
        = test::ArenaSettingsBuilder::from_default()
              .u8(RANDOM_SHRAPNEL, 1)
              .ship_u8(1, arena_settings::ship_offset::BOMB_BOUNCE_COUNT, 2)
              .ship_u32(1, SHIP_PACKED_WORD, (1u << 26) | (3u << 18) | (3u << 20) | (2u << 22) | (3u << 24))
              .i16(PROXIMITY_DISTANCE, 2)
              .ship_i16(1, SHIP_GRAVITY, 0)
              .build();
    map::Map map = map::new_map("weapons");
    wall_box(map, 300, 310, 340, 350);
    // The gravity centre is entered both as an object in object_lists[5] and as a grid tile,
    // inside a 5 × 5 TILE_GRAVITY_AREA.
    map.object_lists[5].push_back(map::make_tile_record(316, 340, map::TILE_GRAVITY_CENTRE));
    fill(map, 316, 340, 320, 344, map::TILE_GRAVITY_AREA);
    map.grid.set(318, 342, map::TILE_GRAVITY_CENTRE);
    ArenaState arena;
    arena.tick = GOLDEN_START_TICK;
    auto table = table_of(1, ship_at(1, 1, 0, tile_centre(305, 330)),
        ship_at(2, 2, 1, tile_centre(330, 328), { 0, 60 }), ship_at(3, 3, 1, tile_centre(315, 316), { 100, 0 }));
    table.find_player_mut(1)->rotation = 10;
    table.find_player_mut(2)->rotation = 30;
    table.find_player_mut(3)->rotation = 20;
    Trace trace("weapons in flight: own ship 1 against ships 2 and 3");
    for (uint32_t step = 1; step <= 400; ++step) {
        report(table, arena.tick);
        WeaponDescription shot;
        // Each scripted shot is fired before this step's update. Other steps fire a bouncing
        // bullet from ship 2 when step % 30 == 15 (15, 45, ...); none of the scripted steps is
        // such a step.
        switch (step) {
        case 5:
            shot = shot_of(WEAPON_BULLET);
            shot.bullet_bits_or_deadline = 1 | (1u << 8);
            fire(arena, table, settings, 1, shot);
            break;
        case 20:
            // A bomb against the near wall: it bounces once and ends at the far wall in random shrapnel.
            table.find_player_mut(1)->position = tile_centre(303, 330);
            table.find_player_mut(1)->rotation = 30;
            shot = shot_of(WEAPON_BOMB);
            shot.bounces_left = 1;
            shot.bomb_level = 1;
            shot.shrapnel_count = 6;
            shot.shrapnel_level = 1;
            shot.shrapnel_bounces = 1;
            shot.fingerprint = 12'345;
            fire(arena, table, settings, 1, shot);
            table.find_player_mut(1)->position = tile_centre(305, 330);
            table.find_player_mut(1)->rotation = 10;
            break;
        case 40:
            shot = shot_of(WEAPON_PROXIMITY_BOMB);
            shot.shrapnel_count = 3;
            shot.fingerprint = 777;
            fire(arena, table, settings, 2, shot);
            break;
        case 60:
            table.find_player_mut(1)->position = tile_centre(312, 336);
            shot = shot_of(WEAPON_BOMB);
            shot.mine_flag = 1;
            fire(arena, table, settings, 1, shot);
            table.find_player_mut(1)->position = tile_centre(305, 330);
            break;
        case 80:
            fire(arena, table, settings, 1, shot_of(WEAPON_BURST));
            break;
        case 100:
            fire(arena, table, settings, 3, shot_of(WEAPON_THOR));
            break;
        case 120:
            fire(arena, table, settings, 1, shot_of(WEAPON_DECOY));
            break;
        default:
            if (step % 30 == 15)
                fire(arena, table, settings, 2, shot_of(WEAPON_BOUNCING_BULLET));
            break;
        }
        update_players(arena, table, map, settings);
        trace.events(arena.events);
        // Events go in every step; players and weapons only every tenth step.
        if (step % 10 == 0) {
            trace.players(arena.tick, table);
            trace.weapons(arena.tick, arena.weapons);
        }
    }
    check_golden("weapons_in_flight", trace.text());
}

TEST(GoldenTrace, RepelsAndExtrapolation)
{
    // Smooth repels: ship 2 repels the own ship and the own ship repels ships 2 and 3, whose positions arrive
    // three ticks late every five ticks; ship 3's bullets are pushed back.
    auto const settings = test::ArenaSettingsBuilder::from_default().build();
    map::Map map = map::new_map("repels");
    wall_box(map, 480, 480, 544, 544);
    ArenaState arena;
    arena.tick = GOLDEN_START_TICK;
    // Smooth repels and an own latency of 40 ms for this arena's weapons.
    arena.weapons.repel_behavior = RepelBehavior::Smooth;
    arena.weapons.own_latency_ms = 40;
    auto table = table_of(1, ship_at(1, 1, 0, tile_centre(512, 512), { 1500, 0 }),
        ship_at(2, 2, 1, tile_centre(516, 512), { -1200, 400 }), ship_at(3, 3, 1, tile_centre(508, 518), { 900, -700 }),
        ship_at(4, 4, 0, tile_centre(500, 500)));
    // Four latency samples each for the two remote ships.
    for (PlayerId const id : { PlayerId { 2 }, PlayerId { 3 } }) {
        Player& remote = *table.find_player_mut(id);
        remote.latency_samples = { 2, 3, 2, 4 };
        remote.latency_sample_count = 4;
    }
    table.find_player_mut(3)->rotation = 5;
    // What the remote ships' own clients fly, sent three ticks late.
    std::vector<Player> truth { *table.find_player(2), *table.find_player(3) };
    std::vector<std::vector<Player>> history;
    NoPrediction predictor;
    Trace trace("repels (smooth) and extrapolated remote positions");
    for (uint32_t step = 1; step <= 300; ++step) {
        report(table, arena.tick);
        for (Player& ship : truth)
            move_player(map, settings, ship);
        // history[i] holds the truth after step i + 1.
        history.push_back(truth);
        if (step == 10 || step == 100)
            fire(arena, table, settings, 2, shot_of(WEAPON_REPEL));
        if (step == 50 || step == 150)
            fire(arena, table, settings, 1, shot_of(WEAPON_REPEL));
        if (step % 20 == 5)
            fire(arena, table, settings, 3, shot_of(WEAPON_BULLET));
        // On every fifth step, once four entries exist, history[size - 4] is the truth from three
        // steps earlier. At step 5, the first such step, that is the state after step 2.
        if (step % 5 == 0 && history.size() > 3) {
            auto const& late = history[history.size() - 4];
            for (Player const& sent : late) {
                Player& remote = *table.find_player_mut(sent.id);
                // The sent velocity is installed before apply_remote_position runs.
                remote.velocity = sent.velocity;
                RemotePositionUpdate update;
                update.x = sent.position.x;
                update.y = sent.position.y;
                update.ticks_to_extrapolate = 3;
                update.has_timestamp = true;
                update.packet_tick = base::tick_add(arena.tick, -3);
                update.check_line_of_sight = true;
                apply_remote_position(remote, update, map, settings, predictor);
                // This overrides the stamp report() gave this step, so the ship's last update is
                // the packet's tick, three ticks back.
                remote.last_update_tick = update.packet_tick;
            }
        }
        update_players(arena, table, map, settings);
        trace.players(arena.tick, table);
        trace.events(arena.events);
        if (step % 10 == 0)
            trace.weapons(arena.tick, arena.weapons);
    }
    check_golden("repels_and_extrapolation", trace.text());
}

TEST(GoldenTrace, BallsAndGoals)
{
    // A field across the centre line, goals at both ends, region mode 1 and walls on: a ball thrown by frequency
    // 1 scores on the left, one thrown by the own ship (frequency 0) passes its own goal and bounces off the wall
    // behind it; the own ship is given a ball that it throws back by itself 50 ticks later, and then picks up a
    // ball rolling toward it once the carry delay has passed.
    auto const settings = plain_settings()
                              .u8(GOAL_MODE, 1)
                              .u8(BALL_WALLS, 1)
                              .i16(BALL_CARRY_DELAY, 30)
                              .every_ship_u16(SHIP_BALL_FRICTION, 20)
                              .every_ship_u16(SHIP_BALL_PICKUP_DISTANCE, 18)
                              .every_ship_u16(SHIP_BALL_AUTO_THROW, 50)
                              .every_ship_u16(SHIP_BALL_THROW_SPEED, 4000)
                              .build();
    map::Map map = map::new_map("balls");
    // A field walled from 490 to 534 across and 500 to 524 down, with a goal just inside each end
    // wall on row 512.
    wall_box(map, 490, 500, 534, 524);
    map.grid.set(491, 512, map::TILE_GOAL);
    map.grid.set(533, 512, map::TILE_GOAL);
    ArenaState arena;
    arena.tick = GOLDEN_START_TICK;
    auto table = table_of(1, ship_at(1, 1, 0, tile_centre(500, 508), { 0, 0 }),
        ship_at(2, 2, 1, tile_centre(520, 516), { -300, 0 }), ship_at(3, 3, 1, tile_centre(528, 506)));
    table.find_player_mut(1)->rotation = 10;
    using Report = net::packet::ServerPacket::BallPosition;
    Trace trace("balls and goals: region mode 1");
    for (uint32_t step = 1; step <= 400; ++step) {
        report(table, arena.tick);
        // Report times use the arena tick before this step's update advances it.
        uint32_t const time = arena.tick;
        // Step 1 launches ball 0, last carried by player 2 (frequency 1), at -4000, and ball 1,
        // last carried by the own ship, at -3000.
        if (step == 1) {
            apply_ball_position(
                arena.balls, table, settings, Report { 0, 520 * 16 + 8, 512 * 16 + 8, -4000, 0, 2, time });
            apply_ball_position(
                arena.balls, table, settings, Report { 1, 505 * 16 + 8, 512 * 16 + 8, -3000, 0, 1, time });
        }
        // Time 0 with the own ship as carrier is a catch, which starts the own catch with
        // SHIP_BALL_AUTO_THROW's 50.
        if (step == 200)
            apply_ball_position(arena.balls, table, settings, Report { 2, 500 * 16 + 8, 508 * 16 + 8, 0, 0, 1, 0 });
        if (step == 255) // the zone's report of the automatic throw
            apply_ball_position(
                arena.balls, table, settings, Report { 2, 500 * 16 + 8, 508 * 16 + 8, -4000, 0, 1, time });
        // Ball 3, last carried by player 3, starts 100 pixels right of ball 2's report position,
        // moving left at -2000.
        if (step == 320)
            apply_ball_position(
                arena.balls, table, settings, Report { 3, 500 * 16 + 108, 508 * 16 + 8, -2000, 0, 3, time });
        update_players(arena, table, map, settings);
        trace.events(arena.events);
        // Balls and players every fifth step; events every step.
        if (step % 5 == 0) {
            trace.balls(arena.tick, arena.balls);
            trace.players(arena.tick, table);
        }
    }
    check_golden("balls_and_goals", trace.text());
}

TEST(GoldenTrace, PrizesAndFlags)
{
    // Prizes generated round the centre while the own ship sweeps the area; dropped flags that the own ship
    // touches and that the zone then gives it, until the carry timer asks to drop them.
    std::vector<std::pair<std::size_t, uint8_t>> const weights { { 0, 10 }, { 2, 5 }, { 7, 20 }, { 8, 10 }, { 12, 5 },
        { 14, 5 }, { 18, 10 }, { 20, 10 }, { 24, 3 } };
    // FLAG_CARRY_MODE 1 makes claims carried. FLAG_DROP_DELAY 120 starts each carrier's flag_timer
    // at 120, which the carry timer counts down to its drop request.
    auto builder = test::ArenaSettingsBuilder::from_default()
                       .i16(arena_settings::record_offset::PRIZE_GENERATION_1292, 8000)
                       .i16(arena_settings::record_offset::PRIZE_GENERATION_1294, 10)
                       .i16(arena_settings::record_offset::PRIZE_GENERATION_1296, 40)
                       .i16(arena_settings::record_offset::PRIZE_GENERATION_1298, 0)
                       .i16(arena_settings::record_offset::PRIZE_GENERATION_1300, 400)
                       .i16(arena_settings::record_offset::PRIZE_GENERATION_1302, 150)
                       .i16(arena_settings::record_offset::PRIZE_CHOICE_1304, 6)
                       .u8(arena_settings::record_offset::PRIZE_BYTE_1381, 8)
                       .u8(FLAG_CARRY_MODE, 1)
                       .i32(FLAG_DROP_DELAY, 120);
    // Each pair is a prize kind and its weight, written at PRIZE_WEIGHTS + kind; kinds not listed
    // keep the defaults' weights.
    for (auto const& [kind, weight] : weights)
        builder.u8(PRIZE_WEIGHTS + kind, weight);
    auto const settings = builder.build();
    map::Map map = map::new_map("prizes");
    wall_box(map, 488, 488, 536, 536);
    fill(map, 510, 500, 514, 502, 1);
    // Player 3 is a spectator.
    auto table = table_of(1, ship_at(1, 1, 0, tile_centre(494, 494), { 4200, 2900 }),
        ship_at(2, 2, 1, tile_centre(530, 530), { -1500, -600 }),
        ship_at(3, arena_settings::SPECTATOR_SHIP, 1, tile_centre(512, 512)));
    ShipStats own;
    // The own ship's stats, reset from the settings at the start tick and passed to update_prizes.
    reset_ship(own, settings, GOLDEN_START_TICK, 1, true);
    prize::PrizeState prizes;
    // Drawn at the tick of the first update, which owes no earlier draws.
    prize::set_prize_seed(prizes, 0x5EED'1234, base::tick_add(GOLDEN_START_TICK, 1));
    flag::FlagTable flags;
    std::vector<uint32_t> const spots { map::make_tile_record(500, 500, 170), map::make_tile_record(520, 525, 170) };
    // The two owners put flags 0 and 1 AtSpot for frequencies 1 and 0. Flags 2 and 3 are then
    // dropped on (505, 498) and (527, 515).
    std::vector<uint16_t> const owners { 1, 0 };
    flag::apply_turf_owners(flags, owners, spots);
    flag::apply_flag_position(flags, { 2, 505, 498, 0xFFFF });
    flag::apply_flag_position(flags, { 3, 527, 515, 0xFFFF });
    auto messages = timed_messages_default();
    test::RecordingPacketSink sink;
    NoOwnShipWarp warp;
    ArenaState arena;
    arena.tick = GOLDEN_START_TICK;
    // How many recorded packets have been answered, counted apart from the Trace's own count of
    // packets written.
    std::size_t requests_seen = 0;
    Trace trace("prizes and flags: own ship 1 sweeping the centre");
    for (uint32_t step = 1; step <= 400; ++step) {
        report(table, arena.tick);
        // Each step runs the players update first, which advances arena.tick; flags and prizes
        // then run on that same tick.
        update_players(arena, table, map, settings);
        uint32_t const tick = arena.tick;
        flag::update_flags(flags, table, tick, settings, sink);
        prize::update_prizes(prizes, table, settings, map, tick, sink, messages, &own, warp);
        // The zone answers each flag request five ticks later (in this script, at once on the next 5th tick).
        if (step % 5 == 0) {
            // Answers each unanswered packet. One whose first byte is 0x13 is taken as a claim by
            // the own ship 1 of the flag whose id is in bytes 1 and 2, low byte first. One
            // starting with 0x15 clears ship 1's carried flags and drops flag 2 back on (505,
            // 498).
            for (; requests_seen < sink.reliable().size(); ++requests_seen) {
                auto const& packet = sink.reliable()[requests_seen];
                if (packet[0] == 0x13)
                    flag::apply_flag_pickup(
                        flags, static_cast<uint16_t>(packet[1] | (packet[2] << 8)), 1, table, spots, settings);
                if (packet[0] == 0x15) {
                    flag::clear_carried_flags(1, table);
                    flag::apply_flag_position(flags, { 2, 505, 498, 0xFFFF });
                }
            }
        }
        // Packets, events and messages every step; players, prizes, flags and own stats every
        // tenth.
        trace.packets(tick, sink);
        trace.events(arena.events);
        trace.messages(tick, messages);
        if (step % 10 == 0) {
            trace.players(tick, table);
            trace.prizes(tick, prizes);
            trace.flags(tick, flags);
            trace.own_ship(tick, own);
        }
        // Comes after messages() has picked out this step's newly set slots.
        tick_timed_messages(messages);
    }
    check_golden("prizes_and_flags", trace.text());
}

}
}
