// The tutorial director: the lesson table, the lesson start, the goal tests, the advance, the commands and the
// outbox lines.
#include "tutorial/tutorial_director.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "map/map.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace quellix::tutorial {

namespace {

using A = input::InputAction;
using G = TutorialGoal;
using M = CompanionMode;

/// A waypoint or the brake tile counts within this distance of its centre (18 000 units), squared.
constexpr float REACH_SQUARED = 324'000'000.0f;
/// The longest gap between two tutorial steps that the companion's motion takes into account.
constexpr int32_t MAX_STEP_TICKS = 50;
/// The state line goes out at most once per this many ticks, plus one.
constexpr int32_t STATE_LINE_TICKS = 9;
// A full circle in rotation steps; rotations run 0 to 39, so the rotate goal's wrap-around
// arithmetic treats a turn from 39 to 0 as one step.
constexpr int32_t ROTATION_STEPS = 40;

// Fills the lesson table slot by slot; each index from 0 to 15 is set once, and that index order
// is the lesson order the director's stage lines and the guide's texts both follow.
std::vector<TutorialStage> build_stages()
{
    // The action sets grow lesson by lesson, so each lesson keeps the controls of the earlier
    // ones.
    std::vector<A> const turn { A::MoveLeft, A::MoveRight };
    std::vector<A> const thrust { A::MoveLeft, A::MoveRight, A::MoveForward, A::Afterburner };
    std::vector<A> const fly { A::MoveLeft, A::MoveRight, A::MoveForward, A::MoveBackward, A::Afterburner };
    // Takes the list by value and returns the copy with the extra actions appended, so the base
    // sets stay unchanged for the later lessons.
    auto with = [](std::vector<A> actions, std::initializer_list<A> more) {
        actions.insert(actions.end(), more);
        return actions;
    };
    auto const guns = with(fly, { A::Bullet });

    std::vector<TutorialStage> stages(STAGE_COUNT);
    // Sets the fields every lesson has and returns the slot, so the caller can set the
    // goal-specific fields in the same statement.
    auto stage = [&](std::size_t index, std::string_view id, std::vector<A> allowed, G goal, uint8_t hud,
                     M companion) -> TutorialStage& {
        auto& s = stages[index];
        s.id = id;
        s.allowed_actions = std::move(allowed);
        s.goal = goal;
        s.hud_mask = hud;
        s.companion = companion;
        return s;
    };
    // Forty steps of one direction is one full circle (ROTATION_STEPS).
    stage(0, "rotate", turn, G::Rotate, 0, M::Parked).goal_amount = 40;
    // Reached strictly in this order: the goal test only ever checks the next waypoint.
    stage(1, "thrust", thrust, G::Waypoints, 0, M::Parked).waypoints = { { 528, 496 }, { 496, 496 }, { 512, 524 } };
    {
        // Five hundred ticks of 10 ms are the five seconds the guide's text names.
        auto& s = stage(2, "brake", fly, G::HoldPosition, 0, M::Parked);
        s.goal_tile = { 512, 500 };
        s.goal_parameter = 500;
    }
    // Fifty thousand thousandths of a point is an energy of 50, the figure the guide's text names.
    stage(3, "energy", guns, G::DrainEnergy, hud_bit(HudElement::Energy), M::Parked).goal_amount = 50'000;
    {
        auto& s = stage(4, "enemies", guns, G::DestroyTargets, hud_bit(HudElement::Energy), M::Parked);
        // Two targets: a still one first, then one patrolling between tile columns 498 and 522;
        // the goal parameter needs both destroyed.
        s.dummies = { { false, 0, 0, { 518, 505 } }, { true, 498, 522, { 506, 498 } } };
        s.goal_variant = 0;
        s.goal_parameter = 2;
    }
    {
        auto& s = stage(5, "bombs", with(guns, { A::Bomb }), G::DestroyTargets, hud_bit(HudElement::Energy), M::Parked);
        // The single target sits on the same tile as the brake pad.
        s.dummies = { { false, 0, 0, { 512, 500 } } };
        s.goal_variant = 1;
        s.goal_parameter = 1;
    }
    {
        // No target ships here: the companion in Mine mode is what the one kill must hit.
        auto& s = stage(6, "mines", with(fly, { A::Mine }), G::DestroyTargets, hud_bit(HudElement::Energy), M::Mine);
        s.goal_variant = 2;
        s.goal_parameter = 1;
    }
    uint8_t const items = HudElement::Energy | HudElement::Items;
    // These four lessons differ only by goal variant, which picks bursts, rockets, thors or repels
    // through lesson_item; an empty allowed list leaves the action limit to the goal kinds up to
    // DestroyTargets.
    stage(7, "burst", {}, G::UseUpItem, items, M::Circle).goal_variant = 0;
    stage(8, "rocket", {}, G::UseUpItem, items, M::Circle).goal_variant = 1;
    stage(9, "thor", {}, G::UseUpItem, items, M::Circle).goal_variant = 2;
    stage(10, "repel", {}, G::UseUpItem, items, M::Escort).goal_variant = 3;
    stage(11, "radar", {}, G::Manual, items | HudElement::Radar, M::Circle);
    stage(12, "chat", {}, G::SendChat, items | HudElement::Radar | HudElement::Chat, M::Circle);
    stage(13, "esc", {}, G::Manual, items | HudElement::Radar | HudElement::Chat, M::Circle).menu_stage = true;
    {
        // Three hits, or 6000 ticks (one minute at 10 ms), whichever ends the duel first.
        auto& s = stage(14, "duel", {}, G::Duel, HUD_ALL, M::Duel);
        s.goal_amount = 3;
        s.goal_parameter = 6000;
    }
    stage(15, "done", {}, G::Manual, HUD_ALL, M::Circle);
    return stages;
}

void queue(TutorialDirector& director, std::string line) { director.outbox.push_back(std::move(line)); }

// Writes one stage line, for example {"kind":"stage","id":"burst","index":7,"count":16,"n":3}; the
// "n" member only goes out for UseUpItem lessons.
void queue_stage_line(TutorialDirector& director, TutorialStage const& stage)
{
    auto line = fmt::format(
        R"({{"kind":"stage","id":"{}","index":{},"count":{})", stage.id, director.current_stage, STAGE_COUNT);
    if (stage.goal == G::UseUpItem)
        line += fmt::format(R"(,"n":{})", LESSON_ITEMS);
    line += '}';
    queue(director, std::move(line));
}

// Maps a UseUpItem variant to the ship's counter for that item; any variant above 3 gives null,
// and every caller then skips the item.
uint8_t* lesson_item(simulation::ShipStats& ship, uint8_t variant)
{
    switch (variant) {
    case 0:
        return &ship.bursts;
    case 1:
        return &ship.rockets;
    case 2:
        return &ship.thors;
    case 3:
        return &ship.repels;
    default:
        return nullptr;
    }
}

// Runs on the first tick of each lesson, after advance_tutorial_stage clears stage_started; only
// the first target plan is spawned here.
void start_stage(TutorialDirector& director, TutorialArena& arena, TutorialStage const& stage, uint32_t now)
{
    director.stage_started = true;
    director.stage_start_tick = now;
    director.hud_mask = stage.hud_mask;
    if (stage.goal == G::Duel)
        director.duel_hits_left = stage.goal_amount;
    // Nothing fired in the previous lesson carries into this one, the pilot's own shots included.
    arena.weapons.weapons.clear();
    if (!stage.dummies.empty())
        spawn_tutorial_dummy(director, arena.players, stage.dummies.front(), now);
    if (arena.ship != nullptr) {
        if (stage.goal == G::UseUpItem) {
            if (auto* item = lesson_item(*arena.ship, stage.goal_variant))
                *item = LESSON_ITEMS;
        }
        if (stage.id == "enemies")
            arena.ship->energy = arena.ship->maximum_energy;
    }
    // For an item lesson the line counts as already shown with LESSON_ITEMS, so the first "used"
    // line waits until the count moves off 3; the stage line's "n" covers the start.
    director.item_line_shown = stage.goal == G::UseUpItem;
    director.item_count_shown = LESSON_ITEMS;
    queue_stage_line(director, stage);
}

// Squared distance in position units from a position to the centre of a tile, half a tile past its
// corner; it is compared with REACH_SQUARED, so no square root is needed.
float distance_squared_to_tile_centre(player::IntVec2 position, TileXY tile)
{
    float const dx = static_cast<float>(position.x) - map::tiles_to_units(static_cast<float>(tile.x) + 0.5f);
    float const dy = static_cast<float>(position.y) - map::tiles_to_units(static_cast<float>(tile.y) + 0.5f);
    return dx * dx + dy * dy;
}

// Adds up the signed steps turned since the previous tick; the first tick with a ship only records
// the rotation.
bool rotate_goal(TutorialDirector& director, TutorialStage const& stage, player::Player const* own)
{
    if (own != nullptr) {
        if (director.previous_rotation) {
            // Wraps the change into -20 to 19: from 39 to 1 gives (1 - 39 + 20) mod 40 - 20 = 22 -
            // 20 = 2, two steps forward rather than 38 back.
            int32_t const d = base::rem_euclid<int32_t>(
                                  int32_t { own->rotation } - *director.previous_rotation + 20, ROTATION_STEPS)
                - 20;
            if (d != 0) {
                // A turn in the other direction starts the count again from zero, so the circle
                // must be turned in one direction.
                if (director.rotation_total != 0 && (director.rotation_total < 0) != (d < 0))
                    director.rotation_total = 0;
                director.rotation_total = base::sat_add(director.rotation_total, d);
            }
        }
        director.previous_rotation = own->rotation;
    }
    // Without an own ship nothing changes, but the total so far is still tested; a total of -40
    // meets the goal like +40.
    return static_cast<uint32_t>(std::abs(int64_t { director.rotation_total })) >= stage.goal_amount;
}

// At most one waypoint is taken per tick, and only the next one in order; an empty list is met at
// once (0 >= 0).
bool waypoints_goal(TutorialDirector& director, TutorialStage const& stage, player::Player const* own)
{
    auto const count = stage.waypoints.size();
    if (director.waypoints_reached < count && own != nullptr && own->position_valid != 0
        && distance_squared_to_tile_centre(own->position, stage.waypoints[director.waypoints_reached]) <= REACH_SQUARED)
        ++director.waypoints_reached;
    return director.waypoints_reached >= count;
}

// The hold timer starts on the first tick in reach and any tick out of reach resets it: entered at
// tick 1000, a hold of 500 is met at tick 1500.
bool hold_goal(TutorialDirector& director, TutorialStage const& stage, player::Player const* own, uint32_t now)
{
    if (own != nullptr && own->position_valid != 0
        && distance_squared_to_tile_centre(own->position, stage.goal_tile) <= REACH_SQUARED) {
        if (!director.hold_active) {
            director.hold_active = true;
            director.hold_start = now;
        }
        return base::tick_diff(now, director.hold_start) >= static_cast<int64_t>(stage.goal_parameter);
    }
    director.hold_active = false;
    return false;
}

// Met when the lesson's item counter reaches zero; while the pilot is dead the death is only
// noted, so the emptied ship does not count as items used.
bool item_goal(TutorialDirector& director, TutorialStage const& stage, TutorialArena& arena, player::Player const* own)
{
    if (own != nullptr && own->respawn_countdown != 0) {
        director.died_in_item_stage = true;
        return false;
    }
    if (arena.ship == nullptr)
        return false;
    uint8_t* item = lesson_item(*arena.ship, stage.goal_variant);
    if (item == nullptr)
        return false;
    uint8_t count = *item;
    // After the respawn a ship with none of the item is refilled to LESSON_ITEMS, so the lesson
    // restarts its count; any other count just ends the death mode.
    if (director.died_in_item_stage) {
        // A death empties the ship; it comes back with the lesson's items.
        if (count != 0) {
            director.died_in_item_stage = false;
        } else {
            *item = LESSON_ITEMS;
            count = LESSON_ITEMS;
        }
    }
    // Queues a line such as {"kind":"used","left":2} each time the count differs from the last one
    // reported.
    if (!director.item_line_shown || director.item_count_shown != count) {
        director.item_line_shown = true;
        director.item_count_shown = count;
        queue(director, fmt::format(R"({{"kind":"used","left":{}}})", count));
    }
    return count == 0;
}

// Tests the current lesson's goal once per tick; tutorial_tick stops calling it once the lesson is
// complete.
bool goal_met(TutorialDirector& director, TutorialStage const& stage, TutorialArena& arena, uint32_t now)
{
    auto const* own = arena.players.player();
    switch (stage.goal) {
    case G::Rotate:
        return rotate_goal(director, stage, own);
    case G::Waypoints:
        return waypoints_goal(director, stage, own);
    case G::HoldPosition:
        return hold_goal(director, stage, own, now);
    case G::DrainEnergy:
        // Needs energy strictly below the goal, and records the figure that met it for the guide.
        if (arena.ship == nullptr || arena.ship->energy >= stage.goal_amount)
            return false;
        director.goal_energy = arena.ship->energy;
        return true;
    case G::DestroyTargets:
        return director.kills >= stage.goal_parameter;
    case G::SendChat:
        return director.chat_sent;
    case G::UseUpItem:
        return item_goal(director, stage, arena, own);
    case G::Duel:
        // Any kill in the duel ends it, as does the duel time counted from the lesson's start.
        return director.kills != 0
            || base::tick_diff(now, director.stage_start_tick) >= static_cast<int64_t>(stage.goal_parameter);
    case G::Manual:
        return false;
    }
    return false;
}

// Marks the tutorial done, which no command undoes; after "handover" the HUD keeps the lesson's
// mask instead of showing every element.
void end_tutorial(TutorialDirector& director)
{
    director.pace.done = true;
    if (!director.handover)
        director.hud_mask = HUD_ALL;
}

// Two absent anchors count as the same whatever their numbers; an anchor that appears or
// disappears is a change.
bool same_anchor(HudAnchor const& a, HudAnchor const& b)
{
    if (a.present && b.present)
        // A NaN compares unequal to everything, itself included, so it always counts as a change.
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    return a.present == b.present;
}

// Anchor numbers without decimals; a value that is no number is written as 0 so that the line stays JSON.
std::string anchor_number(float value) { return fmt::format("{:.0f}", std::isfinite(value) ? value : 0.0f); }

}

// Built once, on the first call, and shared by every caller afterwards.
std::vector<TutorialStage> const& tutorial_stages()
{
    static std::vector<TutorialStage> const stages = build_stages();
    return stages;
}

// Every tick field starts at `now`, so the first tick's differences start from zero (the first
// companion step gets dt 0).
TutorialDirector tutorial_director_new(uint32_t now)
{
    TutorialDirector director;
    director.stage_start_tick = now;
    director.pace.last_tick = now;
    director.companion_fire_tick = now;
    director.previous_call_tick = now;
    director.last_state_tick = now;
    director.last_deflect_tick = now;
    return director;
}

// The index is clamped to the last lesson, so any value past 15 reads the final lesson.
TutorialStage const& current_stage(TutorialDirector const& director)
{
    auto const& stages = tutorial_stages();
    return stages[std::min<uint64_t>(director.current_stage, stages.size() - 1)];
}

// The order of a step is: targets and companion move, the lesson starts if new, the state line,
// then the goal test or the advance.
void tutorial_tick(TutorialDirector& director, TutorialArena arena, uint32_t now)
{
    // Clamped to 0 to 50, so a tick that goes backwards or a long gap cannot make the companion
    // jump.
    int32_t const dt = std::clamp(base::tick_diff(now, director.previous_call_tick), 0, MAX_STEP_TICKS);
    director.previous_call_tick = now;

    step_tutorial_dummies(director, arena.players, now);
    auto const& stage = current_stage(director);
    // The targets and the companion keep moving after the tutorial ends, the companion then
    // circling.
    step_tutorial_companion(director, arena, now, dt, director.pace.done ? M::Circle : stage.companion);
    if (director.pace.done)
        return;

    if (!director.stage_started)
        start_stage(director, arena, stage, now);

    // Dated by the pace's last catch-up tick rather than `now`; more than 9 ticks apart means at
    // most one line per 10 ticks, for example {"kind":"state","x":512.50,"y":500.00} in tiles.
    if (base::tick_diff(director.pace.last_tick, director.last_state_tick) > STATE_LINE_TICKS) {
        director.last_state_tick = director.pace.last_tick;
        if (auto const* own = arena.players.player(); own != nullptr && own->position_valid != 0)
            queue(director,
                fmt::format(R"({{"kind":"state","x":{:.2f},"y":{:.2f}}})", map::units_to_tiles(own->position.x),
                    map::units_to_tiles(own->position.y)));
    }

    // Once met, the goal is not tested again; the lesson waits ADVANCE_DELAY_TICKS, compared with
    // wrap-aware tick arithmetic.
    if (!director.stage_complete) {
        if (goal_met(director, stage, arena, now)) {
            director.stage_complete = true;
            director.advance_tick = base::tick_add(now, ADVANCE_DELAY_TICKS);
        }
    } else if (base::tick_reached(now, director.advance_tick)) {
        advance_tutorial_stage(director);
    }
}

// Clears every per-lesson counter before moving on; leaving lesson 15 (15 + 1 is not below 16)
// ends the tutorial instead, and the complete line goes out only once.
void advance_tutorial_stage(TutorialDirector& director)
{
    director.previous_rotation.reset();
    director.rotation_total = 0;
    director.hold_active = false;
    director.stage_complete = false;
    director.chat_sent = false;
    director.goal_energy.reset();
    director.died_in_item_stage = false;
    director.item_line_shown = false;
    director.kills = 0;
    director.waypoints_reached = 0;
    if (director.current_stage + 1 < STAGE_COUNT) {
        ++director.current_stage;
        director.stage_started = false;
        return;
    }
    if (!director.pace.done) {
        end_tutorial(director);
        queue(director, R"({"kind":"complete"})");
    }
}

// Matches whole commands; "skip" does nothing after the end, "pause" and "resume" only set the
// flag the pace reads.
void tutorial_command(TutorialDirector& director, std::string_view command)
{
    if (command == "skip") {
        if (director.pace.done)
            return;
        end_tutorial(director);
        director.pace.paused = false;
        queue(director, R"({"kind":"skip"})");
    } else if (command == "pause") {
        director.pace.paused = true;
    } else if (command == "resume") {
        director.pace.paused = false;
    } else if (command == "reveal") {
        // Shows the whole HUD and ends the tutorial directly, without the handover check that
        // end_tutorial makes.
        director.hud_mask = HUD_ALL;
        director.pace.paused = false;
        director.pace.done = true;
        queue(director, R"({"kind":"reveal"})");
    } else if (command == "advance") {
        // Only lessons of kind Manual move on by command, and at once, without the advance delay.
        if (!director.pace.done && current_stage(director).goal == G::Manual)
            advance_tutorial_stage(director);
    } else if (command == "handover") {
        director.handover = true;
    }
}

// Only the chat lesson reacts, and only once; setting chat_sent meets its goal at the next goal
// test.
void tutorial_greeting(TutorialDirector& director)
{
    if (current_stage(director).goal != G::SendChat || director.chat_sent)
        return;
    director.chat_sent = true;
    // The answer is due GREETING_DELAY_TICKS after the pace's last catch-up tick and is sent as
    // the companion.
    director.delayed_chat.push_back(
        { std::string(GREETING_TEXT), COMPANION_ID, base::tick_add(director.pace.last_tick, GREETING_DELAY_TICKS) });
}

// The first call always reports, since no layout is stored yet; afterwards a line goes out only
// when some slot's anchor differs.
void drain_tutorial_outbox(TutorialDirector& director, HudAnchors const& anchors)
{
    bool changed = !director.reported_layout.has_value();
    for (std::size_t index = 0; !changed && index < anchors.size(); ++index)
        changed = !same_anchor(anchors[index], (*director.reported_layout)[index]);
    if (!changed)
        return;
    director.reported_layout = anchors;
    // The guide's names of the HUD slots, in the slots' order.
    static constexpr std::array<std::string_view, HUD_SLOTS> NAMES { "radar", "energy", "items", "chat", "statbox",
        "burst", "repel", "thor", "rocket", "menu" };
    std::string line = R"({"kind":"anchors")";
    // Absent slots are left out, giving for example {"kind":"anchors","radar":[10,20,100,100]}.
    for (std::size_t index = 0; index < anchors.size(); ++index) {
        auto const& anchor = anchors[index];
        if (!anchor.present)
            continue;
        line += fmt::format(R"(,"{}":[{},{},{},{}])", NAMES[index], anchor_number(anchor.x), anchor_number(anchor.y),
            anchor_number(anchor.width), anchor_number(anchor.height));
    }
    line += '}';
    queue(director, std::move(line));
}

}
