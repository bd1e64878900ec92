/*
 * Tests the Sequencer from both sides of a connection. Outgoing, it wraps reliable payloads in a
 * 6-byte header and keeps them in a bounded resend list until they are acknowledged, and
 * round-trip samples set the resend timeout. Incoming, it holds reliable payloads by id within a
 * window and releases them in order, splits clusters, and reassembles chunked messages and streams
 * under caps that depend on each message's type byte. Each test builds a fresh Sequencer with
 * test::keep_game_bytes, so game packets compare as raw bytes, and reads its output through drain.
 */
#include "net/packet/sequencer.h"

#include "base/log.h"
#include "support/allocation_counter.h"
#include "support/manual_clock.h"
#include "support/opaque_game_packet.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quellix::net::packet {
namespace {

using Bytes = std::vector<uint8_t>;
using P = IncomingPacket;

// Builds an outgoing buffer of `length` copies of `fill`, so only the size matters to the tests
// that use it.
OutgoingPacket payload_of(std::size_t length, uint8_t fill = 0x2A)
{
    return PacketBuffer::copy_of(Bytes(length, fill));
}

// The packets the sequencer delivers now, in order, until it has nothing more.
std::vector<IncomingPacket> drain(Sequencer& sequencer)
{
    std::vector<IncomingPacket> packets;
    // next_ordered_packet returns Ignored once nothing is queued, so the loop ends there and no
    // Ignored value is ever collected.
    for (auto packet = sequencer.next_ordered_packet(); !packet.is<P::Ignored>();
         packet = sequencer.next_ordered_packet())
        packets.push_back(packet);
    return packets;
}

// The sequencer's tests treat game packets as opaque bytes.
IncomingPacket game(Bytes const& bytes) { return test::keep_game_bytes(bytes); }

// Stores every log line in a vector that it does not own, so the vector must outlive the sink; it
// has no file descriptor to offer and reports -1.
class CapturingSink final : public base::LogSink {
public:
    explicit CapturingSink(std::vector<std::string>& lines)
        : m_lines(lines)
    {
    }
    void write_line(std::string_view line) override { m_lines.emplace_back(line); }
    int signal_safe_descriptor() const override { return -1; }

private:
    // This refers to LogCapture::m_lines, which exists before the constructor body installs the
    // sink.
    std::vector<std::string>& m_lines;
};

class LogCapture {
public:
    // The sink is installed globally, so captures must not overlap. The destructor installs
    // nullptr before m_lines is destroyed, because the sink writes into it.
    LogCapture() { base::install_log_sink(std::make_unique<CapturingSink>(m_lines)); }
    ~LogCapture() { base::install_log_sink(nullptr); }
    std::vector<std::string> const& lines() const { return m_lines; }

private:
    std::vector<std::string> m_lines;
};

// A wrapped packet is the payload plus 6 header bytes, so the largest payload of 514 bytes becomes
// 520. The header is 0x00 0x03 followed by the 4-byte id, and the first id is 0.
TEST(Sequencer, WrapsReliablePayloadsOfOneTo514Bytes)
{
    Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
    auto const first = sequencer.wrap_reliable(payload_of(514), 0.0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 520u);
    // Only the header is checked here: the two fixed bytes, then id 0.
    EXPECT_EQ(Bytes(first->bytes().begin(), first->bytes().begin() + 6), (Bytes { 0x00, 0x03, 0, 0, 0, 0 }));

    auto const too_large = sequencer.wrap_reliable(payload_of(515), 0.0);
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error().kind, SendErrorKind::OverflowReliablePacket);
    // An empty buffer is refused with its own error kind, separate from the overflow.
    auto const empty = sequencer.wrap_reliable(PacketBuffer {}, 0.0);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().kind, SendErrorKind::EmptyReliablePacket);

    // The refused payloads used no id.
    auto const second = sequencer.wrap_reliable(payload_of(1), 0.0);
    // Because the two refusals used no id, this packet gets id 1, which appears with its low byte
    // first.
    EXPECT_EQ(Bytes(second->bytes().begin(), second->bytes().begin() + 6), (Bytes { 0x00, 0x03, 1, 0, 0, 0 }));
    // Only the two accepted packets wait for acknowledgement.
    EXPECT_EQ(sequencer.resend_list().size(), 2u);
}

// With srtt 200 and rttvar 100 the timeout is 600 ms; the interval grows by one timeout per try up to 3000 ms.
// Passes run every 10 ms on a manual clock, and a packet is due only once strictly more than its interval passed.
TEST(Sequencer, ResendScheduleOnAManualClock)
{
    // One packet is wrapped at time 0, and the loop then runs the resend passes described above.
    Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
    test::ManualClock clock;
    ASSERT_TRUE(sequencer.wrap_reliable(payload_of(10), clock.now_ms()).has_value());
    EXPECT_EQ(sequencer.resend_timeout_ms(), 600);
    std::vector<double> resent_at;
    // The loop stops at 12,100 ms, just after the sixth resend at 12,060.
    while (clock.now_ms() < 12'100) {
        clock.advance_ms(10);
        auto const due = sequencer.collect_due_resends(clock.now_ms());
        if (!due.empty()) {
            ASSERT_EQ(due.size(), 1u);
            // Each due resend is the same packet that is stored in the resend list.
            EXPECT_EQ(due[0], sequencer.resend_list()[0].packet);
            resent_at.push_back(clock.now_ms());
        }
    }
    // Each gap is one 10 ms pass past the interval: 610 is past 600, 1820-610=1210 is past 1200,
    // then 1810, 2410, and 3010 twice, because the interval stops growing at 3000.
    EXPECT_EQ(resent_at, (std::vector<double> { 610, 1820, 3630, 6040, 9050, 12060 }));
    // The first send counts as a try, so six resends make seven.
    EXPECT_EQ(sequencer.resend_list()[0].tries, 7u);
}

// The id of the packet wrapped last.
uint32_t last_wrapped_id(Sequencer const& sequencer) { return sequencer.resend_list().back().id; }

// The estimate shows in the resend timeout, srtt + 4 rttvar, which every case keeps inside its 250..2000 ms bounds.
TEST(Sequencer, RoundTripEstimate)
{
    // Each case gives the round trips of packets acknowledged on their first try, says whether one
    // more packet is acknowledged only after a resend, and gives the resulting timeout written as
    // srtt + 4 rttvar.
    struct Case {
        char const* name;
        std::vector<double> first_try_samples_ms;
        bool last_ack_after_resend;
        int32_t timeout_ms;
    };
    Case const cases[] = {
        { "one sample of 300 ms", { 300 }, false, 212 + 4 * 100 },
        { "a resent packet's ack lets the variance creep by 10", { 300 }, true, 212 + 4 * 110 },
        { "but not past srtt", { 0, 50, 0 }, true, 139 + 4 * 139 },
        { "nor when it is already at srtt or above", { 0, 0, 0 }, true, 133 + 4 * 141 },
        { "a negative sample counts as 100 ms", { -5 }, false, 187 + 4 * 100 },
        { "halves round away from zero", { 199.5 }, false, 200 + 4 * 75 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
        // Each sample is the gap between wrapping a packet and acknowledging it, and `now` then
        // jumps by 10 s so that the next packet starts later.
        double now = 1000;
        for (double const sample : c.first_try_samples_ms) {
            ASSERT_TRUE(sequencer.wrap_reliable(payload_of(1), now).has_value());
            sequencer.acknowledge(last_wrapped_id(sequencer), now + sample);
            now += 10'000;
        }
        // The extra packet is resent at now+5000, well past any timeout within the 2000 ms bound,
        // and is acknowledged 1 ms later. Its ack therefore follows a resend.
        if (c.last_ack_after_resend) {
            ASSERT_TRUE(sequencer.wrap_reliable(payload_of(1), now).has_value());
            ASSERT_EQ(sequencer.collect_due_resends(now + 5000).size(), 1u);
            sequencer.acknowledge(last_wrapped_id(sequencer), now + 5001);
        }
        // Every packet was acknowledged, so nothing remains in the list to be resent.
        EXPECT_TRUE(sequencer.resend_list().empty());
        EXPECT_EQ(sequencer.resend_timeout_ms(), c.timeout_ms);
    }
}

TEST(Sequencer, ResendTimeoutStaysWithinItsBounds)
{
    // A default-constructed Sequencer is used here. Fifty 1 ms round trips drive the timeout down
    // to its 250 ms floor.
    Sequencer fast;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(fast.wrap_reliable(payload_of(1), 0.0).has_value());
        fast.acknowledge(last_wrapped_id(fast), 1.0);
    }
    EXPECT_EQ(fast.resend_timeout_ms(), 250);

    // Fifty 5000 ms round trips drive the timeout up to its 2000 ms ceiling.
    Sequencer slow;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(slow.wrap_reliable(payload_of(1), 0.0).has_value());
        slow.acknowledge(last_wrapped_id(slow), 5000.0);
    }
    EXPECT_EQ(slow.resend_timeout_ms(), 2000);
}

TEST(Sequencer, AcknowledgementsRemoveByIdAndIgnoreUnknownIds)
{
    // Four packets take ids 0 to 3. Acknowledging 1 twice and acknowledging the unknown 77 remove
    // only id 1.
    Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(sequencer.wrap_reliable(payload_of(1), 0.0).has_value());
    sequencer.acknowledge(1, 10.0);
    sequencer.acknowledge(1, 10.0);
    sequencer.acknowledge(77, 10.0);
    std::vector<uint32_t> ids;
    for (auto const& entry : sequencer.resend_list())
        ids.push_back(entry.id);
    // The last entry moved into the removed one's place.
    EXPECT_EQ(ids, (std::vector<uint32_t> { 0, 3, 2 }));
}

// A peer that never acknowledges cannot make the resend list grow past either bound: the packet that would pass
// one is refused, uses no id, and marks the list as overflowed for good.
TEST(Sequencer, TheResendListIsBoundedByCountAndBytes)
{
    // `kept` is the number of packets that fit before the first refusal; each packet counts as its
    // payload plus 6 header bytes.
    struct Case {
        char const* name;
        SequencerLimits limits;
        std::size_t payload_bytes;
        /// Packets kept before the first refusal.
        std::size_t kept;
    };
    // Sets only the two resend-list bounds, so every other limit keeps its default.
    auto const limits = [](std::size_t packets, std::size_t bytes) {
        SequencerLimits made;
        made.resend_list_max_packets = packets;
        made.resend_list_max_bytes = bytes;
        return made;
    };
    // With 514-byte payloads each entry is 520 bytes, so a bound of 3*520 holds three. At 4*520-1
    // the fourth packet would pass the bound by one byte, so three are still kept.
    Case const cases[] = {
        { "count", limits(8, 1 << 20), 10, 8 },
        { "bytes, full packets", limits(1000, 3 * 520), 514, 3 },
        { "bytes, one short of a fourth", limits(1000, 4 * 520 - 1), 514, 3 },
        { "the defaults, small packets", SequencerLimits {}, 1, RESEND_LIST_MAX_PACKETS },
        { "the defaults, full packets", SequencerLimits {}, 514, RESEND_LIST_MAX_BYTES / 520 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Sequencer sequencer(c.limits, test::keep_game_bytes);
        for (std::size_t i = 0; i < c.kept; ++i)
            ASSERT_TRUE(sequencer.wrap_reliable(payload_of(c.payload_bytes), 0.0).has_value()) << i;
        EXPECT_FALSE(sequencer.resend_list_overflowed());
        // The byte count includes each header, for example 3 * (514 + 6) = 1560.
        EXPECT_EQ(sequencer.resend_list_bytes(), c.kept * (c.payload_bytes + 6));
        EXPECT_LE(sequencer.resend_list().size(), c.limits.resend_list_max_packets);
        EXPECT_LE(sequencer.resend_list_bytes(), c.limits.resend_list_max_bytes);

        // Refusing three times shows that the refusals neither change the list nor consume ids.
        for (int again = 0; again < 3; ++again) {
            auto const refused = sequencer.wrap_reliable(payload_of(c.payload_bytes), 0.0);
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error().kind, SendErrorKind::Unacknowledged);
        }
        EXPECT_TRUE(sequencer.resend_list_overflowed());
        EXPECT_EQ(sequencer.resend_list().size(), c.kept);

        // An acknowledgement frees its bytes; the zone's silence has been seen, and stays seen.
        sequencer.acknowledge(0, 10.0);
        EXPECT_EQ(sequencer.resend_list_bytes(), (c.kept - 1) * (c.payload_bytes + 6));
        EXPECT_TRUE(sequencer.resend_list_overflowed());
        // The room it freed takes the next packet, with the id the refused ones did not use.
        ASSERT_TRUE(sequencer.wrap_reliable(payload_of(c.payload_bytes), 20.0).has_value());
        // Ids 0 to kept-1 were used, so the next id is `kept`.
        EXPECT_EQ(last_wrapped_id(sequencer), c.kept) << "a refused packet uses no id";
    }
}

TEST(Sequencer, ReleasesReliablePayloadsInIdOrderAfterGapsAndDuplicates)
{
    // An id as it arrives, and the receipt that store_reliable must give for it.
    struct Arrival {
        uint32_t id;
        ReliableReceipt receipt;
    };
    Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
    // The second byte is the id's low byte, so the release order can be read from the payloads.
    auto const payload_for = [](uint32_t id) {
        return PacketBuffer::copy_of(Bytes { 0x2A, static_cast<uint8_t>(id) });
    };
    // Ids 0 to 2 are stored and released, so 3 becomes the next expected id.
    for (uint32_t id = 0; id < 3; ++id)
        ASSERT_EQ(sequencer.store_reliable(id, payload_for(id)), ReliableReceipt::Stored);
    ASSERT_EQ(drain(sequencer).size(), 3u);

    // Id 3 is the next expected one: 2 is old, 3 is new.
    constexpr Arrival arrivals[] = {
        { 5, ReliableReceipt::Stored },
        { 5, ReliableReceipt::Duplicate },
        { 3, ReliableReceipt::Stored },
        { 2, ReliableReceipt::Duplicate },
        { 0x8000'0003u, ReliableReceipt::Duplicate },
        { 4, ReliableReceipt::Stored },
    };
    // The id 0x8000'0003 is 2^31 past the expected id 3, and it is classed as old rather than as
    // beyond the window.
    for (auto const& arrival : arrivals) {
        SCOPED_TRACE(arrival.id);
        EXPECT_EQ(sequencer.store_reliable(arrival.id, payload_for(arrival.id)), arrival.receipt);
    }
    // Id 5 arrived first but waits for 3 and 4, so the three are released in id order.
    auto const released = drain(sequencer);
    ASSERT_EQ(released.size(), 3u);
    EXPECT_TRUE(released[0] == game({ 0x2A, 3 }));
    EXPECT_TRUE(released[1] == game({ 0x2A, 4 }));
    EXPECT_TRUE(released[2] == game({ 0x2A, 5 }));
    // Id 6 is the next expected one: 5 is old now, and 6 goes out at once.
    EXPECT_EQ(sequencer.store_reliable(5, payload_for(5)), ReliableReceipt::Duplicate);
    EXPECT_EQ(sequencer.store_reliable(6, payload_for(6)), ReliableReceipt::Stored);
    EXPECT_TRUE(drain(sequencer) == std::vector<IncomingPacket> { game({ 0x2A, 6 }) });
}

// A released payload is no longer kept: a long session of gaps filled in holds no more than the window's worth.
TEST(Sequencer, ReleasedPayloadsAreNotKept)
{
    // The first limit sets how many ids ahead are kept: 16 here.
    constexpr uint32_t window = 16;
    Sequencer sequencer(SequencerLimits { window, 1 << 20 }, test::keep_game_bytes);
    auto const payload = PacketBuffer::copy_of(Bytes(200, 0x2A));
    // Counting starts only after the shared payload exists, so the bound below covers what the
    // sequencer holds.
    test::AllocationCounter counter;
    for (uint32_t first = 0; first < 4096; first += window) {
        // Each round arrives backwards, so that all but the last are kept before any is released.
        for (uint32_t id = first + window; id-- > first;)
            ASSERT_EQ(sequencer.store_reliable(id, payload), ReliableReceipt::Stored) << id;
        // When the lowest id of a round arrives, all 16 are released at once, and the next round
        // starts at the new expected id.
        ASSERT_EQ(drain(sequencer).size(), window) << first;
    }
    // After 256 rounds, the bytes held are still bounded by the window and not by the number of
    // rounds.
    EXPECT_LE(counter.held_bytes(), static_cast<std::ptrdiff_t>(2 * window * (sizeof(OutOfOrderEntry) + 8)));
}

TEST(Sequencer, KeepsOnlyAWindowOfIdsAhead)
{
    // With a window of 8 and id 0 expected, ids 0 to 7 are taken and 8 is beyond.
    Sequencer sequencer(SequencerLimits { 8, 1 << 20 }, test::keep_game_bytes);
    auto const payload = PacketBuffer::copy_of(Bytes { 0x2A });
    EXPECT_EQ(sequencer.store_reliable(7, payload), ReliableReceipt::Stored);
    EXPECT_FALSE(sequencer.has_ordered_packet()) << "id 7 waits for ids 0 to 6";
    EXPECT_EQ(sequencer.store_reliable(8, payload), ReliableReceipt::BeyondWindow);
    // An id far ahead is beyond the window rather than counted as old.
    EXPECT_EQ(sequencer.store_reliable(0x7FFF'FFFF, payload), ReliableReceipt::BeyondWindow);
    for (uint32_t id = 0; id < 7; ++id)
        ASSERT_EQ(sequencer.store_reliable(id, payload), ReliableReceipt::Stored);
    // Ids 0 to 7 come out in order, and the refused id 8 was never stored.
    EXPECT_EQ(drain(sequencer).size(), 8u) << "ids 0 to 7, and nothing beyond the window";
    // The window moved with the released ids.
    EXPECT_EQ(sequencer.store_reliable(8, payload), ReliableReceipt::Stored);
    EXPECT_EQ(sequencer.store_reliable(15, payload), ReliableReceipt::Stored);
    // With 8 now expected, the window covers 8 to 15.
    EXPECT_EQ(sequencer.store_reliable(16, payload), ReliableReceipt::BeyondWindow);
}

TEST(Sequencer, IncomingQueueGoesFirstAndEmptyPacketsAreSizeErrors)
{
    Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
    EXPECT_FALSE(sequencer.has_ordered_packet());
    ASSERT_EQ(sequencer.store_reliable(0, PacketBuffer::copy_of(Bytes { 0x2A, 0 })), ReliableReceipt::Stored);
    EXPECT_TRUE(sequencer.has_ordered_packet());
    // The cluster's first length byte is 0, which gives an empty sub-packet, and the next
    // sub-packet is the one byte 0x2B.
    sequencer.split_cluster(Bytes { 0x00, 0x01, 0x2B });
    auto const packets = drain(sequencer);
    EXPECT_FALSE(sequencer.has_ordered_packet());
    // Both packets from the cluster are delivered before the reliable payload stored earlier.
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_TRUE(packets[0] == P::Error { PacketError::invalid_core_size(0) });
    EXPECT_TRUE(packets[1] == game({ 0x2B }));
    EXPECT_TRUE(packets[2] == game({ 0x2A, 0 }));
}

TEST(Sequencer, ReliablePayloadsAreParsedAsPackets)
{
    Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
    // A payload that starts 0x00 0x0E comes out as a Cluster whose body is the remaining two
    // bytes.
    Bytes const cluster { 0x00, 0x0E, 0x01, 0x2A };
    ASSERT_EQ(sequencer.store_reliable(0, PacketBuffer::copy_of(cluster)), ReliableReceipt::Stored);
    auto const released = sequencer.next_ordered_packet();
    EXPECT_TRUE(released == P::Cluster { PacketBuffer::copy_of(Bytes { 0x01, 0x2A }) });
}

TEST(Sequencer, SplitsClusters)
{
    // `body` is a run of sub-packets, each preceded by a one-byte length. `packets` lists what is
    // delivered, with an empty entry standing for a size error. `warning` is null when nothing
    // should be logged.
    struct Case {
        char const* name;
        Bytes body;
        std::vector<Bytes> packets;
        char const* warning;
    };
    // A zero length yields a size error but no warning. A length larger than the bytes left drops
    // the rest of the cluster after any good sub-packets and logs one warning.
    Case const cases[] = {
        { "two sub-packets", { 0x02, 0xAA, 0xBB, 0x01, 0xCC }, { { 0xAA, 0xBB }, { 0xCC } }, nullptr },
        { "a sub-packet longer than the rest", { 0x03, 0xAA, 0xBB }, {},
            "Dropping malformed cluster tail: sub-packet declares 3 bytes, 2 remain" },
        { "a good one, then a bad tail", { 0x01, 0xAA, 0x05, 0xBB }, { { 0xAA } },
            "Dropping malformed cluster tail: sub-packet declares 5 bytes, 1 remain" },
        { "a length byte alone", { 0x01, 0xAA, 0x00 }, { { 0xAA }, {} }, nullptr },
        { "a length that fills the rest exactly", { 0x02, 0xAA, 0xBB }, { { 0xAA, 0xBB } }, nullptr },
        { "a length of 1 with nothing after it", { 0x01 }, {},
            "Dropping malformed cluster tail: sub-packet declares 1 bytes, 0 remain" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
        sequencer.split_cluster(c.body);
        auto const packets = drain(sequencer);
        ASSERT_EQ(packets.size(), c.packets.size());
        for (std::size_t i = 0; i < packets.size(); ++i) {
            // An empty expected sub-packet is delivered as invalid_core_size(0), not as an empty
            // game packet.
            if (c.packets[i].empty())
                EXPECT_TRUE(packets[i] == P::Error { PacketError::invalid_core_size(0) }) << i;
            else
                EXPECT_TRUE(packets[i] == game(c.packets[i])) << i;
        }
        if (c.warning == nullptr) {
            EXPECT_TRUE(log.lines().empty());
        } else {
            ASSERT_EQ(log.lines().size(), 1u);
            // The warning must be logged at WARN level under the sequencer's log target.
            EXPECT_NE(log.lines()[0].find(" WARN  quellix::net::packet::sequencer] "), std::string::npos);
            EXPECT_NE(log.lines()[0].find(c.warning), std::string::npos) << log.lines()[0];
        }
    }
}

TEST(Sequencer, ChunkedMessagesGoAheadOfQueuedPackets)
{
    Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
    // This cluster packet is queued before the message begins.
    sequencer.split_cluster(Bytes { 0x01, 0x2B });
    Bytes message(1034);
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<uint8_t>(i * 7 + 1);
    auto const piece = [&](std::size_t offset, std::size_t length) {
        return std::span<uint8_t const>(message).subspan(offset, length);
    };
    ASSERT_TRUE(sequencer.append_chunk_body(piece(0, 512)).has_value());
    ASSERT_TRUE(sequencer.append_chunk_body(piece(512, 512)).has_value());
    // Only the queued 0x2B comes out; the two bodies are held until the tail arrives.
    EXPECT_EQ(drain(sequencer).size(), 1u) << "the bodies deliver nothing before their tail";
    sequencer.split_cluster(Bytes { 0x01, 0x2B });
    // The finished message goes ahead of the 0x2B queued after the bodies, as the next drain
    // shows.
    ASSERT_TRUE(sequencer.finish_chunked_message(piece(1024, 10)).has_value());

    auto const packets = drain(sequencer);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_TRUE(packets[0] == game(message));
    EXPECT_TRUE(packets[1] == game({ 0x2B }));

    // The finished message left nothing behind: a tail without bodies delivers its own piece.
    ASSERT_TRUE(sequencer.finish_chunked_message(Bytes { 0x2C, 1 }).has_value());
    EXPECT_TRUE(sequencer.next_ordered_packet() == game({ 0x2C, 1 }));
}

TEST(Sequencer, Streams)
{
    // Position-dependent bytes make a misordered or missing half show in the comparison.
    Bytes whole(1000);
    for (std::size_t i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<uint8_t>(i * 13 + 5);
    std::span<uint8_t const> const first_half = std::span(whole).first(500);
    std::span<uint8_t const> const second_half = std::span(whole).subspan(500);

    {
        SCOPED_TRACE("two pieces complete a stream of 1000 bytes");
        Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
        ASSERT_TRUE(sequencer.append_stream_chunk(1000, first_half).has_value());
        EXPECT_EQ(sequencer.stream_bytes_received(), 500u);
        EXPECT_FALSE(sequencer.has_ordered_packet());
        ASSERT_TRUE(sequencer.append_stream_chunk(1000, second_half).has_value());
        // When the stream completes, the count of bytes received resets to 0 and the whole stream
        // is delivered.
        EXPECT_EQ(sequencer.stream_bytes_received(), 0u);
        EXPECT_TRUE(sequencer.next_ordered_packet() == game(whole));
    }
    {
        SCOPED_TRACE("a total below the first piece completes at once");
        Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
        // The 500-byte piece already reaches the declared total of 10, and all 500 bytes are
        // delivered without being cut to the total.
        ASSERT_TRUE(sequencer.append_stream_chunk(10, first_half).has_value());
        EXPECT_TRUE(sequencer.next_ordered_packet() == game(Bytes(first_half.begin(), first_half.end())));
    }
    {
        SCOPED_TRACE("pieces after the client's cancel are dropped until the zone acknowledges");
        Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
        ASSERT_TRUE(sequencer.append_stream_chunk(1000, first_half).has_value());
        // A local cancel drops the 500 bytes and ignores later pieces while still reporting
        // success, until finish_stream_cancel is called.
        sequencer.cancel_stream_locally();
        EXPECT_EQ(sequencer.stream_bytes_received(), 0u);
        ASSERT_TRUE(sequencer.append_stream_chunk(1000, second_half).has_value());
        EXPECT_EQ(sequencer.stream_bytes_received(), 0u);
        EXPECT_FALSE(sequencer.has_ordered_packet());
        sequencer.finish_stream_cancel();
        ASSERT_TRUE(sequencer.append_stream_chunk(1000, first_half).has_value());
        EXPECT_EQ(sequencer.stream_bytes_received(), 500u) << "the next stream is taken again";
    }
    {
        SCOPED_TRACE("the zone's cancel drops the bytes received");
        Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
        ASSERT_TRUE(sequencer.append_stream_chunk(1000, first_half).has_value());
        // drop_stream clears the bytes but, unlike a local cancel, leaves no state that ignores
        // later pieces.
        sequencer.drop_stream();
        EXPECT_EQ(sequencer.stream_bytes_received(), 0u);
        // The client cancelled nothing, so the next stream is taken at once.
        ASSERT_TRUE(sequencer.append_stream_chunk(1000, first_half).has_value());
        EXPECT_EQ(sequencer.stream_bytes_received(), 500u);
    }
}

// A message of `length` bytes whose first byte is `type`.
Bytes message_of(uint8_t type, std::size_t length)
{
    // Fills the message with 0x2A and sets the first byte to the type, which chooses the cap.
    Bytes bytes(length, 0x2A);
    bytes[0] = type;
    return bytes;
}

TEST(Sequencer, TheCapOfAMessageFollowsItsTypeByte)
{
    // With the built-in caps: a file may be 64 MiB, any other message 512 KiB.
    constexpr std::size_t message_cap = std::size_t { 512 } << 10;
    struct Case {
        char const* name;
        uint8_t type;
        std::size_t length;
        bool taken;
    };
    // Type 47 is accepted exactly at the cap and refused one byte past it, and so is type 0. A
    // file of that size is accepted because it has the larger cap.
    Case const cases[] = {
        { "a list at the cap", 47, message_cap, true },
        { "a list one byte past it", 47, message_cap + 1, false },
        { "a core packet past it", 0, message_cap + 1, false },
        { "a file past the list cap", FILE_PACKET_TYPE, message_cap + 1, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const message = message_of(c.type, c.length);
        std::span<uint8_t const> const bytes(message);
        {
            Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
            bool taken = true;
            // Sends 512-byte pieces with the last one as the tail, and stops at the first refusal.
            for (std::size_t at = 0; at < bytes.size() && taken; at += 512) {
                auto const piece = bytes.subspan(at, std::min<std::size_t>(512, bytes.size() - at));
                taken = at + piece.size() == bytes.size() ? sequencer.finish_chunked_message(piece).has_value()
                                                          : sequencer.append_chunk_body(piece).has_value();
            }
            EXPECT_EQ(taken, c.taken) << "chunked";
            EXPECT_EQ(drain(sequencer).size(), c.taken ? 1u : 0u);
        }
        {
            Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
            auto const total = static_cast<uint32_t>(c.length);
            // A stream is checked against its declared total, so an oversized one is refused at
            // its first 500-byte piece.
            EXPECT_EQ(sequencer.append_stream_chunk(total, bytes.first(500)).has_value(), c.taken) << "stream";
            // A cancelled stream ignores its next piece.
            ASSERT_TRUE(sequencer.append_stream_chunk(total, bytes.subspan(500, 500)).has_value());
            // An accepted stream has 1000 bytes so far, and a refused one keeps none.
            EXPECT_EQ(sequencer.stream_bytes_received(), c.taken ? 1000u : 0u);
        }
    }
    Sequencer sequencer(SequencerLimits {}, test::keep_game_bytes);
    // A declared total of 0xFFFF'FFFF is past even the 64 MiB file cap, so it is refused as soon
    // as the type byte is seen.
    EXPECT_FALSE(sequencer.append_stream_chunk(0xFFFF'FFFF, Bytes { FILE_PACKET_TYPE }).has_value());
}

TEST(Sequencer, AChunkedMessagePastItsCapIsDroppedUpToItsTail)
{
    // The third limit caps messages other than files at 1000 bytes, as the error's cap_bytes
    // shows.
    Sequencer sequencer(SequencerLimits { 1024, 4000, 1000 }, test::keep_game_bytes);
    auto const big = message_of(47, 1600);
    std::span<uint8_t const> const bytes(big);
    test::AllocationCounter counter;
    ASSERT_TRUE(sequencer.append_chunk_body(bytes.first(600)).has_value());
    // After 600 bytes, adding 500 reaches 1100, past the cap of 1000, so the error reports 1100,
    // the cap, and a copy of the first 17 bytes.
    auto const over = sequencer.append_chunk_body(bytes.subspan(600, 500));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(),
        (ReassemblyError { ReassemblyError::Kind::ChunkedMessageTooLarge, 1100, 1000,
            Bytes(bytes.first(17).begin(), bytes.first(17).end()) }));
    EXPECT_EQ(to_string(over.error()),
        "Dropping a chunked message of 1100 bytes or more: packet type 47 is capped at 1000 bytes");
    // The message's storage is freed: all that is still held is the error's copy of its first bytes.
    EXPECT_LE(counter.held_bytes(), 64);

    // The rest of that message is ignored; its tail ends it without delivering anything.
    EXPECT_TRUE(sequencer.append_chunk_body(bytes.subspan(1100, 400)).has_value());
    // The tail closes the dropped message, so nothing is delivered.
    EXPECT_TRUE(sequencer.finish_chunked_message(bytes.subspan(1500)).has_value());
    EXPECT_FALSE(sequencer.has_ordered_packet());

    // The next message is whole again, without a byte of the dropped one.
    ASSERT_TRUE(sequencer.append_chunk_body(Bytes { 0x2B, 1 }).has_value());
    ASSERT_TRUE(sequencer.finish_chunked_message(Bytes { 2 }).has_value());
    EXPECT_TRUE(drain(sequencer) == std::vector<IncomingPacket> { game({ 0x2B, 1, 2 }) });

    // A tail that passes the cap ends its message too; a file takes the larger cap.
    ASSERT_TRUE(sequencer.append_chunk_body(bytes.first(900)).has_value());
    EXPECT_FALSE(sequencer.finish_chunked_message(bytes.subspan(900, 200)).has_value());
    auto const file = message_of(FILE_PACKET_TYPE, 4000);
    // This finish starts and ends a new message, and a 4000-byte file fits under the file cap.
    ASSERT_TRUE(sequencer.finish_chunked_message(file).has_value());
    EXPECT_TRUE(drain(sequencer) == std::vector<IncomingPacket> { game(file) });
}

TEST(Sequencer, AStreamPastItsCapIsCancelled)
{
    struct Case {
        char const* name;
        uint32_t declared_total;
        std::vector<std::size_t> pieces;
        std::size_t size;
    };
    // A stream is refused at its first piece if the declared total is past the cap. Otherwise it
    // is refused at the piece that takes the running count past the cap: 500+499+2 = 1001.
    Case const cases[] = {
        { "a declared total past the cap", 1001, { 500 }, 1001 },
        { "pieces past an honest-looking total", 1000, { 500, 499, 2 }, 1001 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Sequencer sequencer(SequencerLimits { 1024, 4000, 1000 }, test::keep_game_bytes);
        auto const stream = message_of(47, 2000);
        std::span<uint8_t const> const bytes(stream);
        std::size_t at = 0;
        // Feeds every piece but the last, moving `at` forward by each piece's size.
        for (std::size_t i = 0; i + 1 < c.pieces.size(); at += c.pieces[i++])
            ASSERT_TRUE(sequencer.append_stream_chunk(c.declared_total, bytes.subspan(at, c.pieces[i])).has_value());
        auto const over = sequencer.append_stream_chunk(c.declared_total, bytes.subspan(at, c.pieces.back()));
        ASSERT_FALSE(over.has_value());
        EXPECT_EQ(over.error().kind, ReassemblyError::Kind::StreamTooLarge);
        EXPECT_EQ(over.error().size_bytes, c.size);
        EXPECT_EQ(over.error().cap_bytes, 1000u);
        EXPECT_EQ(to_string(over.error()),
            "Cancelling a stream of " + std::to_string(c.size) + " bytes: packet type 47 is capped at 1000 bytes");
        // The refusal cancels the stream, so no bytes are kept and later pieces are ignored until
        // finish_stream_cancel.
        EXPECT_EQ(sequencer.stream_bytes_received(), 0u);
        // Pieces are ignored until the zone acknowledges the cancel.
        EXPECT_TRUE(sequencer.append_stream_chunk(c.declared_total, bytes.first(10)).has_value());
        EXPECT_EQ(sequencer.stream_bytes_received(), 0u);
        sequencer.finish_stream_cancel();
        EXPECT_TRUE(sequencer.append_stream_chunk(1000, bytes.first(10)).has_value());
        EXPECT_EQ(sequencer.stream_bytes_received(), 10u) << "the next stream is taken";
    }
}
}
}
