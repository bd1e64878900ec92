#include "net/clock_sync.h"

#include "base/clock.h"
#include "base/game_time.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/test_zone/zone_clock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <vector>

namespace quellix::net {
namespace {

using Bytes = std::vector<uint8_t>;
using P = packet::IncomingPacket;

class RecordingSink final : public DatagramSink {
public:
    Result<void, std::error_code> send_datagram(std::span<uint8_t const> datagram) override
    {
        if (fail)
            return Unexpected(std::make_error_code(std::errc::network_unreachable));
        sent.emplace_back(datagram.begin(), datagram.end());
        return {};
    }

    std::vector<Bytes> sent;
    bool fail { false };
};

Bytes le32(uint32_t value)
{
    return { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
        static_cast<uint8_t>(value >> 24) };
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (auto const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

P::PreciseSyncReply precise_reply(uint32_t sequence, uint64_t receive_us, uint64_t transmit_us)
{
    P::PreciseSyncReply reply { sequence, {} };
    for (std::size_t i = 0; i < 8; ++i) {
        reply.timing[i] = static_cast<uint8_t>(receive_us >> (8 * i));
        reply.timing[8 + i] = static_cast<uint8_t>(transmit_us >> (8 * i));
    }
    return reply;
}

// What a legacy reply meets when it answers a request sent at `sent_ms` and arrives at `received_ms`, tried on a
// copy so that the clock state under test goes on unchanged: ignored while precise replies are in use, else accepted.
ClockReplyOutcome legacy_reply_on_copy(ClockSync sync, double sent_ms, double received_ms)
{
    RecordingSink sink;
    Link link { sink };
    EXPECT_TRUE(sync.send_sync(link, sent_ms).has_value());
    return sync.on_sync_reply({ base::ticks_from_ms(sent_ms, 0), 0 }, received_ms, received_ms, {}).outcome;
}

// The estimate at `now_ms`, as the offset a copy takes when it slews outside play; none before the first estimate.
std::optional<double> estimate_on_copy(ClockSync sync, double now_ms)
{
    if (sync.slew(now_ms, 0.0, false) == ClockSlew::NoEstimate)
        return std::nullopt;
    return sync.offset() + static_cast<double>(sync.offset_fraction());
}

// A connection's view of clock sync: a link over a recording sink (encryption off, so datagrams are plain), the
// clock state, and a zone clock that answers every request after `one_way_ms` each way.
struct SyncBench {
    RecordingSink sink;
    Link link { sink };
    ClockSync sync { 0.0 };
    test::ZoneClock zone { 5000.0, 0.0 };
    LegacyReplyContext context {};

    // Sends the due requests at `sent_ms` and hands the zone's answers back in the order they were asked for.
    std::vector<ClockReplyResult> exchange(double sent_ms, double one_way_ms)
    {
        std::size_t const first = sink.sent.size();
        EXPECT_TRUE(sync.send_sync(link, sent_ms).has_value());
        std::vector<ClockReplyResult> results;
        for (std::size_t i = first; i < sink.sent.size(); ++i) {
            auto const answer = zone.answer(sink.sent[i], sent_ms + one_way_ms, sent_ms + one_way_ms);
            EXPECT_TRUE(answer.has_value());
            double const received_ms = sent_ms + 2 * one_way_ms;
            auto const reply = packet::parse_core_packet(*answer);
            if (auto const* legacy = reply.get_if<P::SyncReply>())
                results.push_back(sync.on_sync_reply(*legacy, received_ms, received_ms, context));
            else if (auto const* precise = reply.get_if<P::PreciseSyncReply>())
                results.push_back(sync.on_precise_sync_reply(*precise, received_ms, received_ms));
            else
                ADD_FAILURE() << "not a sync reply";
        }
        return results;
    }
};

TEST(ClockSync, RequestsCarryTheTickAndThePacketCounters)
{
    SyncBench bench;
    ASSERT_TRUE(bench.sync.send_sync(bench.link, 4900.0).has_value());
    ASSERT_EQ(bench.sink.sent.size(), 1u) << "no precise request before the first sample";
    EXPECT_EQ(bench.sink.sent[0], concat({ { 0x00, 0x05 }, le32(490), le32(0), le32(0) }));

    auto const first = bench.sync.on_sync_reply({ 490, 1000 }, 5000.0, 5000.0, {});
    ASSERT_EQ(first.outcome, ClockReplyOutcome::Accepted);

    ASSERT_TRUE(bench.sync.send_sync(bench.link, 5500.0).has_value());
    ASSERT_EQ(bench.sink.sent.size(), 3u);
    EXPECT_EQ(bench.sink.sent[1], concat({ { 0x00, 0x05 }, le32(550), le32(1), le32(0) }));
    EXPECT_EQ(
        bench.sink.sent[2], concat({ { 0x00, 0x05 }, le32(550), le32(2), le32(0), { 'T', 'M', 'S', '1' }, le32(1) }));
    // The answered request is forgotten; the two new ones wait for their replies.
    EXPECT_EQ(bench.sync.on_sync_reply({ 490, 1000 }, 5600.0, 5600.0, {}).outcome, ClockReplyOutcome::Rejected);
    EXPECT_EQ(bench.sync.on_sync_reply({ 550, 1060 }, 5600.0, 5600.0, {}).outcome, ClockReplyOutcome::Accepted);
    EXPECT_EQ(bench.sync.on_precise_sync_reply(precise_reply(1, 5'550'000, 5'550'000), 5600.0, 5600.0).outcome,
        ClockReplyOutcome::Accepted);

    auto const answer = build_sync_answer(0x0102'0304, 77);
    EXPECT_EQ(
        Bytes(answer.bytes().begin(), answer.bytes().end()), concat({ { 0x00, 0x06 }, le32(0x0102'0304), le32(77) }));
}

TEST(ClockSync, StampsWrapAtThirtyOneBitsAndFailedSendsAreForgotten)
{
    SyncBench bench;
    double const last_tick_ms = 2147483647.0 * 10;
    ASSERT_TRUE(bench.sync.send_sync(bench.link, last_tick_ms).has_value());
    ASSERT_TRUE(bench.sync.send_sync(bench.link, last_tick_ms + 10).has_value());
    EXPECT_EQ(Bytes(bench.sink.sent[0].begin() + 2, bench.sink.sent[0].begin() + 6), le32(0x7FFF'FFFF));
    EXPECT_EQ(Bytes(bench.sink.sent[1].begin() + 2, bench.sink.sent[1].begin() + 6), le32(0));

    SyncBench failing;
    failing.sink.fail = true;
    auto const sent = failing.sync.send_sync(failing.link, 0.0);
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().kind, packet::SendErrorKind::IoError);
    EXPECT_FALSE(failing.sync.initial_sync_due(249.0)) << "the attempt still counts for the schedule";
    EXPECT_TRUE(failing.sync.initial_sync_due(250.0));
    EXPECT_EQ(failing.sync.on_sync_reply({ 0, 500 }, 100.0, 100.0, {}).outcome, ClockReplyOutcome::Rejected)
        << "nothing was remembered for a reply";
}

// Share 500, a 100 ms round trip, server tick 1000 received at local tick 500: 1000 + 0.5 + 5 - 500 = 505.5.
TEST(ClockSync, LegacyReplyGivesTheWorkedOffset)
{
    struct Case {
        int32_t share;
        double offset;
    };
    Case const cases[] = {
        { 500, 505.5 }, { 700, 503.5 }, // 30 ms counted as the way back
        { 0, 510.5 }, // all of it
        { -5, 510.5 }, // below 1 counts as 0
        { 1000, 500.5 }, { 2000, 500.5 }, // above 1000: no delay
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.share);
        SyncBench bench;
        bench.sync.set_delay_share(c.share);
        ASSERT_TRUE(bench.sync.send_sync(bench.link, 4900.0).has_value());
        auto const result = bench.sync.on_sync_reply({ 490, 1000 }, 5000.0, 5000.0, {});
        EXPECT_EQ(result.outcome, ClockReplyOutcome::Accepted);
        EXPECT_TRUE(result.first_estimate);
        EXPECT_EQ(estimate_on_copy(bench.sync, 5000.0), c.offset);
        EXPECT_EQ(bench.sync.offset(), static_cast<int32_t>(std::floor(c.offset)));
        EXPECT_FLOAT_EQ(bench.sync.offset_fraction(), 0.5f);
        EXPECT_EQ(bench.sync.mean_round_trip_ms(), 100);
    }

    SyncBench bench;
    ASSERT_TRUE(bench.sync.send_sync(bench.link, 4900.0).has_value());
    bench.sync.on_sync_reply({ 490, 1000 }, 5000.0, 5000.0, {});
    EXPECT_EQ(bench.sync.server_tick(5000.0), 1005u); // floor((5000 + 5) / 10) + 505
    EXPECT_EQ(bench.sync.estimator().last_sample().delay_ms, 50);
    EXPECT_EQ(bench.sync.recent_round_trips(), (std::vector<int32_t> { 100 }));
}

TEST(ClockSync, RepliesMatchTheirRequestOnceAndInTime)
{
    struct Case {
        double sent_ms;
        double received_ms;
        bool accepted;
    };
    Case const cases[] = {
        { 1000, 1000, true }, { 1000, 3000, true }, // 2000 ms: still in time
        { 1000, 3001, false }, { 1000, 999, false }, // before the request
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.received_ms);
        ClockStampRing ring { { 4, 0.0 }, { 7, c.sent_ms }, { 7, c.sent_ms + 1 } };
        auto const sent = match_clock_stamp(ring, 7, c.received_ms);
        EXPECT_EQ(sent.has_value(), c.accepted);
        EXPECT_EQ(ring.size(), 2u) << "the oldest match is consumed either way";
        if (sent) {
            EXPECT_DOUBLE_EQ(*sent, c.sent_ms);
        }
    }
    ClockStampRing ring { { 4, 0.0 } };
    EXPECT_FALSE(match_clock_stamp(ring, 5, 10.0).has_value());
    EXPECT_EQ(ring.size(), 1u);

    // Through the connection's state: a late reply is rejected and its copy finds nothing.
    SyncBench bench;
    ASSERT_TRUE(bench.sync.send_sync(bench.link, 0.0).has_value());
    EXPECT_EQ(bench.sync.on_sync_reply({ 0, 500 }, 2001.0, 2001.0, {}).outcome, ClockReplyOutcome::Rejected);
    EXPECT_EQ(bench.sync.on_sync_reply({ 0, 500 }, 1500.0, 2001.0, {}).outcome, ClockReplyOutcome::Rejected)
        << "the late reply consumed its request";
    EXPECT_FALSE(estimate_on_copy(bench.sync, 2001.0).has_value());
}

TEST(ClockSync, OnlyMatchedRepliesInUseBecomeSamples)
{
    SyncBench bench;
    EXPECT_EQ(bench.exchange(1000.0, 50.0).size(), 1u);
    EXPECT_EQ(bench.sync.estimator().sample_count(), 1u);
    EXPECT_EQ(bench.exchange(2000.0, 50.0).size(), 2u) << "legacy and precise";
    EXPECT_EQ(bench.sync.estimator().sample_count(), 1u) << "the precise reply starts the precise samples";

    // A reply that matches no request is no sample.
    EXPECT_EQ(bench.sync.on_sync_reply({ 999, 500 }, 2500.0, 2500.0, {}).outcome, ClockReplyOutcome::Rejected);
    EXPECT_EQ(bench.sync.estimator().sample_count(), 1u);
    auto const results = bench.exchange(3000.0, 50.0);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, ClockReplyOutcome::Ignored) << "legacy while precise replies are in use";
    EXPECT_EQ(bench.sync.estimator().sample_count(), 2u) << "the precise reply's sample alone";
}

TEST(ClockSync, PreciseRepliesWithImpossibleTimesAreRejected)
{
    SyncBench bench;
    bench.exchange(0.0, 50.0); // the first sample, so that precise requests go out
    ASSERT_TRUE(bench.sync.send_sync(bench.link, 600.0).has_value());
    ASSERT_TRUE(bench.sync.send_sync(bench.link, 610.0).has_value());
    ASSERT_TRUE(bench.sync.send_sync(bench.link, 620.0).has_value());
    ASSERT_EQ(bench.sink.sent.size(), 7u) << "the first legacy request, then three of each";

    // Sent at 600, back at 700: the zone claims to have sent before it received.
    EXPECT_EQ(bench.sync.on_precise_sync_reply(precise_reply(1, 5'650'000, 5'649'999), 700.0, 700.0).outcome,
        ClockReplyOutcome::Rejected);
    // Sent at 610, back at 700: a residence of 91 ms leaves a negative round trip.
    EXPECT_EQ(bench.sync.on_precise_sync_reply(precise_reply(2, 5'650'000, 5'741'000), 700.0, 700.0).outcome,
        ClockReplyOutcome::Rejected);
    auto consumed = bench.sync;
    EXPECT_EQ(consumed.on_precise_sync_reply(precise_reply(1, 5'650'000, 5'650'000), 700.0, 700.0).outcome,
        ClockReplyOutcome::Rejected);
    EXPECT_EQ(consumed.on_precise_sync_reply(precise_reply(2, 5'650'000, 5'650'000), 700.0, 700.0).outcome,
        ClockReplyOutcome::Rejected)
        << "both consumed their request";
    EXPECT_EQ(legacy_reply_on_copy(bench.sync, 650.0, 700.0), ClockReplyOutcome::Accepted) << "not in precise mode";

    // Sent at 620, the zone 5000 ms ahead, 40 ms each way and 2 ms inside the zone.
    auto const good = bench.sync.on_precise_sync_reply(precise_reply(3, 5'660'000, 5'662'000), 702.0, 702.0);
    EXPECT_EQ(good.outcome, ClockReplyOutcome::Accepted);
    EXPECT_EQ(legacy_reply_on_copy(bench.sync, 650.0, 702.0), ClockReplyOutcome::Ignored) << "in precise mode";
    ASSERT_EQ(bench.sync.estimator().sample_count(), 1u) << "the legacy samples were discarded";
    auto const sample = bench.sync.estimator().last_sample();
    EXPECT_DOUBLE_EQ(sample.offset_ticks, 500.0); // ((5660 - 620) + (5662 - 702)) / 20
    EXPECT_EQ(sample.round_trip_ms, 80);
    EXPECT_EQ(sample.delay_ms, 40);
}

// Precise replies replace legacy ones; a legacy reply within 15 s of a precise one is ignored, a later one ends
// precise mode and keeps the precise estimator, which comes back with the next precise reply.
TEST(ClockSync, PreciseModeSwitching)
{
    SyncBench bench;
    bench.context.playing = true;
    auto const first = bench.exchange(0.0, 50.0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].first_estimate);

    auto const both = bench.exchange(600.0, 50.0);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].outcome, ClockReplyOutcome::Accepted);
    EXPECT_EQ(both[1].outcome, ClockReplyOutcome::Accepted);
    // Legacy replies are ignored for 15 s from the precise reply that arrived at 700.
    EXPECT_EQ(legacy_reply_on_copy(bench.sync, 14000.0, 15700.0), ClockReplyOutcome::Ignored);
    EXPECT_EQ(legacy_reply_on_copy(bench.sync, 14000.0, 15701.0), ClockReplyOutcome::Accepted);
    EXPECT_EQ(bench.sync.estimator().sample_count(), 1u);

    auto const held = bench.exchange(10000.0, 50.0);
    EXPECT_EQ(held[0].outcome, ClockReplyOutcome::Ignored) << "9.4 s after the last precise reply";
    EXPECT_EQ(held[1].outcome, ClockReplyOutcome::Accepted);
    EXPECT_EQ(bench.sync.estimator().sample_count(), 2u);

    // The zone stops answering precisely; its answer to the precise request is a second legacy reply.
    bench.zone.set_precise(false);
    auto const estimate_before = estimate_on_copy(bench.sync, 26300.0);
    ASSERT_TRUE(estimate_before.has_value());
    auto const ended = bench.exchange(26200.0, 50.0);
    EXPECT_EQ(ended[0].outcome, ClockReplyOutcome::Accepted) << "16.2 s after the last precise reply";
    EXPECT_EQ(ended[1].outcome, ClockReplyOutcome::Rejected) << "its stamp was already answered";
    EXPECT_EQ(bench.sync.estimator().sample_count(), 1u) << "precise mode ended: the legacy samples start afresh";
    EXPECT_EQ(estimate_on_copy(bench.sync, 26300.0), estimate_before)
        << "the estimate waits for three legacy samples while the precise ones are recent";

    bench.zone.set_precise(true);
    auto const back = bench.exchange(27000.0, 50.0);
    EXPECT_EQ(back[1].outcome, ClockReplyOutcome::Accepted);
    EXPECT_EQ(legacy_reply_on_copy(bench.sync, 27050.0, 27100.0), ClockReplyOutcome::Ignored) << "precise again";
    EXPECT_EQ(bench.sync.estimator().sample_count(), 3u)
        << "the two precise samples were kept aside, and resumed with the third";
}

TEST(ClockSync, LegacySamplesWaitWhileAStreamArrives)
{
    SyncBench bench;
    bench.context.stream_arriving = true;
    bench.exchange(0.0, 50.0);
    EXPECT_EQ(bench.sync.estimator().sample_count(), 1u) << "the first sample is always taken";
    auto const later = bench.exchange(600.0, 50.0);
    EXPECT_EQ(later[0].outcome, ClockReplyOutcome::Accepted);
    EXPECT_EQ(bench.sync.estimator().sample_count(), 1u);
}

// In play the offset creeps toward the estimate by at most gap / 1000 ticks; an estimate more than 15 ticks away
// is stepped to at once, with a warning. Outside play the offset jumps.
TEST(ClockSync, SlewLimitsAndSteps)
{
    test::LogCapture log;
    SyncBench bench;
    ASSERT_TRUE(bench.sync.send_sync(bench.link, 4900.0).has_value());
    bench.sync.on_sync_reply({ 490, 1000 }, 5000.0, 5000.0, {}); // 505.5
    ASSERT_TRUE(bench.sync.send_sync(bench.link, 5500.0).has_value());
    bench.sync.on_sync_reply({ 550, 1061 }, 5600.0, 5600.0, { .playing = true }); // 506.5: the estimate is 506
    EXPECT_EQ(estimate_on_copy(bench.sync, 5600.0), 506.0);
    EXPECT_EQ(bench.sync.offset(), 505);

    auto outside = bench.sync;
    EXPECT_EQ(outside.slew(5610.0, 20.0, false), ClockSlew::Slewed);
    EXPECT_EQ(outside.offset(), 506);
    EXPECT_FLOAT_EQ(outside.offset_fraction(), 0.0f);

    EXPECT_EQ(bench.sync.slew(5610.0, 20.0, true), ClockSlew::Slewed);
    EXPECT_EQ(bench.sync.offset(), 505);
    EXPECT_NEAR(bench.sync.offset_fraction(), 0.52f, 1e-6);
    bench.sync.slew(5620.0, 5000.0, true); // not yet a stall; one tick at most
    EXPECT_EQ(bench.sync.offset(), 506);
    EXPECT_NEAR(bench.sync.offset_fraction(), 0.0f, 1e-6);

    // A stall restarts everything but the estimate in force: the requests sent before it find no reply, even one
    // that arrived in time while the loop stood still.
    ASSERT_TRUE(bench.sync.send_sync(bench.link, 14900.0).has_value());
    EXPECT_EQ(bench.sync.slew(20000.0, 5001.0, true), ClockSlew::Restarted);
    EXPECT_TRUE(bench.sync.estimator().empty());
    EXPECT_EQ(bench.sync.on_sync_reply({ 1490, 2000 }, 15000.0, 20000.0, {}).outcome, ClockReplyOutcome::Rejected);
    EXPECT_EQ(bench.sync.on_precise_sync_reply(precise_reply(2, 6'000'000, 6'000'000), 15000.0, 20000.0).outcome,
        ClockReplyOutcome::Rejected);
    EXPECT_TRUE(estimate_on_copy(bench.sync, 20000.0).has_value());
    EXPECT_TRUE(bench.sync.initial_sync_due(20000.0));

    // The clock moved 19.5 ticks meanwhile: 2530 + 0.5 + 5 - 2010 = 525.5.
    ASSERT_TRUE(bench.sync.send_sync(bench.link, 20000.0).has_value());
    auto const result = bench.sync.on_sync_reply({ 2000, 2530 }, 20100.0, 20100.0, { .playing = true });
    EXPECT_FALSE(result.first_estimate) << "in play a restart keeps the estimate valid";
    EXPECT_EQ(bench.sync.offset(), 506);
    EXPECT_EQ(bench.sync.slew(20110.0, 10.0, true), ClockSlew::Stepped);
    EXPECT_EQ(bench.sync.offset(), 525);
    EXPECT_EQ(log.count("quellix::net::connection",
                  "Clock stepped 195 ms: the estimate moved further than slewing can follow"),
        1u);

    // The restart began a fast phase of 10 s.
    ASSERT_TRUE(bench.sync.send_sync(bench.link, 29000.0).has_value());
    EXPECT_TRUE(bench.sync.periodic_sync_due(29501.0));
    EXPECT_FALSE(bench.sync.periodic_sync_due(30000.0)) << "past the window the interval is 5 s";
}

TEST(ClockSync, ScheduleRunsFastAfterTheFirstEstimateThenSlow)
{
    SyncBench bench;
    EXPECT_TRUE(bench.sync.initial_sync_due(0.0));
    ASSERT_TRUE(bench.sync.send_sync(bench.link, 0.0).has_value());
    EXPECT_FALSE(bench.sync.initial_sync_due(249.0));
    EXPECT_TRUE(bench.sync.initial_sync_due(250.0));
    EXPECT_FALSE(bench.sync.periodic_sync_due(10000.0)) << "no periodic requests before the first sample";

    bench.sync.on_sync_reply({ 0, 505 }, 100.0, 100.0, {});
    EXPECT_FALSE(bench.sync.initial_sync_due(1000.0));
    // A fast phase of sixteen requests, 500 ms apart.
    EXPECT_FALSE(bench.sync.periodic_sync_due(500.0));
    EXPECT_TRUE(bench.sync.periodic_sync_due(501.0));

    double now = 0.0;
    for (int i = 0; i < 16; ++i) {
        now += 501.0;
        ASSERT_TRUE(bench.sync.periodic_sync_due(now));
        ASSERT_TRUE(bench.sync.send_sync(bench.link, now).has_value());
    }
    EXPECT_FALSE(bench.sync.periodic_sync_due(now + 501.0)) << "the sixteen are spent";
    EXPECT_FALSE(bench.sync.periodic_sync_due(now + 5000.0));
    EXPECT_TRUE(bench.sync.periodic_sync_due(now + 5001.0));

    SyncBench windowed;
    ASSERT_TRUE(windowed.sync.send_sync(windowed.link, 0.0).has_value());
    windowed.sync.on_sync_reply({ 0, 505 }, 100.0, 100.0, {}); // fast window until 10100
    ASSERT_TRUE(windowed.sync.send_sync(windowed.link, 9000.0).has_value());
    EXPECT_TRUE(windowed.sync.periodic_sync_due(9501.0));
    EXPECT_FALSE(windowed.sync.periodic_sync_due(10100.0)) << "past the window the interval is 5 s";
}

// A zone whose clock runs at an offset, drifts, and jumps once, answering over a path with jitter and the odd
// slow reply. The client polls every 10 ms as the connection does; after settling, its idea of the zone's tick
// stays within a tick, and the jump is followed by one step.
TEST(ClockSync, FollowsASimulatedZone)
{
    struct Scenario {
        char const* what;
        double drift_ppm;
        bool precise;
    };
    Scenario const scenarios[] = {
        { "precise zone, fast clock", 200.0, true },
        { "legacy zone, slow clock", -200.0, false },
        { "precise zone, steady clock", 0.0, true },
    };
    constexpr double STEP_AT_MS = 300000.0;
    constexpr double STEP_MS = 400.0;
    constexpr double END_MS = 600000.0;

    for (auto const& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        SyncBench bench;
        bench.zone = test::ZoneClock(123456.7, scenario.drift_ppm);
        bench.zone.set_precise(scenario.precise);
        std::mt19937_64 random(7);
        auto const uniform = [&random] { return static_cast<double>(random() >> 11) * 0x1p-53; };

        struct InFlight {
            double arrival_ms;
            Bytes reply;
        };
        std::vector<InFlight> in_flight;
        bool playing = false;
        bool stepped_zone = false;
        int worst_settled_error = 0;
        std::vector<double> steps;
        for (double now = 0.0; now <= END_MS; now += 10.0) {
            if (!stepped_zone && now >= STEP_AT_MS) {
                bench.zone.step(STEP_MS);
                stepped_zone = true;
            }
            if (bench.sync.slew(now, 10.0, playing) == ClockSlew::Stepped)
                steps.push_back(now);

            std::erase_if(in_flight, [&](InFlight const& flight) {
                if (flight.arrival_ms > now)
                    return false;
                auto const reply = packet::parse_core_packet(flight.reply);
                ClockReplyResult result;
                if (auto const* legacy = reply.get_if<P::SyncReply>())
                    result = bench.sync.on_sync_reply(*legacy, flight.arrival_ms, now, { .playing = playing });
                else if (auto const* precise = reply.get_if<P::PreciseSyncReply>())
                    result = bench.sync.on_precise_sync_reply(*precise, flight.arrival_ms, now);
                else
                    ADD_FAILURE() << "not a sync reply";
                playing = playing || result.first_estimate;
                return true;
            });

            if (bench.sync.initial_sync_due(now) || bench.sync.periodic_sync_due(now)) {
                std::size_t const first = bench.sink.sent.size();
                ASSERT_TRUE(bench.sync.send_sync(bench.link, now).has_value());
                for (std::size_t i = first; i < bench.sink.sent.size(); ++i) {
                    double const there = now + 15.0 + 6.0 * uniform();
                    double back = 15.0 + 6.0 * uniform();
                    if (uniform() < 0.07)
                        back += 120.0; // a reply stuck in a queue
                    auto const reply = bench.zone.answer(bench.sink.sent[i], there, there + 0.2);
                    ASSERT_TRUE(reply.has_value());
                    in_flight.push_back({ there + 0.2 + back, *reply });
                }
            }

            bool const settling = now < 30000.0 || (now >= STEP_AT_MS && now < STEP_AT_MS + 30000.0);
            if (!settling) {
                int const error = std::abs(base::tick_diff(bench.sync.server_tick(now), bench.zone.zone_tick(now)));
                worst_settled_error = std::max(worst_settled_error, error);
            }
        }
        EXPECT_LE(worst_settled_error, 1) << "a tick either way, as the ticks turn over";
        ASSERT_EQ(steps.size(), 1u) << "one step, for the zone's jump";
        EXPECT_GT(steps[0], STEP_AT_MS);
        EXPECT_LT(steps[0], STEP_AT_MS + 30000.0);
        EXPECT_NEAR(bench.sync.estimator().estimate(END_MS).rate_ticks_per_ms, scenario.drift_ppm * 1e-7, 0.3e-5)
            << "the drift is learnt again after the jump";
        EXPECT_EQ(legacy_reply_on_copy(bench.sync, END_MS, END_MS + 40.0),
            scenario.precise ? ClockReplyOutcome::Ignored : ClockReplyOutcome::Accepted)
            << "precise mode holds where the zone answers precisely";
    }
}

}
}
