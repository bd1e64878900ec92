#include "net/connection.h"

#include "base/arith.h"
#include "base/clock.h"
#include "support/allocation_counter.h"
#include "support/log_capture.h"
#include "support/opaque_game_packet.h"
#include "support/recording_port.h"
#include "support/test_zone/zone_cipher.h"
#include "support/wire_builder.h"
#include "support/wire_bytes.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quellix::net {
namespace {

using Bytes = std::vector<uint8_t>;
using P = packet::IncomingPacket;
using SP = packet::ServerPacket;
using test::WireBuilder;

constexpr std::string_view TARGET = "quellix::net::connection";

// A connection over a recording transport on a clock the test moves. The handshake is answered with the client
// key, which turns encryption off, so that what the connection sends can be read as it stands.
struct Harness {
    explicit Harness(ConnectionOptions options = {}, double start_ms = 1000.0)
        : now(start_ms)
        , connection(Transport::in_process(port), start_ms, options)
    {
    }

    void arrive(Bytes const& datagram) { port->arrive(datagram, now); }
    ConnectionEvent poll() { return connection.poll(now); }
    void tick() { connection.tick(now); }

    // The first tick sends the key request; the zone's answer is the first datagram.
    void handshake()
    {
        tick();
        arrive(WireBuilder().u8(0).u8(2).u32(client_key()));
        auto const event = poll();
        ASSERT_TRUE(event.packet() && event.packet()->is<P::EncryptionResponse>());
        ASSERT_EQ(connection.link().crypt().session_key, 0u);
    }

    // Polls until `Ignored`, returning the events on the way: at most as many as a client takes in one tick,
    // unless the test asks for more.
    std::vector<ConnectionEvent> drain(std::size_t limit = 512)
    {
        std::vector<ConnectionEvent> events;
        for (std::size_t i = 0; i < limit; ++i) {
            auto event = poll();
            if (event.is_ignored())
                break;
            events.push_back(std::move(event));
        }
        return events;
    }

    // The client's key, as its first key request carried it.
    uint32_t client_key() const
    {
        for (auto const& datagram : port->sent()) {
            if (datagram.size() >= 6 && datagram[0] == 0x00 && datagram[1] == 0x01)
                return test::read_u32(datagram, 2);
        }
        ADD_FAILURE() << "no key request was sent";
        return 0;
    }

    std::size_t sent_count() const { return port->sent().size(); }
    Bytes const& last_sent() const { return port->sent().back(); }

    std::shared_ptr<test::RecordingPort> port = std::make_shared<test::RecordingPort>();
    double now;
    Connection connection;
};

// The payload of a reliable packet the connection sent.
Bytes reliable_payload(Bytes const& datagram)
{
    EXPECT_GE(datagram.size(), 7u);
    EXPECT_EQ(datagram[0], 0x00);
    EXPECT_EQ(datagram[1], 0x03);
    return datagram.size() < 6 ? Bytes {} : Bytes(datagram.begin() + 6, datagram.end());
}

SP const& game_of(ConnectionEvent const& event)
{
    static SP const none { SP::EmptyPacket<2> {} };
    auto const* packet = event.packet();
    EXPECT_TRUE(packet && packet->is<P::Game>());
    return packet && packet->is<P::Game>() ? packet->get_if<P::Game>()->packet : none;
}

Bytes file_packet(std::string_view name, Bytes const& data) { return WireBuilder(42).fixed_text(name, 16).bytes(data); }

Bytes own_id_packet(uint16_t id) { return WireBuilder(1).u16(id); }

TEST(Connection, HandshakeStartsOnTheFirstTickAndTheKeyRequestIsResent)
{
    Harness h;
    EXPECT_EQ(h.connection.phase(), ConnectionPhase::Initialization);
    EXPECT_EQ(h.sent_count(), 0u);

    h.tick();
    EXPECT_EQ(h.connection.phase(), ConnectionPhase::EncryptionHandshake);
    ASSERT_EQ(h.sent_count(), 1u);
    EXPECT_EQ(h.client_key(), crypt_client_key(base::ticks_from_ms(h.now, 0))) << "the key is made from the tick";
    Bytes const request = WireBuilder().u8(0).u8(1).u32(h.client_key()).u16(1);
    EXPECT_EQ(h.last_sent(), request);
    EXPECT_EQ(h.connection.tick_counter(), 0u) << "the tick that starts the handshake does not count";

    h.now += 999;
    h.tick();
    EXPECT_EQ(h.sent_count(), 1u);
    h.now += 1;
    h.tick();
    ASSERT_EQ(h.sent_count(), 2u);
    EXPECT_EQ(h.last_sent(), request) << "an unanswered key request goes again after 1000 ms";
    EXPECT_EQ(h.connection.tick_counter(), 2u);

    h.arrive(WireBuilder().u8(0).u8(2).u32(h.client_key()));
    auto const answer = h.poll();
    ASSERT_TRUE(answer.packet() && answer.packet()->is<P::EncryptionResponse>());

    // Answered: no more key requests, and clock sync requests every 250 ms until the first sample.
    std::size_t const before = h.sent_count();
    h.now += 2000;
    h.tick();
    h.now += 100;
    h.tick();
    h.now += 150;
    h.tick();
    auto const sent = h.port->sent_since(before);
    ASSERT_EQ(sent.size(), 2u);
    for (auto const& datagram : sent) {
        EXPECT_EQ(datagram.size(), 14u);
        EXPECT_EQ(datagram[1], 0x05);
    }
}

TEST(Connection, OfflineNeverLeavesInitializationAndNeverTimesOut)
{
    reset_connect_deadline_misses();
    Connection connection(Transport::offline(), 0.0);
    for (double now = 0.0; now <= 60000.0; now += 10.0) {
        connection.tick(now);
        ASSERT_TRUE(connection.poll(now).is_ignored());
    }
    EXPECT_EQ(connection.phase(), ConnectionPhase::Initialization);
    EXPECT_EQ(connection.link().packets_sent(), 0u);
    EXPECT_EQ(connect_deadline_misses(), 0u);
}

// Polls every 10 ms from the start until `deadline_ms` has passed, then 1 ms more.
void expect_deadline(Harness& h, double deadline_ms)
{
    double const start = h.now;
    h.tick();
    for (h.now = start + 10.0; h.now <= start + deadline_ms; h.now += 10.0)
        ASSERT_TRUE(h.poll().is_ignored()) << "at " << h.now - start;
    h.now = start + deadline_ms + 1.0;
    auto const event = h.poll();
    ASSERT_NE(event.error(), nullptr);
    EXPECT_EQ(*event.error(), ConnectError { ConnectError::NoData {} });
    EXPECT_EQ(h.connection.phase(), ConnectionPhase::Disconnected);
}

TEST(Connection, ConnectDeadlinesLengthenWithEveryMissAndResetOnData)
{
    reset_connect_deadline_misses();
    struct Case {
        double deadline_ms;
        char const* warning;
    };
    Case const cases[] = {
        { 3000.0, "Connect deadline: nothing from the zone 3.0s after the attempt began (EncryptionHandshake)" },
        { 6000.0, "Connect deadline: nothing from the zone 6.0s after the attempt began (EncryptionHandshake)" },
        { 10000.0, "Connect deadline: nothing from the zone 10.0s after the attempt began (EncryptionHandshake)" },
        { 10000.0, "Connect deadline: nothing from the zone 10.0s after the attempt began (EncryptionHandshake)" },
    };
    uint32_t misses = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(misses);
        test::LogCapture log;
        EXPECT_EQ(connect_deadline_for_misses(connect_deadline_misses()), c.deadline_ms);
        Harness h;
        expect_deadline(h, c.deadline_ms);
        EXPECT_EQ(log.count(TARGET, c.warning), 1u);
        EXPECT_EQ(connect_deadline_misses(), ++misses);
    }

    // A connection that hears anything at all starts the sequence again, for the next connection.
    EXPECT_EQ(connect_deadline_for_misses(connect_deadline_misses()), 10000.0);
    Harness heard;
    heard.tick();
    heard.arrive(WireBuilder().u8(0).u8(7));
    (void)heard.poll();
    EXPECT_EQ(connect_deadline_misses(), 0u);
    EXPECT_EQ(connect_deadline_for_misses(connect_deadline_misses()), 3000.0);
    Harness next;
    expect_deadline(next, 3000.0);
}

TEST(Connection, TimeAwayFromThePollCountsOnlyInPartTowardTheDeadline)
{
    reset_connect_deadline_misses();
    {
        // A 500 ms gap moves the attempt start by 400 ms.
        Harness h;
        h.tick();
        h.now = 1010.0;
        ASSERT_TRUE(h.poll().is_ignored());
        h.now = 1510.0;
        ASSERT_TRUE(h.poll().is_ignored());
        for (h.now = 1520.0; h.now <= 4400.0; h.now += 10.0)
            ASSERT_TRUE(h.poll().is_ignored()) << "at " << h.now;
        h.now = 4401.0;
        EXPECT_NE(h.poll().error(), nullptr) << "3000 ms counted from 1400";
    }
    reset_connect_deadline_misses();
    {
        // A client frozen for 20 s is not cut off when it resumes.
        Harness h;
        h.tick();
        h.now = 1010.0;
        ASSERT_TRUE(h.poll().is_ignored());
        h.now = 21010.0;
        EXPECT_TRUE(h.poll().is_ignored());
        EXPECT_EQ(h.connection.phase(), ConnectionPhase::EncryptionHandshake);
        EXPECT_EQ(connect_deadline_misses(), 0u);
    }
}

TEST(Connection, ReceiveWatchdogNeedsBothTicksAndTimeWithoutData)
{
    {
        // 4501 ticks in 9 s of clock time: the zone may simply be quiet between ticks that came fast.
        Harness h;
        h.handshake();
        for (int i = 0; i < 4501; ++i) {
            h.now += 2.0;
            h.tick();
        }
        EXPECT_TRUE(h.poll().is_ignored());
        EXPECT_EQ(h.connection.phase(), ConnectionPhase::EncryptionHandshake);
        // The 4501 ticks were counted: once 45 s have passed since the datagram, the watchdog fires without
        // another tick.
        h.now += 36010.0;
        auto const fired = h.poll();
        ASSERT_NE(fired.error(), nullptr);
        EXPECT_EQ(*fired.error(), ConnectError { ConnectError::NoData {} });
    }
    {
        // 100 s of clock time: the watchdog waits for the 4501st tick all the same.
        test::LogCapture log;
        Harness h;
        h.handshake();
        h.now += 100000.0;
        for (int i = 0; i < 4500; ++i)
            h.tick();
        EXPECT_TRUE(h.poll().is_ignored());
        h.tick();
        std::size_t const before = h.sent_count();
        auto const event = h.poll();
        ASSERT_NE(event.error(), nullptr);
        EXPECT_EQ(*event.error(), ConnectError { ConnectError::NoData {} });
        EXPECT_EQ(h.connection.phase(), ConnectionPhase::Disconnected);
        EXPECT_EQ(
            log.count(TARGET, "Receive watchdog fired: 4501 ticks and 100.0s since the last packet, nothing queued"),
            1u);
        EXPECT_EQ(h.port->sent_since(before), (std::vector<Bytes> { { 0x00, 0x07 } }));

        // Disconnected: nothing is read, resent or sent by the poll any more.
        h.arrive(own_id_packet(3));
        uint64_t const reads = h.port->reads();
        h.now += 10000.0;
        EXPECT_TRUE(h.poll().is_ignored());
        EXPECT_EQ(h.port->reads(), reads);
        EXPECT_EQ(h.port->waiting(), 1u);
        EXPECT_EQ(h.sent_count(), before + 1);
    }
}

TEST(Connection, ASecondKeyAnswerIsDroppedUnread)
{
    test::LogCapture log;
    ConnectionOptions options;
    options.parse_game = test::keep_game_bytes;
    Harness h(options);
    h.tick();
    uint32_t const key = h.client_key();
    h.arrive(WireBuilder().u8(0).u8(2).u32(key));
    // A key the connection would refuse, were it read.
    h.arrive(WireBuilder().u8(0).u8(2).u32(key + 12345));
    h.arrive(Bytes { 0x2A, 1, 2 });

    auto const first = h.poll();
    ASSERT_TRUE(first.packet() && first.packet()->is<P::EncryptionResponse>());
    auto const second = h.poll();
    ASSERT_TRUE(second.packet() && second.packet()->is<P::Game>());
    EXPECT_EQ(test::kept_game_bytes(second.packet()->get_if<P::Game>()->packet), (Bytes { 0x2A, 1, 2 }));
    EXPECT_FALSE(log.contains("Failed to initialize ozu encryption."));
    EXPECT_EQ(h.connection.link().packets_received(), 3u);
}

// A packet the parser passes over ("Ignored") is not the end of the poll: the client stops at the first
// `Ignored`, and the packets behind it would wait a whole tick.
TEST(Connection, PacketsDroppedByTheParserDoNotEndThePoll)
{
    ASSERT_TRUE(packet::parse_s2c_packet(Bytes { 62 }).is<P::Ignored>());
    Harness h;
    h.handshake();

    h.arrive(Bytes { 62 });
    h.arrive(own_id_packet(5));
    auto const direct = h.poll();
    ASSERT_TRUE(game_of(direct).is<SP::OwnPlayerId>());
    EXPECT_EQ(h.connection.own_player_id(), 5);

    // The same inside a cluster, where the packets come from the link's queue.
    h.arrive(WireBuilder().u8(0).u8(0x0E).u8(1).u8(62).u8(3).bytes(own_id_packet(7)));
    auto const events = h.drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].packet()->is<P::Cluster>());
    EXPECT_TRUE(game_of(events[1]).is<SP::OwnPlayerId>());
    EXPECT_EQ(h.connection.own_player_id(), 7);
}

TEST(Connection, FileRequestBytes)
{
    struct Case {
        uint16_t index;
        Bytes payload;
    };
    Case const cases[] = {
        { 0, { 0x0C } },
        { 3, { 0x0C, 0x03, 0x00 } },
        { 0x1234, { 0x0C, 0x34, 0x12 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.index);
        Harness h;
        h.handshake();
        h.connection.request_file("some.lvz", 99, c.index, h.now);
        EXPECT_EQ(reliable_payload(h.last_sent()), c.payload);
    }

    Connection offline(Transport::offline(), 0.0);
    offline.request_file("arena.lvl", 1, 0, 0.0);
    EXPECT_EQ(offline.link().packets_sent(), 0u);
    EXPECT_TRUE(offline.link().sequencer().resend_list().empty());
}

TEST(Connection, PendingFileNamesMatchOnTheirFirst14Bytes)
{
    std::vector<PendingFile> const pending = {
        { "abcdefghijklmn", 1, 0 }, // 14 bytes
        { "short.lvz", 2, 1 },
        { "abcdefghijklmnOPQRST", 3, 2 }, // 20 bytes
        { "short.lvz", 4, 3 },
    };
    struct Case {
        std::string name;
        std::optional<std::size_t> found;
    };
    Case const cases[] = {
        { "short.lvz", 1 }, // the first of two matches
        { "abcdefghijklmnXYZXYZ", 0 }, // 20 bytes agreeing in their first 14: the 14-byte entry comes first
        { "abcdefghijklm", std::nullopt }, // 13 bytes never match 14
        { "abcdefghijklmn", 0 },
        { "short.lv", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_pending_file(pending, c.name), c.found);
    }
    std::vector<PendingFile> const long_only = { { "abcdefghijklmnOPQRST", 3, 2 } };
    EXPECT_EQ(find_pending_file(long_only, "abcdefghijklmnXYZXYZ"), 0u);
}

TEST(Connection, ArrivingFilesAnswerThePendingListAndAStrayFileIsDropped)
{
    test::LogCapture log;
    Harness h;
    h.handshake();
    h.connection.set_phase(ConnectionPhase::MapDownload);
    h.connection.add_pending_file({ "arena.lvl", 11, 0 });
    h.connection.add_pending_file({ "extras.lvz", 22, 1 });
    h.connection.add_pending_file({ "more.lvz", 33, 2 });

    std::size_t sent = h.sent_count();
    h.arrive(file_packet("extras.lvz", { 1, 2, 3 }));
    auto const extras = h.poll();
    ASSERT_TRUE(game_of(extras).is<SP::MapFile>());
    EXPECT_EQ(extras.file, (PendingFile { "extras.lvz", 22, 1 }));
    EXPECT_EQ(h.connection.pending_files().size(), 2u);
    auto requests = h.port->sent_since(sent);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(reliable_payload(requests[0]), (Bytes { 0x0C })) << "the next pending file is the map";

    // A file nobody asked for never reaches the client; the packet behind it does, in the same poll.
    sent = h.sent_count();
    h.arrive(file_packet("unasked.lvz", { 9, 9 }));
    h.arrive(own_id_packet(4));
    auto const next = h.poll();
    EXPECT_TRUE(game_of(next).is<SP::OwnPlayerId>());
    EXPECT_EQ(h.connection.pending_files().size(), 2u);
    EXPECT_EQ(h.sent_count(), sent);
    EXPECT_EQ(log.count(TARGET, "Dropping the file \"unasked.lvz\", which no pending download names"), 1u);

    h.arrive(file_packet("more.lvz", { 4 }));
    EXPECT_EQ(h.poll().file, (PendingFile { "more.lvz", 33, 2 }));
    sent = h.sent_count();
    h.arrive(file_packet("arena.lvl", { 5 }));
    EXPECT_EQ(h.poll().file, (PendingFile { "arena.lvl", 11, 0 }));
    EXPECT_TRUE(h.connection.pending_files().empty());
    EXPECT_EQ(h.sent_count(), sent) << "no request follows the last file";
}

TEST(Connection, CancelDownloadsSendsTheCancelOnlyWhileAFileIsComing)
{
    {
        Harness h;
        h.handshake();
        h.connection.set_phase(ConnectionPhase::Playing);
        h.connection.add_pending_file({ "a.lvz", 1, 1 });
        std::size_t const sent = h.sent_count();
        h.connection.cancel_downloads(h.now);
        EXPECT_EQ(h.sent_count(), sent);
        EXPECT_TRUE(h.connection.pending_files().empty());
    }
    {
        Harness h;
        h.handshake();
        h.connection.set_phase(ConnectionPhase::MapDownload);
        h.connection.add_pending_file({ "a.lvz", 1, 1 });
        h.connection.cancel_downloads(h.now);
        EXPECT_EQ(reliable_payload(h.last_sent()), (Bytes { 0x00, 0x0B }));
        EXPECT_TRUE(h.connection.pending_files().empty());
        // The zone's pieces are dropped until it acknowledges the cancel.
        h.arrive(WireBuilder().u8(0).u8(0x0A).u32(1000).fill(100, 7));
        h.drain();
        EXPECT_EQ(h.connection.link().sequencer().stream_bytes_received(), 0u);
    }
    {
        // New map information while a stream arrives: the download is cancelled before the client sees it.
        Harness h;
        h.handshake();
        h.connection.set_phase(ConnectionPhase::Playing);
        h.connection.add_pending_file({ "old.lvl", 1, 0 });
        h.arrive(WireBuilder().u8(0).u8(0x0A).u32(1000).fill(100, 7));
        ASSERT_TRUE(h.poll().packet()->is<P::StreamChunk>());
        ASSERT_EQ(h.connection.link().sequencer().stream_bytes_received(), 100u);
        h.arrive(WireBuilder(41).fixed_text("new.lvl", 16).u32(0xABCD).u32(4096));
        auto const information = h.poll();
        ASSERT_TRUE(game_of(information).is<SP::MapInformation>());
        EXPECT_EQ(reliable_payload(h.last_sent()), (Bytes { 0x00, 0x0B }));
        EXPECT_EQ(h.connection.link().sequencer().stream_bytes_received(), 0u);
        EXPECT_TRUE(h.connection.pending_files().empty());
    }
}

TEST(Connection, AnswersSyncRequestsAndObeysTheDisconnectOrder)
{
    test::LogCapture log;
    Harness h;
    h.handshake();
    h.now = 123456.0;
    h.arrive(WireBuilder().u8(0).u8(5).u32(0xCAFE'F00D));
    auto const request = h.poll();
    ASSERT_TRUE(request.packet()->is<P::SyncRequest>());
    EXPECT_EQ(h.last_sent(), Bytes(WireBuilder().u8(0).u8(6).u32(0xCAFE'F00D).u32(12345)));

    ASSERT_TRUE(h.connection.send_reliable(packet::PacketBuffer::copy_of(Bytes { 0x2A }), h.now).has_value());
    h.arrive(WireBuilder().u8(0).u8(7).u8(99));
    h.arrive(own_id_packet(8));
    auto const order = h.poll();
    ASSERT_TRUE(order.packet()->is<P::Disconnect>());
    EXPECT_EQ(h.connection.phase(), ConnectionPhase::Disconnected);
    EXPECT_EQ(log.count(TARGET, "Got disconnect order."), 1u);

    // Over: the waiting packet is not read, the unacknowledged one is not resent, the clock is not slewed.
    std::size_t const sent = h.sent_count();
    h.now += 60000.0;
    EXPECT_TRUE(h.poll().is_ignored());
    EXPECT_EQ(h.port->waiting(), 1u);
    EXPECT_EQ(h.sent_count(), sent);
    h.tick();
    EXPECT_EQ(h.sent_count(), sent) << "nothing goes to a zone that ended the session";
}

Bytes player_record(uint16_t id, std::string_view name)
{
    // 64 bytes: the first byte is the type byte's place in the first record.
    return WireBuilder().u8(3).u8(0).u8(0).fixed_text(name, 20).fixed_text("", 20).fill(8).u16(id).pad_to(64);
}

// The count of position packets with a weapon that a security answer now reports.
uint32_t reported_weapon_packets(Connection& connection)
{
    std::array<uint8_t, SECURITY_SETTINGS_BYTES> const settings {};
    auto const report = connection.security_report(1, 1, settings);
    EXPECT_TRUE(report.has_value());
    return report ? report->weapon_count : 0;
}

TEST(Connection, ReadsTheOwnIdNameWeaponPacketsAndServerFlag)
{
    Harness h;
    h.handshake();
    h.arrive(own_id_packet(0x0102));
    Bytes entering = player_record(0x0300, "Other");
    auto const own = player_record(0x0102, "Pilot");
    entering.insert(entering.end(), own.begin(), own.end());
    h.arrive(entering);

    auto const position = [](uint16_t weapon) { return Bytes(WireBuilder(5).fill(18).u16(weapon)); };
    h.arrive(position(0x0021)); // a weapon in the low 5 bits
    h.arrive(position(0x0020)); // other bits only: no weapon
    h.arrive(position(0x001F));
    h.arrive(Bytes { 28, 0x5A }); // the one-byte form carries the flag
    h.arrive(Bytes { 28, 0x11, 0x22 }); // the two-byte form does not
    EXPECT_EQ(h.drain().size(), 7u);

    EXPECT_EQ(h.connection.own_player_id(), 0x0102);
    EXPECT_EQ(h.connection.own_player_name(), "Pilot");
    EXPECT_EQ(reported_weapon_packets(h.connection), 2u);
    EXPECT_EQ(h.connection.server_flag(), 0x5A);
    h.connection.reset_weapon_packet_count();
    EXPECT_EQ(reported_weapon_packets(h.connection), 0u);
}

// Raw chunk pieces of 512 bytes carrying `message`, the last one a tail.
std::vector<Bytes> chunk_pieces(Bytes const& message)
{
    std::vector<Bytes> pieces;
    for (std::size_t at = 0; at < message.size(); at += 512) {
        std::size_t const length = std::min<std::size_t>(512, message.size() - at);
        bool const last = at + length == message.size();
        pieces.push_back(WireBuilder().u8(0).u8(last ? 0x09 : 0x08).bytes(std::span(message).subspan(at, length)));
    }
    return pieces;
}

// An arena list of `length` bytes made of the smallest entries there are: an empty name and a count.
Bytes smallest_entries_arena_list(std::size_t length)
{
    WireBuilder list(47);
    while (list.size() + 3 <= length)
        list.u8(0).u16(1);
    return list.pad_to(length);
}

TEST(Connection, AMessagePastItsCapIsDroppedAndTheSessionGoesOn)
{
    constexpr std::size_t cap = packet::MESSAGE_CAP_BYTES;
    auto const list = smallest_entries_arena_list(cap + 1);
    struct Case {
        char const* name;
        std::vector<Bytes> packets;
        std::string warning;
        bool cancels;
    };
    Case const cases[] = {
        { "chunked", chunk_pieces(list),
            fmt::format(
                "Dropping a chunked message of {} bytes or more: packet type 47 is capped at {} bytes", cap + 1, cap),
            false },
        { "stream",
            { WireBuilder().u8(0).u8(0x0A).u32(static_cast<uint32_t>(list.size())).bytes(std::span(list).first(500)),
                WireBuilder()
                    .u8(0)
                    .u8(0x0A)
                    .u32(static_cast<uint32_t>(list.size()))
                    .bytes(std::span(list).subspan(500, 500)) },
            fmt::format("Cancelling a stream of {} bytes: packet type 47 is capped at {} bytes", cap + 1, cap), true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        Harness h;
        h.handshake();
        h.connection.set_phase(ConnectionPhase::Playing);
        std::size_t const sent = h.sent_count();
        test::AllocationCounter counter;
        for (auto const& packet : c.packets)
            h.arrive(packet);
        h.arrive(own_id_packet(9));

        {
            auto const events = h.drain(c.packets.size() + 1);
            ASSERT_FALSE(events.empty());
            EXPECT_TRUE(game_of(events.back()).is<SP::OwnPlayerId>()) << "what follows is still delivered";
            for (auto const& event : events)
                EXPECT_EQ(event.error(), nullptr);
        }
        EXPECT_EQ(h.connection.own_player_id(), 9);
        EXPECT_EQ(h.connection.phase(), ConnectionPhase::Playing);
        EXPECT_EQ(log.count(TARGET, c.warning), 1u);
        // Nothing of the dropped message stays: what is kept of all this is a few records (a log line, a sent
        // cancel and its place in the resend list, the test port's index of the datagrams that arrived), far below
        // the message's size.
        EXPECT_LE(counter.held_bytes(), static_cast<std::ptrdiff_t>(cap / 8));
        auto const answers = h.port->sent_since(sent);
        if (c.cancels) {
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(reliable_payload(answers[0]), (Bytes { 0x00, 0x0B }));
            // The zone acknowledges; the next stream is taken again.
            h.arrive(WireBuilder().u8(0).u8(0x0C));
            h.arrive(WireBuilder().u8(0).u8(0x0A).u32(3).u8(1).u16(4));
            h.drain();
            EXPECT_EQ(h.connection.own_player_id(), 4);
        } else {
            EXPECT_TRUE(answers.empty());
        }
    }
}

// What the connection allocates to take a long arena list of the smallest entries (each 3 bytes becomes a list
// entry of 40): the parser's factor for the message, plus the reassembly's copies of it.
TEST(Connection, ALongArenaListCostsAtMostTheParsersFactor)
{
    constexpr std::size_t cap = packet::MESSAGE_CAP_BYTES;
    constexpr std::size_t reassembly_copies = 3; // the growing buffer (up to twice the message), and the queued one
    constexpr std::size_t bound = (packet::MAX_PARSED_BYTES_PER_PACKET_BYTE + reassembly_copies) * cap;
    struct Case {
        std::size_t length;
        bool delivered;
    };
    for (auto const c : { Case { cap, true }, Case { 4 * cap, false } }) {
        SCOPED_TRACE(c.length);
        Harness h;
        h.handshake();
        for (auto const& piece : chunk_pieces(smallest_entries_arena_list(c.length)))
            h.arrive(piece);
        h.arrive(own_id_packet(2));

        // The events are looked at as they come rather than kept, so that only the connection's work is counted.
        test::AllocationCounter counter;
        std::size_t lists = 0;
        for (auto event = h.poll(); !event.is_ignored(); event = h.poll()) {
            auto const* packet = event.packet();
            ASSERT_NE(packet, nullptr);
            if (auto const* game = packet->get_if<P::Game>(); game && game->packet.is<SP::ArenaList>()) {
                ++lists;
                EXPECT_EQ(game->packet.get_if<SP::ArenaList>()->arenas.size(), (c.length - 1) / 3);
            }
        }
        EXPECT_LE(counter.bytes(), bound);
        EXPECT_EQ(lists, c.delivered ? 1u : 0u);
        EXPECT_EQ(h.connection.own_player_id(), 2);
    }
}

TEST(Connection, AFileLostForItsSizeFailsItsDownload)
{
    test::LogCapture log;
    ConnectionOptions options;
    options.limits.file_cap_bytes = 2000;
    Harness h(options);
    h.handshake();
    h.connection.set_phase(ConnectionPhase::MapDownload);
    h.connection.add_pending_file({ "big.lvz", 22, 1 });
    h.connection.add_pending_file({ "arena.lvl", 11, 0 });
    h.connection.add_pending_file({ "huge.lvz", 33, 2 });

    // A stream that declares more than the file cap is cancelled, the file is lost, and the next one requested.
    std::size_t sent = h.sent_count();
    h.arrive(WireBuilder().u8(0).u8(0x0A).u32(5000).bytes(file_packet("big.lvz", Bytes(400, 7))));
    auto const stream = h.poll();
    ASSERT_NE(stream.lost_file(), nullptr);
    EXPECT_EQ(stream.lost_file()->file, (PendingFile { "big.lvz", 22, 1 }));
    auto requests = h.port->sent_since(sent);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(reliable_payload(requests[0]), (Bytes { 0x00, 0x0B }));
    EXPECT_EQ(reliable_payload(requests[1]), (Bytes { 0x0C })) << "the map comes next";
    EXPECT_EQ(log.count(TARGET, "Cancelling a stream of 5000 bytes: packet type 42 is capped at 2000 bytes"), 1u);

    // A chunked file past the cap likewise.
    sent = h.sent_count();
    for (auto const& piece : chunk_pieces(file_packet("huge.lvz", Bytes(2500, 9))))
        h.arrive(piece);
    std::vector<LostFile> lost;
    for (auto const& event : h.drain(10)) {
        if (event.lost_file())
            lost.push_back(*event.lost_file());
    }
    EXPECT_EQ(lost, (std::vector<LostFile> { { { "huge.lvz", 33, 2 } } }));
    EXPECT_EQ(h.connection.pending_files().size(), 1u);
    requests = h.port->sent_since(sent);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(reliable_payload(requests[0]), (Bytes { 0x0C }));
    EXPECT_EQ(
        log.count(TARGET, "Dropping a chunked message of 2048 bytes or more: packet type 42 is capped at 2000 bytes"),
        1u);

    // A file nobody asked for is only dropped.
    for (auto const& piece : chunk_pieces(file_packet("stray.lvz", Bytes(2500, 9))))
        h.arrive(piece);
    for (auto const& event : h.drain(10))
        EXPECT_EQ(event.lost_file(), nullptr);
    EXPECT_EQ(h.connection.pending_files().size(), 1u);
}

// The zone's side of an encrypted session for the connection harness.
test::ZoneCipher encrypted_handshake(Harness& h)
{
    h.tick();
    uint32_t const server_key = 0u - h.client_key();
    h.arrive(WireBuilder().u8(0).u8(2).u32(server_key));
    auto const event = h.poll();
    EXPECT_TRUE(event.packet() && event.packet()->is<P::EncryptionResponse>());
    EXPECT_EQ(h.connection.link().crypt().session_key, server_key);
    return test::ZoneCipher(server_key);
}

TEST(Connection, AKeyAnswerInsideAnotherPacketCannotTurnEncryptionOff)
{
    struct Case {
        char const* name;
        Bytes (*carrier)(Bytes const& answer);
    };
    Case const cases[] = {
        { "cluster",
            [](Bytes const& answer) -> Bytes {
                return WireBuilder().u8(0).u8(0x0E).u8(static_cast<uint8_t>(answer.size())).bytes(answer);
            } },
        { "reliable", [](Bytes const& answer) -> Bytes { return WireBuilder().u8(0).u8(0x03).u32(0).bytes(answer); } },
        { "chunked", [](Bytes const& answer) -> Bytes { return WireBuilder().u8(0).u8(0x09).bytes(answer); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto const zone = encrypted_handshake(h);
        uint32_t const session_key = h.connection.link().crypt().session_key;
        // The client's own key as the answer would turn encryption off, were it taken.
        Bytes const answer = WireBuilder().u8(0).u8(2).u32(h.client_key());
        h.arrive(zone.encrypt(c.carrier(answer)));
        h.arrive(zone.encrypt(own_id_packet(6)));
        auto const events = h.drain();
        for (auto const& event : events) {
            ASSERT_NE(event.packet(), nullptr);
            EXPECT_FALSE(event.packet()->is<P::EncryptionResponse>());
        }
        EXPECT_EQ(h.connection.link().crypt().session_key, session_key);
        EXPECT_EQ(h.connection.own_player_id(), 6) << "the zone's next packet still decrypts";
    }
}

TEST(Connection, AKeyAnswerTooShortToReadIsNotTheKeyAnswer)
{
    Harness h;
    h.tick();
    ASSERT_EQ(h.sent_count(), 1u);
    h.arrive(Bytes { 0x00, 0x02, 1, 2, 3 });
    auto const short_answer = h.poll();
    ASSERT_NE(short_answer.error(), nullptr);
    EXPECT_EQ(
        *short_answer.error(), ConnectError { ConnectError::Packet { packet::PacketError::invalid_core_size(2) } });

    h.now += KEY_REQUEST_RESEND_MS;
    h.tick();
    ASSERT_EQ(h.sent_count(), 2u);
    EXPECT_EQ(h.last_sent()[1], 0x01) << "the request goes again";

    uint32_t const server_key = 0u - h.client_key();
    h.arrive(WireBuilder().u8(0).u8(2).u32(server_key));
    auto const answer = h.poll();
    ASSERT_TRUE(answer.packet() && answer.packet()->is<P::EncryptionResponse>());
    EXPECT_EQ(h.connection.link().crypt().session_key, server_key);
    std::size_t const before = h.sent_count();
    h.now += KEY_REQUEST_RESEND_MS;
    h.tick();
    auto const after = h.port->sent_since(before);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].size(), 14u) << "a clock sync request: the answer was taken, and no key request follows";
}

TEST(Connection, AReceiveErrorEndsOnlyAPlayingSession)
{
    struct Case {
        ConnectionPhase phase;
        ConnectionPhase after;
    };
    Case const cases[] = {
        { ConnectionPhase::Playing, ConnectionPhase::Disconnected },
        { ConnectionPhase::MapDownload, ConnectionPhase::MapDownload },
        { ConnectionPhase::EncryptionHandshake, ConnectionPhase::EncryptionHandshake },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(to_string(c.phase));
        Harness h;
        h.handshake();
        h.connection.set_phase(c.phase);
        h.port->fail_receive(std::make_error_code(std::errc::connection_refused));
        auto const event = h.poll();
        ASSERT_NE(event.error(), nullptr);
        EXPECT_EQ(
            *event.error(), ConnectError { ConnectError::Io { std::make_error_code(std::errc::connection_refused) } });
        EXPECT_EQ(h.connection.phase(), c.after);
    }
}

TEST(Connection, AFailedResendIsThePollsSendErrorAndPollingGoesOn)
{
    Harness h;
    h.handshake();
    ASSERT_TRUE(h.connection.send_reliable(packet::PacketBuffer::copy_of(Bytes { 0x2A }), h.now).has_value());
    auto const refused = std::make_error_code(std::errc::network_unreachable);
    h.port->fail_sends(refused);
    h.now += 3000.0;
    h.arrive(own_id_packet(2));
    auto const failed = h.poll();
    ASSERT_NE(failed.error(), nullptr);
    EXPECT_EQ(*failed.error(), (ConnectError { ConnectError::Send { { packet::SendErrorKind::IoError, refused } } }));
    EXPECT_TRUE(game_of(h.poll()).is<SP::OwnPlayerId>()) << "the next poll of the tick reads on";
    EXPECT_EQ(h.connection.phase(), ConnectionPhase::EncryptionHandshake);
}

// A zone that keeps talking but never acknowledges: once a reliable packet finds the resend list full, the
// packet is dropped without an error to its sender, and the next poll ends the session with the zone told, the
// reason given once, and nothing resent any more.
TEST(Connection, AZoneThatStopsAcknowledgingEndsTheSessionAtTheNextPoll)
{
    test::LogCapture log;
    ConnectionOptions options;
    options.limits.resend_list_max_packets = 4;
    Harness h(options);
    h.handshake();
    for (uint8_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(h.connection.send_reliable(packet::PacketBuffer::copy_of(Bytes { 0x2A, i }), h.now));
        h.arrive(own_id_packet(i));
        ASSERT_TRUE(game_of(h.poll()).is<SP::OwnPlayerId>()) << "a zone that talks, but acknowledges nothing";
    }
    std::size_t const sent = h.sent_count();
    EXPECT_TRUE(h.connection.send_reliable(packet::PacketBuffer::copy_of(Bytes { 0x2A, 9 }), h.now))
        << "its sender carries on; the poll ends the session";
    EXPECT_EQ(h.sent_count(), sent) << "the packet past the bound is not sent";
    EXPECT_EQ(h.connection.link().sequencer().resend_list().size(), 4u);

    h.arrive(own_id_packet(7));
    auto const ended = h.poll();
    ASSERT_NE(ended.error(), nullptr);
    EXPECT_EQ(*ended.error(), (ConnectError { ConnectError::Unacknowledged { 4, 4 * 8 } }));
    EXPECT_EQ(packet::to_string(*ended.error()), "The zone stopped acknowledging: 4 reliable packets went unanswered");
    EXPECT_EQ(h.connection.phase(), ConnectionPhase::Disconnected);
    EXPECT_EQ(h.last_sent(), (Bytes { 0x00, 0x07 }));
    EXPECT_EQ(log.count(TARGET,
                  "The zone stopped acknowledging: 4 reliable packets (32 bytes) unanswered after up to 1 tries; "
                  "ending the session"),
        1u);

    // Over: nothing more is read or resent, and the reason is given once.
    std::size_t const after = h.sent_count();
    h.now += 60000.0;
    EXPECT_TRUE(h.poll().is_ignored());
    EXPECT_EQ(h.sent_count(), after);
    EXPECT_EQ(h.port->waiting(), 1u);
}

TEST(Connection, TheFirstClockEstimateSetsTheTickCounterFromTheDatagramsArrival)
{
    Harness h;
    h.handshake();
    h.now += 10.0;
    h.tick();
    Bytes const request = h.last_sent();
    ASSERT_EQ(request.size(), 14u);
    uint32_t const stamp = static_cast<uint32_t>(request[2]) | (static_cast<uint32_t>(request[3]) << 8)
        | (static_cast<uint32_t>(request[4]) << 16) | (static_cast<uint32_t>(request[5]) << 24);

    h.now += 40.0;
    double const arrival = h.now;
    h.arrive(WireBuilder().u8(0).u8(6).u32(stamp).u32(777777));
    h.now += 150.0;
    auto const reply = h.poll();
    ASSERT_TRUE(reply.packet()->is<P::SyncReply>());
    ASSERT_EQ(h.connection.clock_sync().estimator().sample_count(), 1u);
    EXPECT_EQ(h.connection.clock_sync().estimator().last_sample().time_ms, arrival)
        << "the sample is timed by the datagram's arrival, not by the poll";
    EXPECT_EQ(h.connection.tick_counter(), h.connection.server_tick(h.now));
    // The zone's tick, the 20 ms of the way back, and half a tick for the tick the zone was in.
    EXPECT_EQ(h.connection.server_tick(arrival), 777779u);

    // A stall of more than 5 s between polls starts synchronisation again.
    h.now += 5001.0;
    EXPECT_TRUE(h.poll().is_ignored());
    EXPECT_TRUE(h.connection.clock_sync().estimator().empty());
}

TEST(Connection, SecurityReportChecksumsTheLoadedMapAndSendsTheAnswer)
{
    Harness h;
    h.handshake();
    std::array<uint8_t, SECURITY_SETTINGS_BYTES> settings {};
    settings[0] = 15;
    settings[100] = 0x42;
    h.arrive(WireBuilder(5).fill(18).u16(0x0002));

    EXPECT_EQ(h.drain().size(), 1u);
    EXPECT_FALSE(h.connection.security_report(0, 0x1234, settings).has_value()) << "key 0: no answer";
    EXPECT_FALSE(h.connection.security_report(77, 0, settings).has_value()) << "no map announced: no answer";

    auto const before_install = h.connection.security_report(1000, 0x1234, settings);
    ASSERT_TRUE(before_install.has_value());
    EXPECT_EQ(before_install->map_checksum, 1000u) << "no map installed yet: an empty map";
    EXPECT_EQ(before_install->weapon_count, 1u);
    EXPECT_EQ(before_install->settings_checksum, settings_checksum(settings, 1000));
    EXPECT_EQ(before_install->client_checksum, client_checksum(1000));

    // The grid as the level file placed it; the live map writes its own copy from then on.
    map::SharedTileGrid grid;
    grid.set(8, 8, 1);
    grid.set(39, 40, 171);
    h.connection.set_loaded_map_tiles(grid.share());
    grid.set(39, 40, 250);
    auto const installed = h.connection.security_report(1000, 0x1234, settings);
    ASSERT_TRUE(installed.has_value());
    EXPECT_EQ(installed->map_checksum, 1000u + (1000u ^ 1u) + (1000u ^ 171u));

    std::size_t const sent = h.sent_count();
    ASSERT_TRUE(h.connection.send_security_response(*installed, h.now).has_value());
    ASSERT_EQ(h.sent_count(), sent + 1);
    auto const payload = reliable_payload(h.last_sent());
    auto const expected = packet::build_security_response(*installed);
    EXPECT_EQ(payload, Bytes(expected.bytes().begin(), expected.bytes().end()));
    EXPECT_EQ(payload.size(), 40u);
}

TEST(Connection, EventsReportTheirKind)
{
    EXPECT_TRUE(ConnectionEvent::ignored().is_ignored());
    ConnectionEvent const error { ConnectError { ConnectError::NoData {} } };
    EXPECT_FALSE(error.is_ignored());
    EXPECT_EQ(error.packet(), nullptr);
    EXPECT_EQ(to_string(ConnectionPhase::EncryptionHandshake), "EncryptionHandshake");
    EXPECT_EQ(format_received_packet_trace(Bytes { 0, 2, 255 }), "Recv [0, 2, 255]");
}

}
}
