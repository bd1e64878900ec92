// A fixed-seed mutation run against the client's receive path: random and truncated core packets, reliable ids
// far ahead, oversized chunk and stream claims, nested clusters. It must end without a crash and with what the
// link holds within the layer's bounds. QUELLIX_NET_MUTATION_ITERATIONS lengthens the run.
#include "net/link.h"

#include "base/env.h"
#include "base/parse_int.h"
#include "support/allocation_counter.h"
#include "support/test_zone/zone_cipher.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <vector>

namespace quellix::net {
namespace {

using Bytes = std::vector<uint8_t>;
using P = IncomingPacket;

// The zone's ear: it reads the client's acknowledgements, as a zone that resends what is unacknowledged would,
// so that the run aims its reliable ids at the lowest one the client still waits for.
class AcknowledgementReader final : public DatagramSink {
public:
    explicit AcknowledgementReader(test::ZoneCipher const& cipher)
        : m_cipher(cipher)
    {
    }

    Result<void, std::error_code> send_datagram(std::span<uint8_t const> datagram) override
    {
        ++sent;
        auto const plain = m_cipher.decrypt(datagram);
        if (plain.size() == 6 && plain[0] == 0x00 && plain[1] == 0x04) {
            uint32_t id = 0;
            for (std::size_t i = 6; i-- > 2;)
                id = id << 8 | plain[i];
            note(id);
        }
        return {};
    }

    /// The lowest id the client has not acknowledged.
    uint32_t lowest_unacknowledged() const { return m_lowest; }
    /// The ids acknowledged above it, which the client keeps until the gap before them is filled.
    std::size_t acknowledged_ahead() const { return m_ahead.size(); }

    uint64_t sent { 0 };

private:
    void note(uint32_t id)
    {
        // An id behind the lowest is a duplicate acknowledged again.
        if (static_cast<int32_t>(id - m_lowest) < 0)
            return;
        m_ahead.insert(id);
        while (m_ahead.erase(m_lowest) == 1)
            ++m_lowest;
    }

    test::ZoneCipher const& m_cipher;
    uint32_t m_lowest { 0 };
    std::set<uint32_t> m_ahead;
};

class Mutator {
public:
    explicit Mutator(uint64_t seed)
        : m_random(seed)
    {
    }

    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(m_random() % bound); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    uint8_t byte() { return static_cast<uint8_t>(m_random()); }
    uint32_t word() { return static_cast<uint32_t>(m_random()); }

    Bytes random_bytes(std::size_t length)
    {
        Bytes bytes(length);
        for (auto& b : bytes)
            b = byte();
        return bytes;
    }

    // A plain packet of any form, at most `limit` bytes (limit at least 2).
    Bytes packet(uint32_t next_expected, std::size_t limit, int depth = 0)
    {
        Bytes bytes;
        switch (below(depth > 2 ? 5 : 9)) {
        case 0:
            bytes = random_bytes(below(static_cast<uint32_t>(limit)) + 1);
            break;
        case 1:
            bytes = { 0x00, byte() };
            append(bytes, random_bytes(below(static_cast<uint32_t>(limit - 1))));
            break;
        case 2: { // chunk body or tail with a full piece
            bytes = { 0x00, static_cast<uint8_t>(chance(90) ? 0x08 : 0x09) };
            append(bytes, random_bytes(std::min<std::size_t>(limit - 2, chance(50) ? 512 : below(520))));
            break;
        }
        case 3: { // stream piece with an honest, huge or small declared total
            bytes = { 0x00, 0x0A };
            uint32_t const total = chance(30) ? word() : chance(50) ? below(100'000) : below(600);
            append_u32(bytes, total);
            append(bytes, random_bytes(std::min<std::size_t>(limit - 6, below(515))));
            break;
        }
        case 4:
            bytes = { 0x00, static_cast<uint8_t>(chance(50) ? 0x0B : 0x0C) };
            break;
        case 5:
        case 6: { // reliable, near the expected id, far ahead, or behind
            bytes = { 0x00, 0x03 };
            uint32_t id = next_expected + below(8);
            if (chance(20))
                id = word();
            else if (chance(10))
                id = next_expected - below(50);
            append_u32(bytes, id);
            if (limit > 7)
                append(bytes, packet(next_expected, std::min<std::size_t>(limit - 6, 514), depth + 1));
            else
                bytes.push_back(byte());
            break;
        }
        default: { // cluster of sub-packets, some with lying lengths
            bytes = { 0x00, 0x0E };
            while (bytes.size() + 3 < limit && !chance(20)) {
                std::size_t const room = std::min<std::size_t>(limit - bytes.size() - 1, 255);
                auto sub = packet(next_expected, std::max<std::size_t>(room, 2), depth + 1);
                if (sub.size() > room)
                    sub.resize(room);
                bytes.push_back(chance(10) ? byte() : static_cast<uint8_t>(sub.size()));
                append(bytes, sub);
            }
            break;
        }
        }
        mutate(bytes, limit);
        return bytes;
    }

private:
    static void append(Bytes& to, Bytes const& from) { to.insert(to.end(), from.begin(), from.end()); }
    static void append_u32(Bytes& to, uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            to.push_back(static_cast<uint8_t>(value >> shift));
    }

    void mutate(Bytes& bytes, std::size_t limit)
    {
        if (!bytes.empty() && chance(15))
            bytes.resize(below(static_cast<uint32_t>(bytes.size())));
        if (!bytes.empty() && chance(15))
            bytes[below(static_cast<uint32_t>(bytes.size()))] ^= static_cast<uint8_t>(1u << below(8));
        if (bytes.size() > limit)
            bytes.resize(limit);
    }

    std::mt19937_64 m_random;
};

uint64_t iterations()
{
    if (auto const text = base::env_var("QUELLIX_NET_MUTATION_ITERATIONS")) {
        if (auto const count = base::parse_decimal<uint64_t>(*text))
            return *count;
    }
    return 20'000;
}

TEST(ReceiveMutation, NoCrashAndBoundedMemory)
{
    constexpr uint32_t window = 64;
    constexpr std::size_t cap = 64 * 1024;
    constexpr uint32_t server_key = 0x0C0F'FEE0;
    test::ZoneCipher const zone(server_key);
    AcknowledgementReader sink(zone);
    // Counts from before the link is made, so that everything it holds counts.
    test::AllocationCounter counter;
    Link link(sink, packet::SequencerLimits { window, cap, cap });
    link.crypt() = crypt_fresh_state(0u - server_key);
    ASSERT_TRUE(crypt_init(link.crypt(), server_key));

    // Kept payloads, the reassembly buffers (capacity may double), what one handled packet can queue (a completed
    // message, or a cluster's sub-packets), and the client's own cancels in the resend list within its bounds;
    // with room for this run's datagram and the acknowledgements read.
    std::size_t const bound = 2 * window * (sizeof(packet::OutOfOrderEntry) + sizeof(uint32_t)) + 2 * 2 * cap + 2 * cap
        + 520 * 64 + packet::RESEND_LIST_MAX_PACKETS * sizeof(packet::ReliableEntry) + 16 * 1024;

    Mutator mutator(0xC0FFEE);
    uint64_t reassembly_errors = 0;
    uint64_t parse_errors = 0;
    uint64_t delivered = 0;
    uint64_t const count = iterations();
    double now_ms = 0;
    for (uint64_t i = 0; i < count; ++i) {
        now_ms += 1;
        auto plain = mutator.packet(sink.lowest_unacknowledged(), 520);
        // Most datagrams come encrypted as the zone would send them; some are raw noise.
        auto datagram = mutator.chance(80) ? zone.encrypt(plain) : plain;
        link.decrypt_received(datagram);
        for (auto packet = packet::parse_packet(datagram, packet::parse_s2c_packet);;
             packet = link.sequencer().next_ordered_packet()) {
            if (packet.is<P::Ignored>()) {
                // A game packet whose malformed body is dropped also parses to Ignored; what the queue still
                // holds comes next.
                if (!link.sequencer().has_ordered_packet())
                    break;
                continue;
            }
            if (packet.is<P::Error>())
                ++parse_errors;
            else if (packet.is<P::Game>())
                ++delivered;
            else if (!link.handle_link_packet(packet, now_ms).has_value())
                ++reassembly_errors;
        }
        auto const& sequencer = link.sequencer();
        ASSERT_LT(sink.acknowledged_ahead(), window) << i;
        ASSERT_LE(sequencer.stream_bytes_received(), cap) << i;
        ASSERT_FALSE(sequencer.has_ordered_packet()) << i;
        ASSERT_LE(counter.held_bytes(), static_cast<std::ptrdiff_t>(bound)) << i;
        ASSERT_TRUE(sequencer.resend_list().size() <= 1 + i) << i;
    }
    // The run reached the interesting paths.
    EXPECT_GT(reassembly_errors, 0u);
    EXPECT_GT(parse_errors, 0u);
    EXPECT_GT(delivered, 0u);
    EXPECT_GT(sink.lowest_unacknowledged(), 10u);
    EXPECT_GT(sink.sent, 0u);
}

}
}
