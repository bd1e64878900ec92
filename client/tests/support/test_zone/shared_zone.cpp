// The steered shared arena of the test zone program.
#include "support/test_zone/shared_zone.h"

#include <utility>

namespace quellix::test {

SharedZone::SharedZone(SharedArenaOptions options, int commands)
    : m_options(options)
    , m_commands(commands, SHARED_SEATS, [this](std::string line) { m_lines.push_back(std::move(line)); })
    , m_arena(std::make_unique<SharedArena>(options))
{
    m_ports = { m_arena->port(0), m_arena->port(1) };
    m_options.ports = { m_ports[0], m_ports[1] };
}

void SharedZone::serve(double now_ms, int wait_ms)
{
    m_commands.take(m_arena ? m_arena->seats() : std::vector<ZoneSeat*> {}, now_ms);
    if (m_commands.away())
        m_arena.reset();
    else if (!m_arena) {
        // A furnished arena comes back with its next edition of files, and every arena counts its ticks from its
        // new start.
        ++m_options.edition;
        m_options.clock_offset_ms = -now_ms;
        m_arena = std::make_unique<SharedArena>(m_options);
    }
    if (!m_arena) {
        m_commands.wait(wait_ms);
        return;
    }
    m_arena->serve(now_ms, wait_ms);
    auto said = m_arena->take_lines();
    m_lines.insert(m_lines.end(), std::make_move_iterator(said.begin()), std::make_move_iterator(said.end()));
}

std::vector<std::string> SharedZone::take_lines() { return std::exchange(m_lines, {}); }

bool SharedZone::deserted() const { return m_arena && m_arena->deserted(); }

void SharedZone::shut_down()
{
    if (m_arena)
        m_arena->shut_down();
}

}
