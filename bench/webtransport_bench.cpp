// The receive path over WebTransport beside the one over UDP, from bytes in memory (as the socket or the session's
// thread delivers them) to handled packets: one busy tick's datagrams, and a 1 MiB file (over UDP a stream of
// reliable pieces, over WebTransport one data frame re-emitted as stream chunks). Each reports bytes per second;
// the target is at most 3 times UDP's cost per byte.
#include "net/crypt.h"
#include "net/link.h"
#include "net/transport.h"
#include "net/webtransport.h"

#include <array>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace quellix;
using net::packet::PacketBuffer;

constexpr uint32_t WT_BENCH_SERVER_KEY = 0x0BAD'F00D;
constexpr std::size_t WT_BENCH_TICKS = 1024;
constexpr std::size_t WT_BENCH_POSITIONS = 20;
constexpr std::size_t WT_BENCH_POSITION_BYTES = 26;
constexpr std::size_t FILE_BYTES = 1024 * 1024;
constexpr std::size_t UDP_STREAM_PIECE = 508;
// How the session's thread hands the stream over: in pieces of about what a round of QUIC packets carries.
constexpr std::size_t WT_STREAM_READ = 64 * 1024;

net::CryptState bench_crypt()
{
    auto state = net::crypt_fresh_state(0u - WT_BENCH_SERVER_KEY);
    net::crypt_init(state, WT_BENCH_SERVER_KEY);
    return state;
}

class BenchSink final : public net::DatagramSink {
public:
    Result<void, std::error_code> send_datagram(std::span<uint8_t const> datagram) override
    {
        benchmark::DoNotOptimize(datagram.data());
        return {};
    }
};

std::vector<uint8_t> encrypted(PacketBuffer const& plain)
{
    std::vector<uint8_t> datagram(plain.size());
    net::crypt_encrypt(bench_crypt(), plain.bytes(), datagram);
    return datagram;
}

// One busy tick: 20 position packets, each its own unreliable datagram, encrypted.
std::vector<std::vector<uint8_t>> busy_ticks()
{
    std::vector<std::vector<uint8_t>> datagrams;
    for (std::size_t tick = 0; tick < WT_BENCH_TICKS; ++tick) {
        for (std::size_t p = 0; p < WT_BENCH_POSITIONS; ++p) {
            PacketBuffer plain;
            plain.push_u8(0x05);
            for (std::size_t b = 1; b < WT_BENCH_POSITION_BYTES; ++b)
                plain.push_u8(static_cast<uint8_t>(tick + p * 7 + b));
            datagrams.push_back(encrypted(plain));
        }
    }
    return datagrams;
}

std::vector<uint8_t> file_message()
{
    std::vector<uint8_t> message { 0x2A };
    message.resize(17, 'f');
    message.resize(FILE_BYTES, 0);
    for (std::size_t i = 17; i < message.size(); ++i)
        message[i] = static_cast<uint8_t>(i * 31);
    return message;
}

// The file as the zone sends it over UDP: stream pieces inside reliable packets with consecutive ids.
std::vector<std::vector<uint8_t>> udp_file_datagrams(std::vector<uint8_t> const& message)
{
    std::vector<std::vector<uint8_t>> datagrams;
    uint32_t id = 0;
    for (std::size_t at = 0; at < message.size(); at += UDP_STREAM_PIECE) {
        std::size_t const piece = std::min(UDP_STREAM_PIECE, message.size() - at);
        PacketBuffer plain;
        plain.push_u8(0x00);
        plain.push_u8(0x03);
        plain.push_u32(id++);
        plain.push_u8(0x00);
        plain.push_u8(0x0A);
        plain.push_u32(static_cast<uint32_t>(message.size()));
        plain.push_bytes(std::span(message).subspan(at, piece));
        datagrams.push_back(encrypted(plain));
    }
    return datagrams;
}

// A transport's reads as the connection makes them, each packet handled by the link, and whatever the link
// releases in order; returns the game packets delivered.
std::size_t read_all(
    net::Transport& transport, net::Link& link, net::ReceivedPacketQueue& queue, bool reader_mode, double now_ms)
{
    std::size_t game_packets = 0;
    for (;;) {
        auto received = net::receive_datagram(transport, link, queue, reader_mode, now_ms);
        if (!received || !*received)
            break;
        auto packet = net::packet::parse_packet((*received)->bytes.bytes(), net::packet::parse_s2c_packet);
        if (packet.is<net::IncomingPacket::Game>())
            ++game_packets;
        else
            (void)link.handle_link_packet(packet, now_ms);
        for (auto released = link.sequencer().next_ordered_packet(); !released.is<net::IncomingPacket::Ignored>();
             released = link.sequencer().next_ordered_packet()) {
            if (released.is<net::IncomingPacket::Game>())
                ++game_packets;
            else
                (void)link.handle_link_packet(released, now_ms);
        }
    }
    return game_packets;
}

enum class Path {
    Udp,
    WebTransport,
};

struct Receiver {
    explicit Receiver(Path path)
        : transport(
            path == Path::Udp ? net::Transport::offline() : net::Transport::webtransport(net::WebTransport(shared)))
        , link(std::make_unique<net::Link>(sink))
    {
        link->crypt() = bench_crypt();
    }
    std::shared_ptr<net::WebTransportShared> shared = std::make_shared<net::WebTransportShared>();
    net::Transport transport;
    BenchSink sink;
    std::unique_ptr<net::Link> link;
    net::ReceivedPacketQueue queue;
};

void receive_tick(benchmark::State& state, Path path)
{
    auto const datagrams = busy_ticks();
    Receiver receiver(path);
    std::size_t next = 0;
    std::size_t delivered = 0;
    double now_ms = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        now_ms += 10;
        for (std::size_t p = 0; p < WT_BENCH_POSITIONS; ++p, next = (next + 1) % datagrams.size()) {
            auto const& datagram = datagrams[next];
            bytes += static_cast<int64_t>(datagram.size());
            auto entry = net::ReceivedPacket::data(now_ms, PacketBuffer::copy_of(datagram));
            if (path == Path::Udp)
                receiver.queue.deliver(std::move(entry));
            else
                receiver.shared->datagrams.push(std::move(entry));
        }
        delivered += read_all(receiver.transport, *receiver.link, receiver.queue, path == Path::Udp, now_ms);
    }
    if (delivered != static_cast<std::size_t>(state.iterations()) * WT_BENCH_POSITIONS)
        state.SkipWithError("not every position packet was delivered");
    state.SetBytesProcessed(bytes);
}

void receive_file(benchmark::State& state, Path path)
{
    auto const message = file_message();
    auto const udp_datagrams = udp_file_datagrams(message);
    std::vector<uint8_t> frame;
    for (int shift = 0; shift < 32; shift += 8)
        frame.push_back(static_cast<uint8_t>(message.size() >> shift));
    frame.push_back(0);
    frame.insert(frame.end(), message.begin(), message.end());

    std::size_t files = 0;
    std::optional<Receiver> receiver;
    for (auto _ : state) {
        state.PauseTiming();
        receiver.emplace(path);
        state.ResumeTiming();
        if (path == Path::Udp) {
            // As the reader thread hands datagrams over: a queue's worth at a time.
            for (std::size_t at = 0; at < udp_datagrams.size(); at += net::READER_QUEUE_CAPACITY) {
                std::size_t const end = std::min(at + net::READER_QUEUE_CAPACITY, udp_datagrams.size());
                for (std::size_t d = at; d < end; ++d)
                    receiver->queue.deliver(net::ReceivedPacket::data(0.0, PacketBuffer::copy_of(udp_datagrams[d])));
                files += read_all(receiver->transport, *receiver->link, receiver->queue, true, 0.0);
            }
        } else {
            for (std::size_t at = 0; at < frame.size(); at += WT_STREAM_READ) {
                auto const piece = std::span(frame).subspan(at, std::min(WT_STREAM_READ, frame.size() - at));
                receiver->shared->stream.push_bytes(std::vector<uint8_t>(piece.begin(), piece.end()));
            }
            files += read_all(receiver->transport, *receiver->link, receiver->queue, false, 0.0);
        }
        state.PauseTiming();
        receiver.reset();
        state.ResumeTiming();
    }
    if (files != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("the file was not delivered whole");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(message.size()));
}

BENCHMARK_CAPTURE(receive_tick, udp, Path::Udp);
BENCHMARK_CAPTURE(receive_tick, webtransport, Path::WebTransport);
BENCHMARK_CAPTURE(receive_file, udp, Path::Udp)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(receive_file, webtransport, Path::WebTransport)->Unit(benchmark::kMillisecond);

}
