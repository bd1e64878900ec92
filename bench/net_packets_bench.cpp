// The server packet parser on a realistic mix of one busy tick: large and small positions (some firing),
// batched positions, chat lines with Windows-1252 text, and a few kills, prizes and scores. The parse of a
// tick's packets must stay below 1% of the 10 ms tick (the percent_of_tick counter).
#include "net/packet/s2c.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace quellix;
using Bytes = std::vector<uint8_t>;

// Packets a client of a crowded arena can receive in one 10 ms tick.
constexpr std::size_t PACKETS_PER_TICK = 64;
constexpr std::size_t PREPARED_TICKS = 256;

class Packet {
public:
    explicit Packet(uint8_t type) { m_bytes.push_back(type); }
    Packet& u8(uint32_t value)
    {
        m_bytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    Packet& u16(uint32_t value) { return u8(value).u8(value >> 8); }
    Packet& u32(uint32_t value) { return u16(value).u16(value >> 16); }
    Packet& text(std::string_view value)
    {
        for (char const c : value)
            u8(static_cast<uint8_t>(c));
        return *this;
    }
    Bytes take() { return std::move(m_bytes); }

private:
    Bytes m_bytes;
};

Bytes make_packet(std::mt19937& random)
{
    auto const next = [&](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
    uint32_t const pick = next(100);
    if (pick < 40) { // large position, a quarter of them firing, half with the extra block
        Packet p(5);
        p.u8(next(40)).u16(next(65536)).u16(next(16384)).u16(next(4000)).u16(next(256)).u16(next(4000));
        p.u8(0).u8(next(64)).u8(next(30)).u16(next(16384)).u16(next(2000));
        p.u16(next(4) == 0 ? 0x8C43 : 0);
        if (next(2) == 0)
            p.u16(next(2000)).u16(next(20)).u16(0).u32(next(1u << 30));
        return p.take();
    }
    if (pick < 60) { // small position
        Packet p(40);
        p.u8(next(40)).u16(next(65536)).u16(next(16384)).u8(next(30)).u8(next(256)).u8(next(256)).u8(next(64));
        p.u16(next(4000)).u16(next(16384)).u16(next(4000));
        return p.take();
    }
    if (pick < 75) { // batched positions of ten ships
        bool const large = next(3) == 0;
        Packet p(large ? 58 : 57);
        for (int i = 0; i < 10; ++i) {
            if (large)
                p.u16(next(65536));
            else
                p.u8(next(256));
            p.u16(next(65536)).u32(static_cast<uint32_t>(random())).u16(next(65536)).u8(next(256));
        }
        return p.take();
    }
    if (pick < 92) { // chat
        static constexpr std::string_view LINES[] = {
            "gg",
            "anyone for a duel in the west base? bring bombs",
            "Caf\xe9 \x80 prices went up again \x93quoted\x94 \x85",
            "team: flag carrier at the centre, cover the left side and watch for the thor at the top gate",
        };
        Packet p(7);
        p.u8(next(10)).u8(0).u16(next(256)).text(LINES[next(4)]).u8(0);
        return p.take();
    }
    if (pick < 95) { // kill
        Packet p(6);
        p.u8(next(2)).u16(next(256)).u16(next(256)).u16(next(500)).u16(0);
        return p.take();
    }
    if (pick < 98) { // prize picked up
        Packet p(8);
        p.u32(static_cast<uint32_t>(random())).u16(next(1024)).u16(next(1024)).u16(next(28)).u16(next(256));
        return p.take();
    }
    Packet p(9); // score
    p.u16(next(256)).u32(next(100000)).u32(next(100000)).u16(next(100)).u16(next(100));
    return p.take();
}

void parse_server_packets_of_a_tick(benchmark::State& state)
{
    std::mt19937 random(0x7AC7);
    std::vector<Bytes> packets;
    for (std::size_t i = 0; i < PACKETS_PER_TICK * PREPARED_TICKS; ++i)
        packets.push_back(make_packet(random));
    std::size_t next = 0;
    std::size_t games = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < PACKETS_PER_TICK; ++i, ++next) {
            if (next == packets.size())
                next = 0;
            auto parsed = net::packet::parse_s2c_packet(packets[next]);
            games += parsed.is<net::packet::IncomingPacket::Game>() ? 1 : 0;
            benchmark::DoNotOptimize(parsed);
        }
    }
    if (games != static_cast<std::size_t>(state.iterations()) * PACKETS_PER_TICK)
        state.SkipWithError("a packet of the mix did not parse");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * PACKETS_PER_TICK));
    // Seconds per tick divided by 10 ms, in percent: the target is at most 1.
    state.counters["percent_of_tick"]
        = benchmark::Counter(1e-4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(parse_server_packets_of_a_tick);

}
