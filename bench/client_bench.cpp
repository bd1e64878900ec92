// The copy of a busy session's World that the simulation publishes after every step: 255 players, 64 flags, a
// full chat history, a statbox of every player, rich HUD elements and notification cards. Target: at most 5% of
// the 10 ms step, 0.5 ms on one core. The chat ring, the player id map and the tile grid are shared, not copied;
// the player records are shared in chunks until written, and every player moves between two copies, as in a busy
// step, so that each copy costs the chunks of all 255 records.
#include "session/world.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using namespace quellix;

constexpr int PLAYERS = 255;
constexpr int FLAGS = 64;
constexpr uint32_t TICK = 1'000'000;

session::World busy_world()
{
    session::World world;
    for (int i = 0; i < PLAYERS; ++i) {
        auto const id = static_cast<player::PlayerId>(i);
        auto record = player::new_player(id, "Pilot number " + std::to_string(i), "Squadron " + std::to_string(i % 17),
            static_cast<uint8_t>(i % 8 + 1), static_cast<uint16_t>(i % 10), static_cast<uint32_t>(i * 37),
            static_cast<uint32_t>(i * 11), i == 3);
        record.position = { 512 * 16000 + i * 1000, 512 * 16000 - i * 1000 };
        record.position_valid = 1;
        record.last_update_tick = TICK;
        record.latency_samples = { 3, 4, 5, 4 };
        record.latency_sample_count = 4;
        (void)world.players.add_player(std::move(record));
        world.statbox.rows.push_back(id);
    }
    world.players.set_own_id(0);
    for (int flag = 0; flag < FLAGS; ++flag) {
        simulation::flag::FlagState state;
        state.status = simulation::flag::FlagStatus::Carried;
        state.carrier = static_cast<player::PlayerId>(flag);
        state.tile_x = static_cast<uint16_t>(400 + flag);
        state.tile_y = 512;
        world.flags.push_back(state);
    }
    for (std::size_t message = 0; message < chat::MessageRing::CAPACITY + 10; ++message) {
        chat::add_chat_message(world.chat, chat::CHAT_TYPE_PUBLIC, "Pilot number " + std::to_string(message % 255),
            "A line of chat about the fight at the flag room, number " + std::to_string(message),
            static_cast<uint32_t>(message));
    }
    for (int line = 0; line < 7; ++line)
        simulation::show_timed_message(
            world.timed_messages, "The flag game ends in one minute.", simulation::TextColour::Grey);
    world.arena.tick = TICK;
    return world;
}

void clone_busy_world(benchmark::State& state)
{
    session::World world = busy_world();
    // The last copy lives until the next, as a published snapshot does.
    session::World copy = session::clone_world(world);
    for (auto _ : state) {
        for (std::size_t slot = 0; slot < world.players.size(); ++slot)
            ++world.players.record_mut(slot).position.x;
        copy = session::clone_world(world);
        benchmark::DoNotOptimize(&copy);
        benchmark::ClobberMemory();
    }
    state.counters["players"] = static_cast<double>(world.players.size());
    state.counters["messages"] = static_cast<double>(world.chat.messages.size());
}
BENCHMARK(clone_busy_world)->Unit(benchmark::kMicrosecond);

}
