// The spectator's tick: the remembered player, keeping or changing the target, the view, the free camera, the
// statbox follow, the spectate request and XRadar.
#include "simulation/spectate_controller/spectate_controller.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "base/verify.h"
#include "net/packet/c2s.h"
#include "simulation/position_queries.h"
#include "simulation/ship_stats.h"
#include "simulation/simulation_log_targets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace quellix::simulation::spectate_controller {

namespace {

using input::InputAction;
using player::Player;
using player::PlayerId;
using player::PlayerTable;

// The distance between two ticks in either direction, never negative, so a `since` stamp that lies
// ahead of `tick` ages just as one behind it does.
int32_t age(uint32_t tick, uint32_t since) { return std::abs(base::tick_diff(tick, since)); }

bool spectating(Player const& player) { return player.ship == arena_settings::SPECTATOR_SHIP; }

// Stamping `chosen_at` matters: keep_target measures both "heard since chosen" and the repick
// guard from it.
void follow(SpectateController& controller, PlayerId target, bool pinned, uint32_t tick)
{
    controller.mode = SpectateMode::Following;
    controller.pinned = pinned ? 1 : 0;
    controller.target = target;
    controller.chosen_at = tick;
}

// The remembered player is followed again when it returns to a ship, and forgotten when it leaves or spectates
// for too long.
void recall_remembered(SpectateController& controller, PlayerTable const& players, uint32_t tick)
{
    // The name is taken out first, so every early return below forgets the remembered player; only
    // the last line puts it back.
    auto name = std::exchange(controller.remembered_name, std::nullopt);
    if (!name)
        return;
    Player const* remembered = players.find_player(controller.remembered_id);
    // A player gone from the table, or an id now held by someone with another name, is forgotten.
    if (remembered == nullptr || remembered->name != *name)
        return;
    if (spectating(*remembered)) {
        // The first tick it is seen spectating stamps `since` with `tick`, and later ticks keep
        // that stamp. For example, seen at tick 1000, it is forgotten once the age passes 29 999,
        // at tick 31 000.
        uint32_t const since = controller.remembered_stale != 0 ? controller.remembered_since : tick;
        if (age(tick, since) > REMEMBERED_LIFETIME_TICKS)
            return;
        controller.remembered_stale = 1;
        controller.remembered_since = since;
    } else {
        // Back in a ship, it is followed again (pinned) only when it had been seen spectating and
        // is not already the target, so a remembered player who never left its ship does not take
        // the view back.
        bool const already = controller.mode == SpectateMode::Following && controller.target == remembered->id;
        if (controller.remembered_stale != 0 && !already)
            follow(controller, remembered->id, true, tick);
        controller.remembered_stale = 0;
    }
    controller.remembered_name = std::move(name);
}

// Whether the followed player is still worth watching. One that has fallen silent is kept while it fades, then
// for a while longer when the user chose it or when it has said nothing since it was chosen.
bool keep_target(SpectateController const& controller, PlayerTable const& players, uint32_t tick)
{
    // A target gone from the table or now spectating is dropped at once.
    Player const* target = players.find_player(controller.target);
    if (target == nullptr || spectating(*target))
        return false;
    // A dead player says nothing until it respawns, and is watched through it.
    if (target->respawn_countdown != 0)
        return true;
    // A future `last_update_tick` is also kept, since `age` alone would count its distance as
    // silence.
    int32_t const silent = age(tick, target->last_update_tick);
    if (silent < STALE_TICKS + STALE_FADE_TICKS || base::tick_after(target->last_update_tick, tick))
        return true;
    // An unpinned target that was heard after it was chosen and then fell silent is dropped. A
    // pinned one, or one silent since it was chosen, lives while the smaller of the two ages stays
    // under 500. For example, chosen at 0 and silent since 100, it is kept at tick 550 (min 550,
    // 450) and dropped at 601 (min 601, 501).
    bool const heard_since_chosen = base::tick_reached(target->last_update_tick, controller.chosen_at);
    if (heard_since_chosen && controller.pinned == 0)
        return false;
    return std::min(age(tick, controller.chosen_at), silent) < REPICK_GUARD_TICKS;
}

// The mode is set to Searching first, so a search that finds nobody leaves the spectator searching
// again next tick. Players with recent positions are preferred over any player, and the pick is
// not pinned.
void search(SpectateController& controller, PlayerTable const& players, uint32_t tick)
{
    controller.mode = SpectateMode::Searching;
    auto picked = pick_spectate_target(players, tick, true);
    if (!picked)
        picked = pick_spectate_target(players, tick, false);
    if (picked)
        follow(controller, *picked, false, tick);
}

// Gives +1 or -1 for one key and 0 for both or neither.
float axis(input::ActionSets const& input, InputAction plus, InputAction minus)
{
    return static_cast<float>(input.holds(plus) ? 1 : 0) - static_cast<float>(input.holds(minus) ? 1 : 0);
}

// The sum is taken in 64 bits, so a large step cannot overflow before the clamp to the map's
// extent.
int32_t move_clamped(int32_t position, float step)
{
    int64_t const moved = int64_t { position } + base::round_sat_cast<int32_t>(step);
    return static_cast<int32_t>(std::clamp<int64_t>(moved, 0, CAMERA_MAX_COORDINATE));
}

// The arrow keys steer the view: the camera eases toward the wanted speed and glides to a stop without keys.
void fly_camera(SpectateController& controller, input::ActionSets const& input, Player& own)
{
    bool const direction_held = input.holds(InputAction::MoveLeft) || input.holds(InputAction::MoveRight)
        || input.holds(InputAction::MoveForward) || input.holds(InputAction::MoveBackward);
    bool const shift = (input.modifiers & (input::MODIFIER_LSHIFT | input::MODIFIER_RSHIFT)) != 0;
    float const speed = shift ? CAMERA_FAST_SPEED : CAMERA_SPEED;
    float const wanted_x = axis(input, InputAction::MoveRight, InputAction::MoveLeft) * speed;
    float const wanted_y = axis(input, InputAction::MoveBackward, InputAction::MoveForward) * speed;
    float const factor = direction_held ? CAMERA_STEER_FACTOR : CAMERA_GLIDE_FACTOR;
    CameraVector& velocity = controller.camera_velocity;
    // This is exponential easing. Holding right from rest at 8000 gives 8000 × 0.18126923 ≈ 1450
    // on the first tick; without keys, each tick keeps about 93% of the speed until it drops below
    // 100, when it snaps to zero.
    velocity.x += (wanted_x - velocity.x) * factor;
    velocity.y += (wanted_y - velocity.y) * factor;
    if (!direction_held && std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y) < CAMERA_STOP_SPEED)
        velocity = {};
    own.velocity
        = player::IntVec2 { base::round_sat_cast<int32_t>(velocity.x), base::round_sat_cast<int32_t>(velocity.y) };
    // A stopped camera drops its leftover fraction so that it cannot creep a unit later.
    if (velocity == CameraVector {}) {
        controller.camera_remainder = {};
    } else {
        // The fractional part of each step carries to the next tick. A speed of 0.4 moves 0 and
        // keeps 0.4 on the first tick, then gives a step of 0.8, which moves 1 and keeps -0.2.
        CameraVector const step { velocity.x + controller.camera_remainder.x,
            velocity.y + controller.camera_remainder.y };
        own.position.x = move_clamped(own.position.x, step.x);
        own.position.y = move_clamped(own.position.y, step.y);
        controller.camera_remainder = CameraVector { step.x - std::round(step.x), step.y - std::round(step.y) };
    }
    // Steering frees the camera and forgets the remembered player, so neither search nor recall
    // pulls the view back.
    if (direction_held) {
        controller.mode = SpectateMode::FreeCamera;
        controller.remembered_name.reset();
    }
}

void follow_selected(SpectateController& controller, PlayerTable const& players, PlayerId selected, uint32_t tick)
{
    // Nobody selected, or a spectator selected, leaves the spectator as it is.
    Player const* chosen = players.find_player(selected);
    if (chosen == nullptr || spectating(*chosen))
        return;
    follow(controller, selected, true, tick);
    controller.remembered_name = chosen->name;
    controller.remembered_stale = 0;
    controller.remembered_id = selected;
}

// Tells the zone whom the spectator watches, once per change; a failed send is tried again next tick.
void send_request(SpectateController& controller, OutgoingPacketSink& sink)
{
    bool const following = controller.mode == SpectateMode::Following;
    PlayerId const wanted = following ? controller.target : net::packet::SPECTATE_NOBODY;
    // While following, a request is due when none has named a player yet or the last one named
    // someone else. Otherwise a single "nobody" request is due after one that named a player.
    bool const due = following ? controller.request_sent == 0 || controller.last_requested != wanted
                               : controller.request_sent != 0;
    if (!due)
        return;
    auto const sent = sink.send_reliable(net::packet::build_spectate_request(wanted));
    // The state is left untouched on failure, so the same request is due again next tick.
    if (!sent) {
        SPECTATE_CONTROLLER_LOG.error("{}", net::packet::to_string(sent.error()));
        return;
    }
    controller.request_sent = following ? 1 : 0;
    controller.last_requested = wanted;
}

}

void spectate_controller_tick(SpectateController& controller, input::ActionSets const& input, PlayerTable& players,
    OutgoingPacketSink& sink, PlayerId statbox_selected, arena_settings::ArenaSettings const& settings, uint32_t tick)
{
    // The recall runs first, so a returning remembered player is already the target when
    // keep_target checks it. A lost target is replaced by a search in the same tick.
    recall_remembered(controller, players, tick);

    if (controller.mode == SpectateMode::Following && !keep_target(controller, players, tick))
        controller.mode = SpectateMode::Searching;
    if (controller.mode == SpectateMode::Searching)
        search(controller, players, tick);

    Player* own = players.player_mut();
    QX_VERIFY_MSG(own != nullptr, "Spectate controller player must exist");
    if (controller.mode == SpectateMode::Following) {
        // The frequency is refreshed only while following a listed player and is kept through
        // searching. The view jumps to the target's position plus its display correction only when
        // that position is valid.
        if (Player const* target = players.find_player(controller.target)) {
            controller.target_frequency = target->frequency;
            if (target->position_valid != 0) {
                own->position = player::IntVec2 { base::sat_add(target->position.x, target->display_correction.x),
                    base::sat_add(target->position.y, target->display_correction.y) };
                own->position_valid = 1;
            }
        }
    }
    // The camera stays put until the own player has a valid position.
    if (own->position_valid != 0)
        fly_camera(controller, input, *own);

    // The statbox follow comes before send_request, so the new target is requested in the same
    // tick.
    if (input.was_pressed(InputAction::SpectateFollow))
        follow_selected(controller, players, statbox_selected, tick);
    send_request(controller, sink);

    // With XRadar barred by the arena, it is forced off every tick without a sound.
    if (settings.no_xradar) {
        controller.xradar_on = 0;
    } else if (input.was_pressed(InputAction::XRadar)) {
        controller.xradar_on = controller.xradar_on != 0 ? 0 : 1;
        controller.sound_events.push_back(controller.xradar_on != 0 ? SOUND_XRADAR : SOUND_OFF);
    }
}

std::optional<PlayerId> pick_spectate_target(PlayerTable const& players, uint32_t tick, bool recent_only)
{
    Player const* own = players.player();
    PlayerId const own_id = players.own_id();
    std::optional<player::IntVec2> reference;
    // Without a valid own position, no reference point is passed.
    if (own != nullptr && own->position_valid != 0)
        reference = own->position;
    auto const best = best_spectate_candidate(players, own_id, tick, recent_only, reference, own_id, std::nullopt);
    if (!best)
        return std::nullopt;
    return best->player;
}

bool spectate_target_lost(SpectateController const& controller, PlayerTable const& players)
{
    // Searching and FreeCamera both count as lost.
    if (controller.mode != SpectateMode::Following)
        return true;
    Player const* target = players.find_player(controller.target);
    return target == nullptr || target->position_valid == 0;
}

player::SpectatorViewer frequency_viewer(SpectateController const& controller)
{
    // Only the free camera stands for a frequency of its own; a spectator still searching takes the frequency of
    // the player it last chose (none when it has not chosen one).
    return player::SpectatorViewer { controller.mode == SpectateMode::FreeCamera, controller.target_frequency,
        controller.target };
}

}
