// The tutorial's steps of the client tick: the director built with the session, the lesson's input mask, the
// director's tick and hooks, the delayed chat, the outbox read by the guide, and the built-in map installed as
// a downloaded map would be.
#include "session/tutorial_session.h"

#include "base/game_time.h"
#include "session/client.h"
#include "session/file_install.h"
#include "session/login.h"
#include "session/session_log_targets.h"
#include "session/session_steps.h"
#include "tutorial_map/tutorial_map.h"

#include <algorithm>

namespace quellix::session {

namespace {

using net::packet::ConnectError;

/// Public chat, as the zone sends the companion's line.
constexpr uint8_t CHAT_TYPE_PUBLIC = 2;
/// Action numbers are kept modulo 64 in the action bit sets.
constexpr uint8_t ACTION_BITS = 64;

uint64_t allowed_bits(tutorial::TutorialDirector const& director)
{
    auto const& stage = tutorial::current_stage(director);
    if (director.pace.done || stage.goal > tutorial::TutorialGoal::DestroyTargets)
        return ~uint64_t { 0 };
    uint64_t bits = 0;
    for (auto const action : stage.allowed_actions)
        bits |= uint64_t { 1 } << (input::action_index(action) % ACTION_BITS);
    return bits;
}

void deliver_delayed_chat(Client& client, persistence::GameSettings const& settings, uint32_t now)
{
    auto& queue = client.world.tutorial->delayed_chat;
    std::vector<tutorial::DelayedChat> due;
    std::erase_if(queue, [&](tutorial::DelayedChat& line) {
        if (!base::tick_reached(now, line.due_tick))
            return false;
        due.push_back(std::move(line));
        return true;
    });
    for (auto& line : due) {
        net::packet::ServerPacket packet { net::packet::ServerPacket::Chat {
            CHAT_TYPE_PUBLIC, 0, line.sender, std::move(line.text) } };
        net::ConnectionEvent const event { net::packet::IncomingPacket {
            net::packet::IncomingPacket::Game { std::move(packet) } } };
        if (auto handled = handle_received_packet(client, settings, event); !handled)
            CLIENT_LOG.error("Tutorial chat line failed: {}", net::packet::to_string(handled.error()));
    }
}

tutorial::HudAnchors anchors_of(ViewLayout const& layout)
{
    tutorial::HudAnchors anchors {};
    for (std::size_t index = 0; index < anchors.size(); ++index) {
        if (auto const& rect = layout.rects[index])
            anchors[index] = { true, rect->x, rect->y, rect->width, rect->height };
    }
    return anchors;
}

}

TutorialPace* tutorial_pace(Client& client) { return client.world.tutorial ? &client.world.tutorial->pace : nullptr; }

void start_tutorial_director(Client& client, uint32_t now)
{
    client.world.tutorial = tutorial::tutorial_director_new(now);
}

void run_tutorial_step(Client& client, persistence::GameSettings const& settings, SimInput& input)
{
    auto& world = client.world;
    auto& director = *world.tutorial;
    uint64_t const allowed = allowed_bits(director);
    auto& actions = input.actions;
    actions.held &= allowed;
    actions.pressed &= allowed;
    actions.effective = input::effective_action_bits(actions.held);

    auto* ship = own_ship_controller(world);
    tutorial::tutorial_tick(director,
        { world.players, world.arena.weapons, *world.settings, ship != nullptr ? &ship->stats : nullptr },
        client.connection.tick_counter());
    deliver_delayed_chat(client, settings, local_tick(client));
}

void run_tutorial_hooks(Client& client)
{
    auto& world = client.world;
    tutorial::tutorial_hooks(
        *world.tutorial, world.players, world.arena.events, *world.settings, client.connection.tick_counter());
}

void drain_tutorial_outbox(Client& client)
{
    auto& world = client.world;
    auto& director = *world.tutorial;
    auto const anchors = anchors_of(client.hud_layout);
    tutorial::drain_tutorial_outbox(director, anchors);
    uint16_t shown = 0;
    for (std::size_t index = 0; index < anchors.size(); ++index)
        shown = static_cast<uint16_t>(shown | (anchors[index].present ? 1u << index : 0u));
    // The outbox lives for one step: the guide reads the lines now, and they are gone.
    auto& progress = world.tutorial_progress;
    progress.step_lines = std::move(director.outbox);
    director.outbox.clear();
    for (auto const& line : progress.step_lines) {
        tutorial::read_outbox_line(progress, line);
        // Every line but the position, which comes ten times a second, and the HUD's layout, which changes at
        // every menu opened or closed: it is logged when it shows an element for the first time.
        if (line.starts_with(R"({"kind":"state")"))
            continue;
        if (line.starts_with(R"({"kind":"anchors")")) {
            if ((shown & ~client.tutorial_anchors_logged) == 0)
                continue;
            client.tutorial_anchors_logged = static_cast<uint16_t>(client.tutorial_anchors_logged | shown);
        }
        TUTORIAL_LOG.info("{}", line);
    }
}

Result<void, ConnectError> install_tutorial_map(Client& client)
{
    // The built-in file goes the way of a downloaded map, under the name the offline start gave the map.
    return install_downloaded_file(client, tutorial_map::TUTORIAL_MAP_NAME, tutorial_map::tutorial_level_crc32(),
        tutorial_map::tutorial_level_file());
}

void tutorial_command(Client& client, std::string_view command)
{
    if (client.world.tutorial)
        tutorial::tutorial_command(*client.world.tutorial, command);
}

void tutorial_greeting(Client& client)
{
    if (client.world.tutorial)
        tutorial::tutorial_greeting(*client.world.tutorial);
}

}
