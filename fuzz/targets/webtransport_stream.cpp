// What the connection reads from a WebTransport session: the zone's file stream in pieces of any size, then its
// end or a failure, and the session's datagrams with their arrival times, through the transport's one read at a
// clock that only moves forward. Nothing may crash; every stream chunk read is 00 0A with its frame's length and
// at most 514 of its bytes, the chunks of one frame add up to that length, a datagram does not come out stale,
// a read that gives nothing leaves no whole frame waiting in the frame buffer, and no read makes room for more
// than one frame and a piece.
//
// Input: records of one byte choosing the event; a piece of the stream and a datagram follow as bytes with a
// 16-bit length, a datagram's age (in 8 ms) before it, a step of the clock as a 16-bit number of milliseconds.
#include "net/webtransport.h"
#include "support/fuzz_input.h"
#include "support/fuzz_target.h"
#include "support/heap_peak.h"

#include <algorithm>

namespace quellix::fuzz {

namespace {

constexpr std::size_t CHUNK_HEADER_BYTES = 6;
constexpr std::size_t MAX_PIECE = 0xFFFF;
// One frame at most, and the one piece of the stream taken with its end.
constexpr std::size_t MAX_BUFFERED = net::STREAM_FRAME_HEADER_BYTES + net::MAX_STREAM_FRAME_PAYLOAD + MAX_PIECE;
// One read of the connection's, as many times as a tick may take packets.
constexpr int RECEIVES_PER_READ = 64;
// What a read holds besides the frame buffer's room: the log lines of a dropped frame.
constexpr std::size_t READ_ALLOWANCE_BYTES = 4096;

uint32_t read_u32(std::span<uint8_t const> bytes)
{
    return uint32_t { bytes[0] } | (uint32_t { bytes[1] } << 8) | (uint32_t { bytes[2] } << 16)
        | (uint32_t { bytes[3] } << 24);
}

}

QUELLIX_FUZZ_TARGET(webtransport_stream)
{
    net::WebTransportShared shared;
    net::StreamFrameBuffer frames;
    double now_ms = 1000.0;
    // The frame whose chunks are coming out: its length and the bytes out so far (none out: no frame under way).
    uint32_t frame_length = 0;
    uint64_t frame_out = 0;

    FuzzInput fuzz(input);
    while (!fuzz.empty()) {
        switch (fuzz.u8() % 8) {
        case 0:
        case 1: {
            auto const piece = fuzz.record(MAX_PIECE);
            shared.stream.push_bytes(std::vector<uint8_t>(piece.begin(), piece.end()));
            break;
        }
        case 2: {
            double const age_ms = 8.0 * fuzz.u8();
            auto const datagram = fuzz.record(net::packet::MAX_PACKET_BYTES);
            (void)shared.datagrams.push(
                net::ReceivedPacket::data(now_ms - age_ms, net::packet::PacketBuffer::copy_of(datagram)));
            break;
        }
        case 3:
            now_ms += fuzz.u16();
            break;
        case 4:
        case 5: {
            // The frame buffer grows only here; the room it held before the read is not counted, the room it takes
            // (the old room still held while the bytes move) is. The room held may have doubled as bytes came in.
            HeapPeak const heap;
            for (int i = 0; i < RECEIVES_PER_READ; ++i) {
                auto received = net::receive_webtransport(shared, frames, now_ms);
                // The stream's end or failure ends the session.
                if (!received)
                    return;
                if (!*received) {
                    // Nothing read means nothing readable waits: what is held is one frame still arriving.
                    FUZZ_CHECK(!net::holds_whole_frame(frames));
                    break;
                }
                auto const& packet = **received;
                auto const bytes = packet.packet.bytes();
                FUZZ_CHECK(bytes.size() <= net::packet::MAX_PACKET_BYTES);
                if (packet.encrypted) {
                    FUZZ_CHECK(now_ms - packet.received_ms <= net::STALE_DATAGRAM_MS);
                    continue;
                }
                FUZZ_CHECK(bytes.size() >= CHUNK_HEADER_BYTES && bytes[0] == 0x00 && bytes[1] == 0x0A);
                uint32_t const length = read_u32(bytes.subspan(2));
                std::size_t const payload = bytes.size() - CHUNK_HEADER_BYTES;
                FUZZ_CHECK(length <= net::MAX_STREAM_FRAME_PAYLOAD);
                FUZZ_CHECK(payload <= net::STREAM_FRAME_CHUNK_BYTES);
                FUZZ_CHECK(frame_out == 0 || frame_length == length);
                FUZZ_CHECK(payload > 0 || length == 0);
                frame_out += payload;
                FUZZ_CHECK(frame_out <= length);
                if (frame_out == length) {
                    frame_out = 0;
                } else {
                    frame_length = length;
                }
            }
            FUZZ_CHECK(heap.peak_bytes() <= 2 * MAX_BUFFERED + READ_ALLOWANCE_BYTES);
            break;
        }
        case 6:
            shared.stream.close();
            break;
        case 7:
            shared.stream.push_error(make_error_code(net::WebTransportErrc::StreamReset));
            break;
        }
        FUZZ_CHECK(frames.buffered() <= MAX_BUFFERED);
    }
}

}
