// World snapshots for view tests.
#include "support/world_builder.h"

#include "base/verify.h"
#include "simulation/ship_controller/ship_controller.h"
#include "simulation/spectate_controller/spectate_controller.h"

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
    for (auto& player : m_world.players.records_mut())
        player.last_update_tick = tick;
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

arena_settings::ArenaSettings& WorldBuilder::settings()
{
    if (!m_settings) {
        m_settings = std::make_shared<arena_settings::ArenaSettings>(*m_world.settings);
        m_world.settings = m_settings;
    }
    return *m_settings;
}

}
