// The offline first-flight tutorial: the director that leads the pilot through sixteen lessons in a fixed
// order, and the scripted ships it flies beside the pilot (the targets and the companion drone).
//
// For each lesson the director limits the usable input actions, shows part of the HUD, spawns target ships,
// steers the companion, tests the lesson's goal every tick and moves on 200 ticks after the goal is met. It
// reports what happens as one-line JSON texts in its outbox and takes text commands ("skip", "pause",
// "advance", ...) from the application.
//
// Ownership and threads: the director lives in the session's World on the simulation thread. Its tick, its
// hooks, its outbox, the commands and the greeting all run there, between or inside simulation steps; other
// threads see only the copy inside a published World snapshot.
//
// Units: positions in thousandths of a pixel (a tile is 16 000), velocities per tick, rotations 0 to 39, ticks
// of 10 ms in 31 bits compared with base::tick_diff.
#pragma once

#include "arena_settings/arena_settings.h"
#include "base/game_time.h"
#include "input/input_action.h"
#include "player/player.h"
#include "simulation/ship_stats.h"
#include "simulation/weapon_simulation.h"
#include "tutorial/hud_slot.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::tutorial {

/// The companion's id, entered by the offline start.
inline constexpr player::PlayerId COMPANION_ID = 2;
/// Where the companion parks (the drone dock, outside the hall), thousandths of a pixel.
inline constexpr player::IntVec2 COMPANION_DOCK { 7'496'000, 4'808'000 };
/// The first target's id; later targets count up from it.
inline constexpr player::PlayerId FIRST_DUMMY_ID = 16;
inline constexpr std::size_t STAGE_COUNT = 16;
/// Ticks between a lesson's goal being met and the next lesson.
inline constexpr int32_t ADVANCE_DELAY_TICKS = 200;
/// Items a lesson of kind UseUpItem hands out.
inline constexpr uint8_t LESSON_ITEMS = 3;

/// The HUD's elements, each one bit of a HUD mask (which elements a lesson shows, which the view draws).
enum class HudElement : uint8_t {
    Energy = 0x01,
    Items = 0x02,
    Radar = 0x04,
    /// The chat line is drawn, the Chat action opens the input line, typed lines are accepted.
    Chat = 0x08,
    Statbox = 0x10,
};
/// The mask outside a lesson: every bit of the six set.
inline constexpr uint8_t HUD_ALL = 0x3F;

constexpr uint8_t hud_bit(HudElement element) { return static_cast<uint8_t>(element); }
constexpr uint8_t operator|(HudElement a, HudElement b) { return static_cast<uint8_t>(hud_bit(a) | hud_bit(b)); }
constexpr uint8_t operator|(uint8_t mask, HudElement element) { return static_cast<uint8_t>(mask | hud_bit(element)); }
constexpr bool hud_shows(uint8_t mask, HudElement element) { return (mask & hud_bit(element)) != 0; }

// The greeting the companion answers the chat lesson with.
inline constexpr std::string_view GREETING_TEXT = "Beep! Good to fly with you, Pilot. o7";
inline constexpr int32_t GREETING_DELAY_TICKS = 130;

enum class TutorialGoal : uint8_t {
    /// Turn the goal amount of rotation steps in one direction.
    Rotate = 0,
    /// Reach every waypoint, in order.
    Waypoints = 1,
    /// Stay on the goal tile for the hold time.
    HoldPosition = 2,
    /// Energy below the goal amount.
    DrainEnergy = 3,
    /// The lesson's kills reach the goal parameter.
    DestroyTargets = 4,
    /// A chat line was sent during the lesson.
    SendChat = 5,
    /// None of the lesson's item left.
    UseUpItem = 6,
    /// The companion was destroyed, or the duel time ran out.
    Duel = 7,
    /// Never met by itself: the "advance" command moves on.
    Manual = 8,
};

/// The companion's behaviour.
enum class CompanionMode : uint8_t {
    /// Parked at the drone dock.
    Parked = 0,
    /// Circles its station.
    Circle = 1,
    /// Flies to the pilot's newest mine (parked while there is none).
    Mine = 2,
    /// Hovers above the pilot and drops bombs.
    Escort = 3,
    /// Circles the pilot and shoots back.
    Duel = 4,
};

struct TileXY {
    uint16_t x { 0 };
    uint16_t y { 0 };
    bool operator==(TileXY const&) const = default;
};

/// A lesson's target ship, before it is spawned.
struct TutorialDummyPlan {
    /// Moves back and forth between the two tile columns.
    bool patrol { false };
    uint16_t min_tile_x { 0 };
    uint16_t max_tile_x { 0 };
    TileXY start;
    bool operator==(TutorialDummyPlan const&) const = default;
};

/// A live target ship.
struct TutorialDummy {
    bool patrol { false };
    uint16_t min_tile_x { 0 };
    uint16_t max_tile_x { 0 };
    player::PlayerId id { player::NO_PLAYER };
    bool moving_right { true };
    bool operator==(TutorialDummy const&) const = default;
};

struct TutorialStage {
    std::string_view id;
    /// The input actions that stay usable (only for goal kinds up to DestroyTargets).
    std::vector<input::InputAction> allowed_actions;
    /// Spawned one after another.
    std::vector<TutorialDummyPlan> dummies;
    TutorialGoal goal { TutorialGoal::Manual };
    /// DestroyTargets: the weapon class (0 bullets, 1 bombs, 2 mines). UseUpItem: 0 bursts, 1 rockets, 2 thors,
    /// 3 repels.
    uint8_t goal_variant { 0 };
    /// HoldPosition: the tile to hold.
    TileXY goal_tile;
    /// Rotate: rotation steps. DrainEnergy: energy (thousandths of a point). Duel: hits.
    uint32_t goal_amount { 0 };
    /// Waypoints.
    std::vector<TileXY> waypoints;
    /// HoldPosition: hold ticks. DestroyTargets: targets to destroy. Duel: duel ticks.
    uint64_t goal_parameter { 0 };
    uint8_t hud_mask { 0 };
    CompanionMode companion { CompanionMode::Parked };
    /// While the lesson runs (and the tutorial is not done) the application keeps its game menu open.
    bool menu_stage { false };
    bool operator==(TutorialStage const&) const = default;
};

/// The sixteen lessons, in order.
std::vector<TutorialStage> const& tutorial_stages();

/// Where a HUD element is on screen (screen pixels); a layout holds one per HUD slot.
struct HudAnchor {
    bool present { false };
    float x { 0.0f };
    float y { 0.0f };
    float width { 0.0f };
    float height { 0.0f };
};
using HudAnchors = HudSlotArray<HudAnchor>;

/// A chat line the client tick shows as the sender's once its due tick has come.
struct DelayedChat {
    std::string text;
    player::PlayerId sender { player::NO_PLAYER };
    uint32_t due_tick { 0 };
    bool operator==(DelayedChat const&) const = default;
};

/// How fast the tutorial runs, read and advanced by the client tick's catch-up rule.
struct TutorialPace {
    /// The local tick of the last catch-up; it also dates the state line and the greeting.
    uint32_t last_tick { 0 };
    /// Simulated ticks per elapsed tick; nothing in the director changes it.
    float speed { 1.0f };
    /// The fraction of a tick owed from the previous calls.
    float carried { 0.0f };
    /// While set (and the tutorial is not done) no simulation tick runs.
    bool paused { false };
    /// Finished, skipped or revealed; final.
    bool done { false };
};

struct TutorialDirector {
    std::vector<TutorialDummy> dummies;
    std::vector<DelayedChat> delayed_chat;
    /// JSON event lines, oldest first; the client tick empties it after every call.
    std::vector<std::string> outbox;
    TutorialPace pace;

    uint64_t current_stage { 0 };
    /// Targets destroyed during the current lesson.
    uint64_t kills { 0 };
    uint64_t waypoints_reached { 0 };
    uint32_t stage_start_tick { 0 };
    /// When the director moves on (the goal met + 200).
    uint32_t advance_tick { 0 };
    bool stage_started { false };
    bool stage_complete { false };

    // HoldPosition.
    bool hold_active { false };
    uint32_t hold_start { 0 };
    // Rotate: signed steps turned without a change of direction.
    int32_t rotation_total { 0 };
    std::optional<uint8_t> previous_rotation;
    // Duel.
    uint32_t duel_hits_left { 0 };
    // UseUpItem.
    bool item_line_shown { false };
    uint8_t item_count_shown { 0 };
    bool died_in_item_stage { false };
    // SendChat: the greeting was queued.
    bool chat_sent { false };
    // DrainEnergy: the energy that met the goal (thousandths of a point). The ship recharges while the next lesson
    // waits, so the guide shows this one rather than the energy of the moment.
    std::optional<uint32_t> goal_energy;

    /// The HUD layout last reported in an anchors line.
    std::optional<HudAnchors> reported_layout;

    // The companion and the targets.
    /// Radians.
    float companion_phase { 0.0f };
    /// Earliest next companion shot.
    uint32_t companion_fire_tick { 0 };
    uint32_t previous_call_tick { 0 };
    uint32_t last_state_tick { 0 };
    uint32_t last_deflect_tick { 0 };
    player::PlayerId next_dummy_id { FIRST_DUMMY_ID };

    /// The HUD elements shown now.
    uint8_t hud_mask { 0 };
    /// Set by "handover": the end of the tutorial keeps the HUD mask.
    bool handover { false };
};

/// A director at local tick `now`, at the first lesson.
TutorialDirector tutorial_director_new(uint32_t now);

/// The lesson running now.
TutorialStage const& current_stage(TutorialDirector const& director);

/// What one tutorial step reads and changes of the arena.
struct TutorialArena {
    player::PlayerTable& players;
    simulation::WeaponList& weapons;
    arena_settings::ArenaSettings const& settings;
    /// The own ship's state; none while spectating.
    simulation::ShipStats* ship { nullptr };
};

/// One step at the session's current tick `now`: the targets and the companion move, a new lesson starts, the
/// state line, the goal test and the advance.
void tutorial_tick(TutorialDirector& director, TutorialArena arena, uint32_t now);

/// Ends the current lesson; leaving the last one ends the tutorial.
void advance_tutorial_stage(TutorialDirector& director);

/// A command of the application: "skip", "pause", "resume", "reveal", "advance" or "handover" (whole and
/// case-sensitive); anything else is ignored.
void tutorial_command(TutorialDirector& director, std::string_view command);

/// The own pilot sent a chat line: the chat lesson is met and the companion answers a little later.
void tutorial_greeting(TutorialDirector& director);

/// Queues an anchors line when the HUD layout differs from the one last reported (always the first time).
void drain_tutorial_outbox(TutorialDirector& director, HudAnchors const& anchors);

// The targets and the companion (tutorial_companion.cpp).

/// Spawns a target ship "Target" from `plan` at `tick` as the next dummy.
void spawn_tutorial_dummy(
    TutorialDirector& director, player::PlayerTable& players, TutorialDummyPlan const& plan, uint32_t tick);

/// The targets' step: refreshed, and the patrolling ones turned at their columns.
void step_tutorial_dummies(TutorialDirector& director, player::PlayerTable& players, uint32_t now);

/// The companion's step in `mode`; `dt` is the ticks since the previous tutorial step (0 to 50).
void step_tutorial_companion(
    TutorialDirector& director, TutorialArena arena, uint32_t now, int32_t dt, CompanionMode mode);

struct CompanionBomb {
    float distance { 0.0f };
    player::IntVec2 position;
};
/// The companion's bomb nearest to the own ship; none without an own position or such a bomb.
std::optional<CompanionBomb> nearest_companion_bomb(
    player::PlayerTable const& players, simulation::WeaponList const& weapons);

/// This tick's weapon hits turned into kills, duel hits and deflect lines; `tick` is the session's current tick.
void tutorial_hooks(TutorialDirector& director, player::PlayerTable& players, simulation::WeaponEvents const& events,
    arena_settings::ArenaSettings const& settings, uint32_t tick);

}
