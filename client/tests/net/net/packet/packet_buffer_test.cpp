/*
 * Tests PacketBuffer, a byte buffer of fixed capacity. It must start empty with zeroed storage and
 * append integers little-endian. Equality compares only the used bytes. push_nul_str must write
 * either the whole text with its NUL or nothing, and a write past the capacity must panic.
 */
#include "net/packet/packet_buffer.h"

#include "base/verify.h"

#include <gtest/gtest.h>
#include <vector>

namespace quellix::net::packet {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies only the span that bytes() returns, so the comparisons leave out the zeroed unused
// capacity.
Bytes used_bytes(PacketBuffer const& packet) { return Bytes(packet.bytes().begin(), packet.bytes().end()); }

TEST(PacketBuffer, StartsZeroedAndAppendsLittleEndian)
{
    PacketBuffer packet;
    EXPECT_EQ(packet.size(), 0u);
    for (std::size_t i = 0; i < MAX_PACKET_BYTES; ++i)
        ASSERT_EQ(packet[i], 0) << i;
    packet.push_u8(0x06);
    packet.push_u16(0x0102);
    packet.push_u32(0x0A0B'0C0D);
    EXPECT_EQ(used_bytes(packet), (Bytes { 0x06, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A }));
    // Seven bytes are used out of 520, which leaves 513.
    EXPECT_EQ(packet.remaining(), 513u);
}

TEST(PacketBuffer, NulStringsFitOrAreRefusedWhole)
{
    struct Case {
        std::size_t used_before;
        std::size_t text_bytes;
        bool fits;
    };
    // The capacity is 520. Five used bytes plus 514 text bytes plus the NUL make exactly 520 and
    // fit, while one more text byte does not. With 519 used there is room for the NUL alone.
    constexpr Case cases[] = {
        { 5, 0, true },
        { 5, 10, true },
        { 5, 514, true },
        { 5, 515, false },
        { 519, 0, true },
        { 520, 0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.used_before << " + " << c.text_bytes);
        PacketBuffer packet;
        packet.push_bytes(Bytes(c.used_before, 0x06));
        Bytes const text(c.text_bytes, 'a');
        auto const result = push_nul_str(packet, text);
        EXPECT_EQ(result.has_value(), c.fits);
        if (c.fits) {
            EXPECT_EQ(packet.size(), c.used_before + c.text_bytes + 1);
            EXPECT_EQ(packet[packet.size() - 1], 0);
            if (c.text_bytes > 0) {
                EXPECT_EQ(packet[c.used_before], 'a');
            }
        } else {
            // A refused string must leave the size as it was, with no partial write.
            EXPECT_EQ(packet.size(), c.used_before);
        }
    }
}

TEST(PacketBuffer, EqualityComparesTheUsedBytes)
{
    auto const a = PacketBuffer::copy_of(Bytes { 1, 2, 3 });
    auto const b = PacketBuffer::copy_of(Bytes { 1, 2, 3, 4 });
    EXPECT_FALSE(a == b);
    PacketBuffer built;
    built.push_u8(1);
    built.push_u16(0x0302);
    EXPECT_TRUE(a == built);
    // A zero byte more is a byte more.
    EXPECT_FALSE(a == PacketBuffer::copy_of(Bytes { 1, 2, 3, 0 }));
}

TEST(PacketBufferDeathTest, AWritePastTheBodyIsABrokenInvariant)
{
    // Filling all 520 bytes first makes the single push_u8 the first write out of range, which
    // must end the process with PANIC_EXIT_STATUS and that message.
    EXPECT_EXIT(
        {
            base::mark_main_thread();
            PacketBuffer packet;
            packet.push_bytes(Bytes(520, 1));
            packet.push_u8(0);
        },
        testing::ExitedWithCode(base::PANIC_EXIT_STATUS), "packet write past 520 bytes");
}

}
}
