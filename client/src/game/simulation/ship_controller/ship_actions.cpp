// The own ship's actions: items, weapons, the fire gates and the refusals; warps, antiwarp, ball throws.
#include "simulation/ship_controller/ship_actions.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "base/verify.h"
#include "map/spawn.h"
#include "net/packet/c2s.h"
#include "simulation/map_queries.h"
#include "simulation/ship_controller/ship_rules.h"
#include "simulation/ship_direction.h"
#include "simulation/simulation_log_targets.h"
#include "simulation/weapon_info.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace quellix::simulation::ship_controller {

namespace {

using arena_settings::ArenaSettings;
using arena_settings::ShipSettings;
using input::InputAction;
using player::Player;

// What try_mine, try_bomb and try_bullet return to the loop in run: Refused lets the next weapon
// try, Fired stops the loop and goes on to fire, and Ended returns from run without calling fire,
// so the gate copies are never written back.
enum class Outcome : uint8_t {
    /// Nothing fired; the next weapon may try.
    Refused,
    /// The shot and its cost are chosen.
    Fired,
    /// A ball was thrown instead: the call ends and the gate copies are dropped.
    Ended,
};

// The flash bit marks a warp-in: the controller keeps it, and the record shows it at once so that a position
// report built before the next tick carries it.
void mark_warped(ShipStats& stats, Player& own)
{
    stats.status = static_cast<uint8_t>(stats.status | player::STATUS_FLASH);
    own.status = static_cast<uint8_t>(own.status | player::STATUS_FLASH);
}

// The old position becomes a warp-out point only when it was valid; the new one is marked valid
// either way, so a ship with no position yet gains one and leaves no out-point.
void move_by_warp(ShipStats& stats, Player& own, int32_t x, int32_t y)
{
    if (own.position_valid != 0)
        stats.warp_out_points.push_back(own.position);
    own.position = player::IntVec2 { x, y };
    own.position_valid = 1;
}

// Copies the caught ball's number into the throw record before the catch is cleared.
void release_thrown_ball(BallState& balls)
{
    balls.own_throw = OwnThrow { true, balls.own_catch.ball };
    balls.own_catch.caught = false;
}

// One call of the ship's actions. The four gates hold the earliest tick at which a group may fire again; the
// call collects their new values in working copies and writes them back together when it completes.
class ShipActions {
public:
    // Reads once per call whether the own player carries a flag, whether it sits on a safe-zone
    // tile, and whether it may fire at all (not with the afterburner on when the ship's block
    // forbids firing then). Each gate copy starts from its stored gate.
    ShipActions(ShipStats& stats, input::ActionSets const& input, ShipControlArena& arena, Player& own, uint32_t tick,
        bool afterburner)
        : m_stats(stats)
        , m_input(input)
        , m_arena(arena)
        , m_settings(arena.settings)
        , m_block(ship_block(stats, arena.settings))
        , m_own(own)
        , m_tick(tick)
        , m_flag_carrier(is_flag_carrier(own, arena.settings))
        , m_safe(on_tile(arena.map, own.position.x, own.position.y, map::TILE_SAFE_ZONE))
        , m_may_fire(!(afterburner && m_block.no_fire_while_afterburner))
        , m_bullet(stats.bullet_gate)
        , m_bomb(stats.bomb_gate)
        , m_repel(stats.repel_gate)
        , m_item(stats.item_gate)
    {
        m_bomb_delay = m_block.bomb_fire_delay;
        // A flag carrier's own bomb delay replaces the ship's when the arena sets one; a negative one means none.
        if (m_flag_carrier && m_settings.flag_carrier_bomb_fire_delay != 0)
            m_bomb_delay = static_cast<uint32_t>(std::max<int16_t>(m_settings.flag_carrier_bomb_fire_delay, 0));
        // For example, a bullet delay of 10 and a multifire delay of 25 give a 25-tick window.
        m_pending_window = std::max(m_block.bullet_fire_delay, m_block.multifire_delay);
    }

    // The order matters: repel, then bursts and thors, a decoy only while nothing is chosen, then
    // brick, rocket and portal, the ball throw, the warp, and last at most one of mine, bomb and
    // bullet. At most one shot is chosen per call, and an item chosen early skips the weapon loop.
    // Bricks, rockets and portals take effect at once rather than through the shot.
    void run()
    {
        if (m_input.holds(InputAction::Repel))
            try_repel();
        try_remembered_item(InputAction::Burst, m_stats.burst_pending, m_stats.burst_deadline, WEAPON_BURST);
        try_remembered_item(InputAction::Thor, m_stats.thor_pending, m_stats.thor_deadline, WEAPON_THOR);
        if (m_input.was_pressed(InputAction::Decoy) && !chosen())
            try_decoy();
        if (m_input.was_pressed(InputAction::Brick))
            drop_brick();
        if (m_input.was_pressed(InputAction::Rocket))
            fire_rocket();
        if (m_input.was_pressed(InputAction::Portal))
            place_portal();
        if (m_input.was_pressed(InputAction::ShootBall) && m_arena.balls.own_catch.caught
            && throw_ball(m_stats, m_arena.players, m_arena.sink, m_settings, m_arena.balls.own_catch.ball, m_tick)) {
            release_thrown_ball(m_arena.balls);
            // The throw pushes the stored gates, not the copies, to at least the throw gate, and
            // tick_after leaves a gate that already lies later. The repel gate is not touched. The
            // return skips fire, so no shot is set and the copies are not written.
            for (uint32_t* gate : { &m_stats.bomb_gate, &m_stats.item_gate, &m_stats.bullet_gate }) {
                uint32_t const reopen = after(BALL_THROW_GATE_TICKS);
                if (base::tick_after(reopen, *gate))
                    *gate = reopen;
            }
            return;
        }
        // Only a warp refused because the ship holds or awaits the ball ends the call; every other
        // warp outcome, moved or not, goes on to the weapons.
        if (m_input.was_pressed(InputAction::Warp) && !warp())
            return;
        if (!chosen()) {
            // Mine, then bomb, then bullet: the first to fire stops the loop, and a refusal lets
            // the next one try on the same tick.
            for (auto weapon : { &ShipActions::try_mine, &ShipActions::try_bomb, &ShipActions::try_bullet }) {
                Outcome const outcome = (this->*weapon)();
                if (outcome == Outcome::Ended)
                    return;
                if (outcome == Outcome::Fired)
                    break;
            }
        }
        fire();
    }

private:
    bool chosen() const { return m_shot.type != WEAPON_NONE; }
    uint32_t after(int64_t ticks) const { return base::tick_add(m_tick, static_cast<int32_t>(ticks)); }
    // Every try tests the stored gates, not the copies, so a weapon chosen earlier in the same
    // call closes no gate for another; only chosen() keeps a call to one shot.
    bool open(uint32_t gate) const { return base::tick_reached(m_tick, gate); }

    // A copy is raised to X only when X lies after the gate as it was stored before the call.
    static void raise(uint32_t& copy, uint32_t stored, uint32_t to)
    {
        // The test is against the stored gate, not the copy, so this can also pull back a copy
        // that was set later earlier in the call. For example, with 100 stored, a raise to 120
        // gives 120 and a raise to 90 leaves the copy as it was.
        if (base::tick_after(to, stored))
            copy = to;
    }

    // An item closes the repel gate briefly and the others for the bomb delay.
    void close_gates_for_item()
    {
        // These are set outright rather than raised, so choosing an item can move a gate earlier
        // than it stood.
        m_repel = after(REPEL_GATE_TICKS);
        m_bullet = after(m_bomb_delay);
        m_bomb = after(m_bomb_delay);
        m_item = after(m_bomb_delay);
    }

    void use_item(uint8_t& count)
    {
        // In the safe zone an item is not fired, so none is used.
        if (!m_safe)
            --count;
    }

    void choose_item(uint8_t type)
    {
        m_shot = WeaponDescription { type };
        // Makes fire charge no energy for the shot.
        m_item_chosen = true;
        close_gates_for_item();
    }

    void try_repel()
    {
        if (!open(m_stats.repel_gate) || m_stats.repels == 0 || !m_may_fire)
            return;
        use_item(m_stats.repels);
        choose_item(WEAPON_REPEL);
    }

    // Bursts and thors remember a press for the longer of the bullet delays, and go off on the first tick of that
    // window at which their gate allows.
    void try_remembered_item(InputAction action, uint32_t& pending, uint32_t& deadline, uint8_t type)
    {
        // For example, a press at tick 100 with a 25-tick window stays pending through tick 125
        // and is cleared at 126; meanwhile the item goes off while the key is held or while the
        // press is pending, unless another shot is already chosen.
        if (m_input.was_pressed(action)) {
            pending = 1;
            deadline = after(m_pending_window);
        }
        if (pending != 0 && base::tick_after(m_tick, deadline))
            pending = 0;
        if (chosen() || (!m_input.holds(action) && pending == 0))
            return;
        bool const thor = type == WEAPON_THOR;
        uint8_t& count = thor ? m_stats.thors : m_stats.bursts;
        // Thors wait on the bomb gate and bursts on the item gate.
        if (!open(thor ? m_stats.bomb_gate : m_stats.item_gate) || count == 0 || !m_may_fire)
            return;
        // A thor also keeps the bomb safety check, at the proximity distance plus 3, with
        // distances below -3 taken as -3 so the step count never goes negative.
        if (thor
            && enemy_near(m_settings.bomb_safety, m_arena.players.records(), m_own.position.x, m_own.position.y,
                m_own.frequency, std::max<int32_t>(m_settings.proximity_distance, -3) + 3))
            return;
        // A pending press is cleared only when the item goes off; one refused by its gate or by
        // bomb safety stays pending until its deadline.
        pending = 0;
        use_item(count);
        choose_item(type);
    }

    void try_decoy()
    {
        if (!open(m_stats.item_gate) || m_stats.decoys == 0 || !m_may_fire)
            return;
        use_item(m_stats.decoys);
        choose_item(WEAPON_DECOY);
        // The decoy carries the ship's rotation.
        m_shot.type_byte_1 = m_own.rotation;
    }

    void drop_brick()
    {
        // Unlike the other items, a brick is refused outright in the safe zone. It is reported at
        // once as a reliable packet with the ship's tile, and it sets the bullet, bomb and item
        // copies for the bomb delay but leaves the repel gate and the shot alone.
        if (!open(m_stats.item_gate) || m_stats.bricks == 0 || m_safe || !m_may_fire)
            return;
        --m_stats.bricks;
        send_reliable_logged(m_arena.sink,
            net::packet::build_brick_drop(static_cast<uint16_t>(m_own.position.x / map::TILE_UNITS),
                static_cast<uint16_t>(m_own.position.y / map::TILE_UNITS)),
            SHIP_CONTROLLER_LOG);
        m_stats.sound_events.push_back(SOUND_BRICK);
        m_bullet = after(m_bomb_delay);
        m_bomb = after(m_bomb_delay);
        m_item = after(m_bomb_delay);
    }

    void fire_rocket()
    {
        // Rockets check no gate and no fire permission; a running rocket timer is the only thing
        // that stops a second one.
        if (m_stats.rockets == 0 || m_stats.rocket_timer != 0)
            return;
        --m_stats.rockets;
        m_stats.rocket_timer = m_block.rocket_time;
        m_stats.sound_events.push_back(SOUND_ROCKET);
    }

    void place_portal()
    {
        // No gate applies here either; antiwarp_blocks may show its refusal. Placing again while a
        // portal is placed moves it to the new spot and uses another portal.
        if (m_stats.portals == 0
            || antiwarp_blocks(
                m_stats, m_arena.players, m_arena.radar_view, m_arena.messages, m_settings.antiwarp_range, m_tick))
            return;
        m_stats.portal_placed = 1;
        m_stats.portal_x = m_own.position.x;
        m_stats.portal_y = m_own.position.y;
        --m_stats.portals;
        // The portal time is signed; a negative one reads as a very long life.
        m_stats.portal_timer = static_cast<uint32_t>(int32_t { m_settings.portal_time });
        m_stats.sound_events.push_back(SOUND_PORTAL_PLACED);
    }

    // The warp key. False when the call ends here.
    bool warp()
    {
        // The checks run in order: the ball first, then antiwarp, then the own portal, then full
        // energy, then a spawn position.
        BallState const& balls = m_arena.balls;
        if (balls.own_catch.caught || balls.pickup_request.waiting) {
            show_timed_message(m_arena.messages, WARP_WITH_BALL_MESSAGE, REFUSAL_COLOUR);
            return false;
        }
        if (antiwarp_blocks(
                m_stats, m_arena.players, m_arena.radar_view, m_arena.messages, m_settings.antiwarp_range, m_tick))
            return true;
        if (m_stats.portal_placed != 0) {
            // Through the own portal: no energy is spent and the ship keeps its course.
            m_stats.portal_placed = 0;
            m_stats.portal_timer = 0;
            move_by_warp(m_stats, m_own, m_stats.portal_x, m_stats.portal_y);
            mark_warped(m_stats, m_own);
            m_stats.sound_events.push_back(SOUND_WARP);
            return true;
        }
        // A warp to a spawn point needs full energy and leaves the ship with WARP_ENERGY, stopped,
        // and warp-blocked for the arena's warp block time.
        if (m_stats.energy < m_stats.maximum_energy) {
            show_timed_message(m_arena.messages, WARP_ENERGY_MESSAGE, REFUSAL_COLOUR);
            return true;
        }
        // The tick serves as the seed for the spawn choice and for the new rotation.
        auto const spawn = map::choose_spawn_position(
            m_settings, m_arena.map, m_own.ship, m_own.frequency, m_tick, m_arena.players.size());
        // With no spawn position found the warp does nothing, but the weapons still run.
        if (!spawn)
            return true;
        move_by_warp(m_stats, m_own, spawn->x, spawn->y);
        m_own.rotation = random_rotation(m_stats, m_tick);
        mark_warped(m_stats, m_own);
        m_stats.sound_events.push_back(SOUND_WARP);
        m_stats.energy = WARP_ENERGY;
        m_own.velocity = {};
        m_stats.warp_block_timer = m_settings.warp_block_time;
        return true;
    }

    // What every weapon asks first: its key held, its gate open, something to fire and a ship allowed to fire.
    // A ball carrier whose arena forbids the weapon throws the ball instead.
    std::optional<Outcome> weapon_held_back(InputAction action, uint32_t gate, uint8_t count, bool carrier_may_fire)
    {
        // A nullopt result means the weapon may go ahead; the ball is thrown instead only when
        // every other test passed.
        if (!m_input.holds(action) || !open(gate) || count == 0 || !m_may_fire)
            return Outcome::Refused;
        if (m_arena.balls.own_catch.caught && !carrier_may_fire)
            return throw_ball_instead();
        return std::nullopt;
    }

    Outcome throw_ball_instead()
    {
        // Unlike the key throw in run, this sets the stored bomb and bullet gates outright and
        // leaves the item gate alone; Ended makes run return, so the copies are dropped.
        if (!throw_ball(m_stats, m_arena.players, m_arena.sink, m_settings, m_arena.balls.own_catch.ball, m_tick))
            return Outcome::Refused;
        release_thrown_ball(m_arena.balls);
        m_stats.bomb_gate = after(BALL_THROW_GATE_TICKS);
        m_stats.bullet_gate = after(BALL_THROW_GATE_TICKS);
        return Outcome::Ended;
    }

    void refuse_with_cooldown(std::string_view message)
    {
        // The weapon is refused either way; only the message waits for the cooldown.
        if (m_stats.message_cooldown != 0)
            return;
        show_timed_message(m_arena.messages, message, REFUSAL_COLOUR);
        m_stats.message_cooldown = MESSAGE_COOLDOWN_TICKS;
    }

    int32_t bomb_level() const
    {
        // For example, 3 bombs give level 2, or 3 for a flag carrier when the arena grants
        // carriers a bomb upgrade. A count of 0 never gets here, since weapon_held_back refuses
        // it.
        return int32_t { m_stats.bombs } - 1 + (m_flag_carrier && m_settings.flag_carrier_bomb_upgrade ? 1 : 0);
    }

    // The energy of a shot in thousandths: a flag carrier pays the whole multiple of the arena's cost factor.
    uint32_t shot_cost(int64_t points) const
    {
        // The factor is divided in whole numbers: 2500 gives 2, and anything under 1000 gives 0,
        // so the shot costs nothing. For example, 30 points at factor 2 cost 60,000 thousandths.
        int64_t const factor = m_flag_carrier ? m_settings.flag_carrier_fire_cost_factor / 1000 : 1;
        // A negative factor of an odd zone makes the shot free rather than a source of energy.
        return static_cast<uint32_t>(std::clamp<int64_t>(points * factor * 1000, 0, UINT32_MAX));
    }

    // With super running any shot is affordable, and fire charges nothing for it.
    bool affordable(uint32_t cost) const { return m_stats.super_timer != 0 || m_stats.energy >= cost; }

    // The seed of the shrapnel directions, from where the ship is as it fires: a thor counts no level and no
    // shrapnel, a mine no speed.
    uint32_t fingerprint(WeaponDescription const& shot) const
    {
        bool const thor = shot.type == WEAPON_THOR;
        return shot_fingerprint(thor ? 0 : shot.bomb_level, thor ? 0 : shot.shrapnel_count, m_own.position.x,
            m_own.position.y, m_own.velocity.x, m_own.velocity.y, m_own.frequency, m_own.rotation,
            shot.mine_flag != 0 ? int16_t { 0 } : m_block.bomb_speed);
    }

    WeaponDescription bomb_shot(bool mine) const
    {
        WeaponDescription shot { (m_stats.owned & OWNED_PROXIMITY) != 0 ? WEAPON_PROXIMITY_BOMB : WEAPON_BOMB };
        shot.mine_flag = mine ? 1 : 0;
        // Mines never bounce.
        shot.bounces_left = mine ? 0 : m_block.bomb_bounce_count;
        shot.shrapnel_bounces = (m_stats.owned & OWNED_BOUNCING_BULLETS) != 0 ? 1 : 0;
        shot.emp_flag = m_block.emp_bombs ? 1 : 0;
        shot.bomb_level = static_cast<uint8_t>(bomb_level());
        shot.shrapnel_count = m_stats.shrapnel;
        // For example, 2 guns give shrapnel level 1; the mask keeps the level within 0 to 3.
        shot.shrapnel_level = static_cast<uint8_t>((m_stats.guns - 1) & 3);
        return shot;
    }

    bool bomb_safety_refuses(int32_t n) const
    {
        return enemy_near(
            m_settings.bomb_safety, m_arena.players.records(), m_own.position.x, m_own.position.y, m_own.frequency, n);
    }

    // The own frequency's mines on the map, counted in list order; the first limit met refuses.
    std::optional<std::string_view> mine_limit() const
    {
        // Only mines count (bomb or proximity bomb with the mine flag) and only those of the own
        // frequency. For a ship limit of 2, one own mine lying about gives a count of 1 and
        // passes, and a second gives 2 and refuses. The ship limit is tested before the team
        // limit, and a mine within 1 of the ship on both axes, after dividing by 1000, refuses
        // whoever owns it.
        uint32_t own_count = 0;
        uint32_t team_count = 0;
        int32_t const ship_x = m_own.position.x / 1000;
        int32_t const ship_y = m_own.position.y / 1000;
        // The weapon list is the World's, bounded where weapons are created; one pass over it.
        for (Weapon const& weapon : m_arena.weapons.weapons) {
            uint8_t const type = weapon.description.type;
            if ((type != WEAPON_BOMB && type != WEAPON_PROXIMITY_BOMB) || weapon.description.mine_flag == 0
                || weapon.owner_frequency != m_own.frequency)
                continue;
            if (weapon.owner == m_own.id && ++own_count >= m_block.maximum_mines)
                return TOO_MANY_MINES_MESSAGE;
            if (++team_count >= m_settings.maximum_mines_per_frequency())
                return TEAM_MINES_MESSAGE;
            if (std::abs(int64_t { weapon.x / 1000 } - ship_x) <= 1
                && std::abs(int64_t { weapon.y / 1000 } - ship_y) <= 1)
                return STACKED_MINES_MESSAGE;
        }
        return std::nullopt;
    }

    Outcome try_mine()
    {
        if (auto const held_back = weapon_held_back(
                InputAction::Mine, m_stats.bomb_gate, m_stats.bombs, m_settings.ball_carrier_fires_bombs))
            return *held_back;
        if (auto const refusal = mine_limit()) {
            refuse_with_cooldown(*refusal);
            return Outcome::Refused;
        }
        bool const proximity = (m_stats.owned & OWNED_PROXIMITY) != 0;
        // Without proximity bombs the step count is 1. A negative sum needs no clamp here, because
        // enemy_near treats it as 0.
        if (bomb_safety_refuses(proximity ? m_settings.proximity_distance + bomb_level() : 1))
            return Outcome::Refused;
        // For example, a fire energy of 50 and 20 per level with 3 bombs cost 90 points, that is
        // 90,000 thousandths before the carrier factor.
        uint32_t const cost = shot_cost(
            int64_t { m_block.mine_fire_energy } + int64_t { m_block.mine_energy_per_level } * (m_stats.bombs - 1));
        if (!affordable(cost))
            return Outcome::Refused;
        // An EMP mine sets the bomb copy to the bomb delay and holds bullets back only for the
        // throw gate time, leaving the item gate; any other mine uses the mine fire delay, set on
        // the bomb copy and raised on the bullet and item copies.
        if (m_block.emp_bombs) {
            m_bomb = after(m_bomb_delay);
            raise(m_bullet, m_stats.bullet_gate, after(BALL_THROW_GATE_TICKS));
        } else {
            uint32_t const reopen = after(m_block.mine_fire_delay);
            m_bomb = reopen;
            raise(m_bullet, m_stats.bullet_gate, reopen);
            raise(m_item, m_stats.item_gate, reopen);
        }
        m_repel = after(REPEL_GATE_TICKS);
        m_shot = bomb_shot(true);
        m_cost = cost;
        return Outcome::Fired;
    }

    Outcome try_bomb()
    {
        if (auto const held_back = weapon_held_back(
                InputAction::Bomb, m_stats.bomb_gate, m_stats.bombs, m_settings.ball_carrier_fires_bombs))
            return *held_back;
        bool const proximity = (m_stats.owned & OWNED_PROXIMITY) != 0;
        if (bomb_safety_refuses(proximity ? std::max(0, m_settings.proximity_distance + bomb_level()) : 1))
            return Outcome::Refused;
        uint32_t const cost = shot_cost(
            int64_t { m_block.bomb_fire_energy } + int64_t { m_block.bomb_energy_per_level } * (m_stats.bombs - 1));
        if (!affordable(cost))
            return Outcome::Refused;
        uint32_t const reopen = after(m_bomb_delay);
        m_bomb = reopen;
        // An EMP bomb holds back only the next bomb.
        if (!m_block.emp_bombs) {
            raise(m_bullet, m_stats.bullet_gate, reopen);
            raise(m_item, m_stats.item_gate, reopen);
            m_repel = after(REPEL_GATE_TICKS);
        }
        m_shot = bomb_shot(false);
        m_cost = cost;
        return Outcome::Fired;
    }

    // For example, a bullet energy of 20 with 3 guns costs 60,000 thousandths, while multifire
    // uses the multifire energy per gun instead.
    Outcome try_bullet()
    {
        if (auto const held_back = weapon_held_back(
                InputAction::Bullet, m_stats.bullet_gate, m_stats.guns, m_settings.ball_carrier_fires_bullets))
            return *held_back;
        // Multifire counts only when it is both switched on and owned.
        bool const multifire = m_stats.multifire_on != 0 && (m_stats.owned & OWNED_MULTIFIRE) != 0;
        uint32_t const cost
            = shot_cost(int64_t { multifire ? m_block.multifire_energy : m_block.bullet_fire_energy } * m_stats.guns);
        if (!affordable(cost))
            return Outcome::Refused;
        uint32_t const reopen = after(multifire ? m_block.multifire_delay : m_block.bullet_fire_delay);
        m_bullet = reopen;
        raise(m_bomb, m_stats.bomb_gate, reopen);
        raise(m_item, m_stats.item_gate, reopen);
        // The repel copy is compared with the copy itself, not with the stored gate, so a bullet
        // only ever moves it later.
        if (base::tick_after(reopen, m_repel))
            m_repel = reopen;
        m_shot = WeaponDescription { (m_stats.owned & OWNED_BOUNCING_BULLETS) != 0 ? WEAPON_BOUNCING_BULLET
                                                                                   : WEAPON_BULLET };
        int32_t const level
            = int32_t { m_stats.guns } - 1 + (m_flag_carrier && m_settings.flag_carrier_gun_upgrade ? 1 : 0);
        m_shot.bullet_bits_or_deadline = bullet_bits(multifire, static_cast<uint32_t>(level));
        m_cost = cost;
        return Outcome::Fired;
    }

    void write_gates()
    {
        m_stats.bullet_gate = m_bullet;
        m_stats.bomb_gate = m_bomb;
        m_stats.repel_gate = m_repel;
        m_stats.item_gate = m_item;
    }

    void fire()
    {
        // With no shot the copies still go back, so a dropped brick's gates take effect.
        if (!chosen()) {
            write_gates();
            return;
        }
        // The shot is not set, but items chosen here were not counted down by use_item.
        if (m_safe) {
            // Nothing leaves the safe zone: the ship stops, and the gates advance as though it had fired.
            m_own.velocity = {};
            write_gates();
            return;
        }
        // Items and any shot under super cost nothing.
        uint32_t const cost = m_item_chosen || m_stats.super_timer != 0 ? 0 : m_cost;
        // On a shortfall the call ends with no shot set and the stored gates unchanged.
        if (m_stats.energy < cost)
            return;
        // Firing drops the cloak.
        m_stats.status = static_cast<uint8_t>(m_stats.status & ~player::STATUS_CLOAK);
        uint8_t const type = m_shot.type;
        // Mines get a fingerprint too.
        if (type == WEAPON_BOMB || type == WEAPON_PROXIMITY_BOMB || type == WEAPON_THOR)
            m_shot.fingerprint = fingerprint(m_shot);
        // Only bombs and thors that are not mines cause recoil. Velocity changes only when the
        // ship is not attached to another player and is pushed against the way it faces (y uses
        // -sin); saturating subtraction stops the change from overflowing.
        if ((type == WEAPON_BOMB || type == WEAPON_PROXIMITY_BOMB || type == WEAPON_THOR) && m_shot.mine_flag == 0) {
            if (m_own.attached_to == player::NO_PLAYER) {
                ShipDirection const direction = ship_direction(m_own.rotation);
                auto const thrust = static_cast<float>(m_block.bomb_thrust);
                m_own.velocity.x = base::sat_sub(m_own.velocity.x, to_i32(direction.cos_a * thrust));
                m_own.velocity.y = base::sat_sub(m_own.velocity.y, to_i32(-direction.sin_a * thrust));
            }
            m_stats.recoil_timer = RECOIL_TICKS;
        }
        m_stats.energy -= cost;
        m_stats.shot = m_shot;
        write_gates();
    }

    ShipStats& m_stats;
    input::ActionSets const& m_input;
    ShipControlArena& m_arena;
    ArenaSettings const& m_settings;
    ShipSettings const& m_block;
    Player& m_own;
    uint32_t const m_tick;
    bool const m_flag_carrier;
    bool const m_safe;
    bool const m_may_fire;
    uint32_t m_bomb_delay { 0 };
    uint32_t m_pending_window { 0 };
    // The gate copies.
    uint32_t m_bullet;
    uint32_t m_bomb;
    uint32_t m_repel;
    uint32_t m_item;
    WeaponDescription m_shot { WEAPON_NONE };
    uint32_t m_cost { 0 };
    bool m_item_chosen { false };
};

}

// Clears the shot every tick, so stats.shot holds only this tick's shot. Without a valid position
// nothing else runs and the gates stay as they were.
void apply_ship_actions(
    ShipStats& stats, input::ActionSets const& input, ShipControlArena& arena, uint32_t tick, bool afterburner)
{
    stats.shot = WeaponDescription { WEAPON_NONE };
    Player* own = arena.players.player_mut();
    QX_VERIFY_MSG(own != nullptr, "Ship controller player must exist");
    if (own->position_valid == 0)
        return;
    ShipActions(stats, input, arena, *own, tick, afterburner).run();
}

bool antiwarp_blocks(ShipStats const& stats, player::PlayerTable const& players, WorldRect const& radar_view,
    TimedMessageList& messages, int32_t range_pixels, uint32_t tick)
{
    // The warp block timer blocks without a message, and before any player is looked at.
    if (stats.warp_block_timer != 0)
        return true;
    Player const* own = players.player();
    if (own == nullptr || own->position_valid == 0)
        return false;
    int64_t const range = range_pixels;
    // An enemy counts only with antiwarp on, a valid recent position strictly inside the radar
    // view, a ship that is not a spectator and not respawning, and another frequency. For example,
    // dx 3 and dy 4 give 25, which is within a range of 5; the first enemy found is named in the
    // refusal.
    for (Player const& other : players.records()) {
        if (other.id == own->id || other.ship == arena_settings::SPECTATOR_SHIP || other.frequency == own->frequency
            || other.respawn_countdown != 0 || (other.status & player::STATUS_ANTIWARP) == 0
            || !player::updated_recently(tick, other.last_update_tick) || other.position_valid == 0
            || !radar_view.contains_strictly(other.position.x, other.position.y))
            continue;
        int64_t const dx = base::wrap_sub_i32(other.position.x, own->position.x) / 1000;
        int64_t const dy = base::wrap_sub_i32(other.position.y, own->position.y) / 1000;
        if (dx * dx + dy * dy <= range * range) {
            show_timed_message_owned(messages, std::string(ANTIWARP_MESSAGE_PREFIX) + other.name, REFUSAL_COLOUR);
            return true;
        }
    }
    return false;
}

void warp_own_ship(ShipStats& stats, Player& own, ArenaSettings const& settings, map::Map const& map, uint32_t seed,
    std::size_t player_count, std::optional<EnergyOnWarp> energy)
{
    // `seed` chooses both the spawn and the rotation. With `energy` given and current energy above
    // it, a damage record for the difference is added before energy drops to it. For example, from
    // 1,500,000 to 300,000 the record holds 1500 and 1200, each capped at 0x7FFF.
    auto const spawn = map::choose_spawn_position(settings, map, own.ship, own.frequency, seed, player_count);
    if (!spawn)
        return;
    move_by_warp(stats, own, spawn->x, spawn->y);
    own.velocity = {};
    own.rotation = random_rotation(stats, seed);
    stats.sound_events.push_back(SOUND_WARP);
    if (energy && stats.energy > energy->energy) {
        stats.damage_records.push_back(net::packet::DamageRecord { energy->record_tick, own.id, 0,
            static_cast<uint16_t>(std::min<uint32_t>(stats.energy / 1000, 0x7FFF)),
            static_cast<uint16_t>(std::min<uint32_t>((stats.energy - energy->energy) / 1000, 0x7FFF)) });
        stats.energy = energy->energy;
    }
    mark_warped(stats, own);
}

void ShipControlWarp::warp_own_ship(ShipStats& stats, Player& own, ArenaSettings const& settings, map::Map const& map,
    uint32_t seed, std::size_t player_count)
{
    ship_controller::warp_own_ship(stats, own, settings, map, seed, player_count, std::nullopt);
}

bool throw_ball(ShipStats& stats, player::PlayerTable const& players, OutgoingPacketSink& sink,
    ArenaSettings const& settings, uint8_t ball, uint32_t tick)
{
    // A thrower with no valid position or in the spectator ship throws nothing and returns false.
    Player const* own = players.player();
    if (own == nullptr || own->position_valid == 0 || own->ship == arena_settings::SPECTATOR_SHIP)
        return false;
    auto const* block = settings.ship(own->ship);
    // Without a settings block the speed is 0, so the ball leaves with the ship's own velocity.
    auto const speed = static_cast<float>(block != nullptr ? block->ball_throw_speed : 0);
    ShipDirection const direction = ship_direction(own->rotation);
    // The packet carries 16-bit velocities: the low 16 bits of the sums are sent.
    auto const vx = static_cast<int16_t>(base::wrap_add_i32(own->velocity.x, to_i32(direction.cos_a * speed)));
    auto const vy = static_cast<int16_t>(base::wrap_add_i32(own->velocity.y, to_i32(-direction.sin_a * speed)));
    send_reliable_logged(sink,
        net::packet::build_ball_fire(net::packet::BallFireReport { ball, static_cast<uint16_t>(own->position.x / 1000),
            static_cast<uint16_t>(own->position.y / 1000), vx, vy, own->id, tick }),
        SHIP_CONTROLLER_LOG);
    stats.sound_events.push_back(SOUND_BALL_THROW);
    return true;
}

bool enemy_near(
    bool check, player::PlayerRecords const& players, int32_t x, int32_t y, uint16_t own_frequency, int32_t n)
{
    if (!check || players.empty())
        return false;
    // Checks a square, not a circle, with strict bounds: n steps of SAFETY_STEP_UNITS on each
    // axis, so an n of 0 or less never finds anyone. Enemies are players of another frequency that
    // are not spectators, not respawning and have a valid position.
    int64_t const reach = int64_t { std::max(n, 0) } * SAFETY_STEP_UNITS;
    return std::any_of(players.begin(), players.end(), [&](Player const& other) {
        return other.frequency != own_frequency && other.ship != arena_settings::SPECTATOR_SHIP
            && other.respawn_countdown == 0 && other.position_valid != 0
            && std::abs(int64_t { other.position.x } - x) < reach && std::abs(int64_t { other.position.y } - y) < reach;
    });
}

}
