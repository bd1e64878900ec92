// The link layer's costs: encryption and decryption of the largest packet beside a plain copy of it (decryption
// has no chain dependency and should come close to the copy), and the receive path of one tick of a busy arena,
// which must stay below 1% of the 10 ms tick (the percent_of_tick counter).
#include "net/crypt.h"
#include "net/link.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace quellix;
using net::packet::PacketBuffer;

constexpr uint32_t SERVER_KEY = 0x1234'5678;

net::CryptState encrypting_state()
{
    auto state = net::crypt_fresh_state(0u - SERVER_KEY);
    net::crypt_init(state, SERVER_KEY);
    return state;
}

std::array<uint8_t, 520> game_packet()
{
    std::array<uint8_t, 520> bytes {};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    bytes[0] = 0x2A;
    return bytes;
}

void memcpy_520(benchmark::State& state)
{
    auto const source = game_packet();
    std::array<uint8_t, 520> destination {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.data());
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 520);
}
BENCHMARK(memcpy_520);

void encrypt_520(benchmark::State& state)
{
    auto const crypt = encrypting_state();
    auto const source = game_packet();
    std::array<uint8_t, 520> destination {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.data());
        net::crypt_encrypt(crypt, source, destination);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 520);
}
BENCHMARK(encrypt_520);

void decrypt_520(benchmark::State& state)
{
    auto const crypt = encrypting_state();
    auto packet = game_packet();
    for (auto _ : state) {
        benchmark::DoNotOptimize(packet.data());
        net::crypt_decrypt(crypt, packet);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 520);
}
BENCHMARK(decrypt_520);

class DiscardingSink final : public net::DatagramSink {
public:
    Result<void, std::error_code> send_datagram(std::span<uint8_t const> datagram) override
    {
        benchmark::DoNotOptimize(datagram.data());
        return {};
    }
};

// One tick of a busy arena: 20 position packets of 26 bytes, packed 10 to a cluster, each cluster inside a
// reliable packet, as encrypted datagrams. Ticks are prepared ahead with consecutive reliable ids.
constexpr std::size_t PREPARED_TICKS = 1024;
constexpr std::size_t DATAGRAMS_PER_TICK = 2;
constexpr std::size_t POSITIONS_PER_CLUSTER = 10;
constexpr std::size_t POSITION_BYTES = 26;

std::vector<std::vector<uint8_t>> prepare_ticks()
{
    auto const crypt = encrypting_state();
    std::vector<std::vector<uint8_t>> datagrams;
    uint32_t id = 0;
    for (std::size_t tick = 0; tick < PREPARED_TICKS; ++tick) {
        for (std::size_t d = 0; d < DATAGRAMS_PER_TICK; ++d) {
            PacketBuffer plain;
            plain.push_u8(0x00);
            plain.push_u8(0x03);
            plain.push_u32(id++);
            plain.push_u8(0x00);
            plain.push_u8(0x0E);
            for (std::size_t p = 0; p < POSITIONS_PER_CLUSTER; ++p) {
                plain.push_u8(POSITION_BYTES);
                plain.push_u8(0x05);
                for (std::size_t b = 1; b < POSITION_BYTES; ++b)
                    plain.push_u8(static_cast<uint8_t>(tick + p * 11 + b));
            }
            std::vector<uint8_t> datagram(plain.size());
            net::crypt_encrypt(crypt, plain.bytes(), datagram);
            datagrams.push_back(std::move(datagram));
        }
    }
    return datagrams;
}

void receive_busy_tick(benchmark::State& state)
{
    auto const datagrams = prepare_ticks();
    DiscardingSink sink;
    auto link = std::make_unique<net::Link>(sink);
    std::size_t next = 0;
    double now_ms = 0;
    std::size_t positions = 0;
    std::array<uint8_t, 520> buffer {};
    for (auto _ : state) {
        if (next == datagrams.size()) {
            state.PauseTiming();
            link = std::make_unique<net::Link>(sink);
            next = 0;
            state.ResumeTiming();
        }
        if (next == 0) {
            link->crypt() = net::crypt_fresh_state(0u - SERVER_KEY);
            net::crypt_init(link->crypt(), SERVER_KEY);
        }
        now_ms += 10;
        for (std::size_t d = 0; d < DATAGRAMS_PER_TICK; ++d, ++next) {
            auto const& source = datagrams[next];
            std::memcpy(buffer.data(), source.data(), source.size());
            auto const received = std::span(buffer).first(source.size());
            link->decrypt_received(received);
            auto packet = net::packet::parse_packet(received, net::packet::parse_s2c_packet);
            (void)link->handle_link_packet(packet, now_ms);
        }
        for (auto packet = link->sequencer().next_ordered_packet(); !packet.is<net::IncomingPacket::Ignored>();
             packet = link->sequencer().next_ordered_packet()) {
            if (packet.is<net::IncomingPacket::Game>())
                ++positions;
            else
                (void)link->handle_link_packet(packet, now_ms);
        }
        benchmark::DoNotOptimize(positions);
    }
    if (positions != static_cast<std::size_t>(state.iterations()) * DATAGRAMS_PER_TICK * POSITIONS_PER_CLUSTER)
        state.SkipWithError("not every position packet was delivered");
    // Seconds per tick divided by 10 ms, in percent: the target is at most 1.
    state.counters["percent_of_tick"]
        = benchmark::Counter(1e-4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(receive_busy_tick);

}
