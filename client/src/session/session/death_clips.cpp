// The session's side of the death clips: what it hands the recorder each tick, the ends of weapons it steps
// without a frame, the position updates it sends, the zone's upload target, and the upload of a finished clip.
// The offline tutorial has no recorder and a background client records nothing.
#include "session/client.h"
#include "session/session_steps.h"
#include "simulation/ship_controller/ship_controller.h"
#include "simulation/spectate_controller/spectate_controller.h"

namespace quellix::session {

namespace {

constexpr uint16_t NO_FREQUENCY = 0xFFFF;
constexpr uint32_t UNITS_PER_ENERGY = 1000;

death_clip::ClipRecorder* active_recorder(Client& client)
{
    auto* recorder = client.clip_recorder.get();
    return recorder != nullptr && recorder->recording() ? recorder : nullptr;
}

}

void record_clip_frame(Client& client)
{
    auto* recorder = active_recorder(client);
    if (recorder == nullptr)
        return;
    auto& world = client.world;
    death_clip::ClipFrameInput input;
    input.players = &world.players;
    input.weapons = world.arena.weapons.weapons;
    input.events = world.arena.events;
    input.tick = client.connection.tick_counter();
    input.weapon_step_tick = world.arena.tick;
    input.view_width = client.hud_layout.view_width;
    input.view_height = client.hud_layout.view_height;
    input.own_id = world.players.own_id();
    // A clip shows what the player saw: with the view a tick behind, ships and weapons a tick back.
    input.view_delay = client.connection.phase() == net::ConnectionPhase::Playing && client.hud_layout.view_delay;
    if (auto const* ship = own_ship_controller(world)) {
        input.flying = true;
        input.own_energy = ship->stats.energy / UNITS_PER_ENERGY;
        input.view_frequency = player::local_frequency(world.players, player::OwnShipViewer { input.own_id });
        input.cloak_sight = (ship->stats.status & player::STATUS_XRADAR) != 0;
    } else if (auto const* spectator = spectate_controller(world)) {
        input.view_frequency
            = player::local_frequency(world.players, simulation::spectate_controller::frequency_viewer(*spectator));
        input.cloak_sight = spectator->xradar_on != 0;
    } else {
        input.view_frequency = NO_FREQUENCY;
    }
    recorder->record_clip_frame(input);
}

void note_clip_objects(Client& client)
{
    auto* recorder = active_recorder(client);
    if (recorder == nullptr)
        return;
    // The recorder keeps only the ends and hits among them.
    for (auto const& event : client.world.arena.events)
        recorder->track_clip_object(event.tick, event);
}

void note_clip_position_report(Client& client, net::packet::PositionReport const& report)
{
    if (auto* recorder = active_recorder(client))
        recorder->record_clip_event({ report.time, report.x, report.y, report.vx, report.vy, report.rotation });
}

void set_clip_upload_target(Client& client, std::optional<death_clip::ClipTarget> target)
{
    if (client.clip_recorder)
        client.clip_recorder->set_clip_upload_target(std::move(target));
}

void hand_over_pending_clip(Client& client)
{
    if (!client.clip_recorder)
        return;
    if (auto upload = client.clip_recorder->take_clip_upload())
        death_clip::start_clip_upload(std::move(*upload), client.clip_upload_options);
}

}
