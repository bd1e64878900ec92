// World snapshots for view tests.
#include "support/world_builder.h"

#include "arena_settings/arena_settings.h"
#include "base/verify.h"
#include "chat/chat_state.h"
#include "select_box/select_box.h"
#include "simulation/ship_controller/ship_controller.h"
#include "simulation/spectate_controller/spectate_controller.h"
#include "tutorial/tutorial_director.h"

#include <algorithm>

namespace quellix::test {

WorldBuilder::WorldBuilder()
{
    m_world.connection.phase = net::ConnectionPhase::Playing;
    tick(1000);
}

WorldBuilder& WorldBuilder::phase(net::ConnectionPhase phase)
{
    m_world.connection.phase = phase;
    return *this;
}

WorldBuilder& WorldBuilder::tick(uint32_t tick)
{
    m_world.connection.tick = tick;
    m_world.connection.clock_offset = static_cast<int32_t>(tick);
    m_world.connection.tick_fraction = 0.0f;
    m_world.arena.tick = tick;
    m_world.players.change_where(
        [](player::Player const&) { return true; }, [&](player::Player& player) { player.last_update_tick = tick; });
    return *this;
}

player::Player& WorldBuilder::add_player(
    player::PlayerId id, std::string name, uint8_t ship, uint16_t frequency, int32_t x_pixels, int32_t y_pixels)
{
    auto record = player::new_player(id, std::move(name), "", ship, frequency, 0, 0, false);
    record.position = { x_pixels * 1000, y_pixels * 1000 };
    record.position_valid = 1;
    record.last_update_tick = m_world.connection.tick;
    (void)m_world.players.add_player(std::move(record));
    return player(id);
}

player::Player& WorldBuilder::player(player::PlayerId id)
{
    auto* record = m_world.players.find_player_mut(id);
    QX_VERIFY_MSG(record != nullptr, "no such player in the test world");
    return *record;
}

WorldBuilder& WorldBuilder::flying(player::PlayerId id, uint32_t energy, uint32_t maximum)
{
    m_world.players.set_own_id(id);
    simulation::ship_controller::ShipController controller;
    controller.stats.energy = energy;
    controller.stats.maximum_energy = maximum;
    controller.stats.ship = player(id).ship;
    m_world.controller = std::move(controller);
    return *this;
}

WorldBuilder& WorldBuilder::spectating(player::PlayerId id, player::PlayerId target)
{
    m_world.players.set_own_id(id);
    auto controller = simulation::spectate_controller::new_spectate_controller();
    if (target != player::NO_PLAYER) {
        controller.mode = simulation::spectate_controller::SpectateMode::Following;
        controller.target = target;
        controller.target_frequency = player(target).frequency;
    } else {
        controller.mode = simulation::spectate_controller::SpectateMode::FreeCamera;
    }
    m_world.controller = std::move(controller);
    return *this;
}

WorldBuilder& WorldBuilder::own_ship(uint8_t ship)
{
    constexpr player::PlayerId OWN_ID = 1;
    if (m_world.players.player() == nullptr)
        add_player(OWN_ID, "Pilot", ship, 0, 512 * 16, 512 * 16);
    auto const id = m_world.players.own_id() != player::NO_PLAYER ? m_world.players.own_id() : OWN_ID;
    player(id).ship = ship;
    return ship == arena_settings::SPECTATOR_SHIP ? spectating(id) : flying(id);
}

WorldBuilder& WorldBuilder::chat_flags(bool input_open, bool history_mode)
{
    m_world.chat.input_open = input_open;
    m_world.chat.history_mode = history_mode;
    return *this;
}

WorldBuilder& WorldBuilder::chat_line(std::string text)
{
    m_world.chat.input_line = std::move(text);
    return *this;
}

WorldBuilder& WorldBuilder::chat_message(uint8_t type, std::string sender, std::string text)
{
    chat::add_chat_message(m_world.chat, type, std::move(sender), std::move(text), 0);
    return *this;
}

WorldBuilder& WorldBuilder::chat_selection(std::string text)
{
    m_world.chat.selection_text = std::move(text);
    return *this;
}

WorldBuilder& WorldBuilder::select_box(bool open)
{
    if (open)
        m_world.statbox.select_box = select_box::init_select_box("Pick", {});
    else
        m_world.statbox.select_box.reset();
    return *this;
}

WorldBuilder& WorldBuilder::statbox_hidden(bool hidden)
{
    m_world.statbox.hidden = hidden;
    return *this;
}

WorldBuilder& WorldBuilder::tutorial(std::string_view lesson, bool paused, bool finished)
{
    auto director = tutorial::tutorial_director_new(m_world.connection.tick);
    auto const& stages = tutorial::tutorial_stages();
    auto const found = std::find_if(
        stages.begin(), stages.end(), [lesson](tutorial::TutorialStage const& stage) { return stage.id == lesson; });
    QX_VERIFY_MSG(found != stages.end(), "no such lesson in the tutorial");
    director.current_stage = static_cast<uint64_t>(found - stages.begin());
    director.pace.paused = paused;
    director.pace.done = finished;
    m_world.tutorial = std::move(director);
    return *this;
}

arena_settings::ArenaSettings& WorldBuilder::settings()
{
    if (!m_settings) {
        m_settings = std::make_shared<arena_settings::ArenaSettings>(*m_world.settings);
        m_world.settings = m_settings;
    }
    return *m_settings;
}

}
