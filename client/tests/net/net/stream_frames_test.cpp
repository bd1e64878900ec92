/*
 * Tests how frames read from a WebTransport stream are put back together: each frame is a 4-byte
 * payload length, a control byte and the payload. Bytes go in through append_stream_bytes, and
 * read_stream_frames is then called until it yields nothing. A whole data frame (control 0) comes
 * out as chunks of at most 514 payload bytes, each behind 00 0A and the frame's total length. A
 * length above 64 MiB drops the buffer, an unknown control value drops one frame, and
 * build_control_frame writes the file-request frame.
 */
#include "net/stream_frames.h"

#include "support/allocation_counter.h"
#include "support/log_capture.h"
#include "support/wire_builder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quellix::net {
namespace {

using Bytes = std::vector<uint8_t>;
using test::WireBuilder;

constexpr std::string_view FRAMES_TARGET = "quellix::net::stream_frames";

// A data frame of `length` payload bytes counting up from `first`.
Bytes counting_frame(uint32_t length, uint8_t first = 0)
{
    WireBuilder frame;
    frame.u32(length).u8(0);
    for (uint32_t i = 0; i < length; ++i)
        frame.u8(static_cast<uint8_t>(first + i));
    return frame;
}

Bytes joined_frames(std::vector<Bytes> const& parts)
{
    Bytes all;
    for (auto const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A chunk as expected: the total it announces and its payload's first byte and size.
struct Chunk {
    uint32_t total;
    uint8_t first;
    std::size_t payload;
};

TEST(StreamFrames, DataFramesBecomeStreamChunksOnceWhole)
{
    // The 1028-byte frame splits into two 514-byte chunks. The second chunk's first byte is 514
    // mod 256 = 2, because the payload bytes count up in 8 bits.
    Bytes const two_frames = joined_frames({ counting_frame(1028, 0), counting_frame(3, 0x40) });
    Bytes const split = counting_frame(600, 7);
    struct Case {
        char const* name;
        std::vector<Bytes> reads;
        // The chunks read after each append, until nothing comes.
        std::vector<std::vector<Chunk>> after_read;
    };
    Case const cases[] = {
        { "1028 bytes in one piece: two chunks of 514, both announcing 1028", { counting_frame(1028, 0) },
            { { { 1028, 0, 514 }, { 1028, 2, 514 } } } },
        { "a frame split over three reads comes out only after its last byte",
            { Bytes(split.begin(), split.begin() + 3), Bytes(split.begin() + 3, split.begin() + 300),
                Bytes(split.begin() + 300, split.end()) },
            { {}, {}, { { 600, 7, 514 }, { 600, static_cast<uint8_t>(7 + 514), 86 } } } },
        { "two frames in one read: the first in pieces, then the second", { two_frames },
            { { { 1028, 0, 514 }, { 1028, 2, 514 }, { 3, 0x40, 3 } } } },
        { "an empty frame is one chunk without bytes", { counting_frame(0) }, { { { 0, 0, 0 } } } },
        { "exactly 514 bytes is one chunk", { counting_frame(514, 1) }, { { { 514, 1, 514 } } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StreamFrameBuffer buffer;
        // Each append is followed by reads until none is left, and each read's chunks are checked
        // against that read's own list, so a chunk that comes out early or late fails the test.
        for (std::size_t r = 0; r < c.reads.size(); ++r) {
            SCOPED_TRACE("read " + std::to_string(r));
            append_stream_bytes(buffer, c.reads[r]);
            std::vector<packet::PacketBuffer> chunks;
            while (auto chunk = read_stream_frames(buffer))
                chunks.push_back(*chunk);
            ASSERT_EQ(chunks.size(), c.after_read[r].size());
            for (std::size_t k = 0; k < chunks.size(); ++k) {
                auto const& expected = c.after_read[r][k];
                auto const bytes = chunks[k].bytes();
                // Six header bytes come first: 00, 0A and the frame's total as a 32-bit value; the
                // chunk's slice of the payload follows them.
                ASSERT_EQ(bytes.size(), 6 + expected.payload);
                EXPECT_EQ(
                    Bytes(bytes.begin(), bytes.begin() + 6), Bytes(WireBuilder().u8(0).u8(0x0A).u32(expected.total)));
                if (expected.payload > 0) {
                    EXPECT_EQ(bytes[6], expected.first);
                }
            }
        }
        // Every byte of the frames was consumed, so no partial frame is left behind to misalign
        // the next one.
        EXPECT_EQ(buffer.buffered(), 0u);
        // Nothing of the frames read stays behind: the next frame comes out from its first byte.
        append_stream_bytes(buffer, counting_frame(3, 0x40));
        auto const next = read_stream_frames(buffer);
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(Bytes(next->bytes().begin(), next->bytes().end()),
            Bytes(WireBuilder().u8(0).u8(0x0A).u32(3).u8(0x40).u8(0x41).u8(0x42)));
    }
}

TEST(StreamFrames, TheDeclaredLengthIsCappedAt64MiB)
{
    struct Case {
        uint32_t declared;
        bool accepted;
    };
    // 64 MiB is 67108864 bytes: a length of exactly the cap is accepted, and one byte more is
    // refused.
    Case const cases[] = { { 67108865, false }, { 0xFFFF'FFFF, false }, { 67108864, true } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.declared);
        test::LogCapture log;
        StreamFrameBuffer buffer;
        Bytes const head = WireBuilder().u32(c.declared).u8(0).u8(0xAA).u8(0xBB);
        std::size_t reserved = 0;
        {
            // Counts only what the append itself allocates. An accepted length reserves its
            // payload plus the 5 header bytes at once.
            test::AllocationCounter allocations;
            append_stream_bytes(buffer, head);
            reserved = allocations.bytes();
        }
        EXPECT_FALSE(read_stream_frames(buffer).has_value());
        std::string const message = "WebTransport: stream frame declares a " + std::to_string(c.declared)
            + " byte payload; dropping stream buffer";
        if (c.accepted) {
            EXPECT_EQ(log.count(FRAMES_TARGET, message), 0u);
            EXPECT_EQ(buffer.buffered(), head.size()) << "an accepted frame waits for the rest of its bytes";
            EXPECT_GE(reserved, std::size_t { c.declared } + 5) << "room for the whole frame is reserved";
        } else {
            EXPECT_EQ(log.count(FRAMES_TARGET, message), 1u);
            EXPECT_EQ(buffer.buffered(), 0u);
            // A refused length throws away the buffered head and reserves no room for the size it
            // claims.
            EXPECT_LT(reserved, std::size_t { 1 } << 20) << "nothing is reserved past the cap";
        }
    }
}

TEST(StreamFrames, AFrameWithAnUnknownControlValueIsDroppedAndTheNextOneRead)
{
    test::LogCapture log;
    StreamFrameBuffer buffer;
    append_stream_bytes(buffer, joined_frames({ WireBuilder().u32(2).u8(7).u8(1).u8(2), counting_frame(1, 0x55) }));
    // The read over the bad frame yields nothing even though a good frame follows; the next call
    // reads that frame.
    EXPECT_FALSE(read_stream_frames(buffer).has_value());
    EXPECT_EQ(log.count(FRAMES_TARGET, "WebTransport: unknown control value 7 in stream data."), 1u);
    auto const chunk = read_stream_frames(buffer);
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(Bytes(chunk->bytes().begin(), chunk->bytes().end()), Bytes(WireBuilder().u8(0).u8(0x0A).u32(1).u8(0x55)));
    EXPECT_FALSE(read_stream_frames(buffer).has_value());
}

TEST(StreamFrames, AFileRequestFrameIsByteExact)
{
    Bytes const request { 0x0C, 0x91, 0x37 };
    Bytes const expected
        = WireBuilder().u32(25).u8(1).fixed_text("arena.lvz", 16).u32(0xCAFE'F00D).u16(2).bytes(request);
    EXPECT_EQ(build_control_frame("arena.lvz", 0xCAFE'F00D, 2, request), expected);
    EXPECT_EQ(expected.size(), 30u);

    // A longer name keeps only its first 16 bytes; the map's request has no index after 0C.
    Bytes const map = build_control_frame("a_very_long_map_name.lvl", 7, 0, Bytes { 0x0C });
    ASSERT_EQ(map.size(), 28u);
    // The length 16 + 4 + 2 + 1 = 23 is written low byte first at index 0, and the name starts
    // after the 5-byte head, at index 5.
    EXPECT_EQ(map[0], 23);
    EXPECT_EQ(std::string(map.begin() + 5, map.begin() + 21), "a_very_long_map_");
    EXPECT_EQ(map.back(), 0x0C);
}

}
}
