// The clock sync packets, reply handling, schedule and slew.
#include "net/clock_sync.h"

#include "base/arith.h"
#include "base/clock.h"
#include "base/game_time.h"
#include "base/log.h"
#include "net/packet/net_log_targets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quellix::net {

namespace {

// Fast phases sync every 500 ms, or every 1000 ms after an outlier, for at most 16 syncs inside
// their window. The cooldowns set how soon an outlier may start another phase.
constexpr double FAST_INTERVAL_MS = 500.0;
constexpr double OUTLIER_INTERVAL_MS = 1000.0;
constexpr uint8_t FAST_SYNCS = 16;
constexpr uint8_t FAST_PHASE_RUNNING_MIN_SYNCS = 8;
constexpr double FAST_WINDOW_MS = 10000.0;
constexpr double OUTLIER_WINDOW_MS = 20000.0;
constexpr double FIRST_COOLDOWN_MS = 30000.0;
constexpr double REPLY_COOLDOWN_MS = 60000.0;
// Appended after the legacy fields to ask for a precise reply.
constexpr uint8_t PRECISE_MARKER[4] = { 'T', 'M', 'S', '1' };

using packet::CoreKind;
using packet::IncomingPacket;
using packet::OutgoingPacket;

// Keeps the newest CLOCK_STAMP_RING_ENTRIES stamps, dropping the oldest first.
void remember(ClockStampRing& ring, ClockStamp stamp)
{
    ring.push_back(stamp);
    while (ring.size() > CLOCK_STAMP_RING_ENTRIES)
        ring.pop_front();
}

// Reads eight bytes from offset, least significant first; the two offsets used, 0 and 8, stay
// inside the 16 bytes.
uint64_t read_u64_at(std::array<uint8_t, 16> const& bytes, std::size_t offset)
{
    uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value |= uint64_t { bytes[offset + i] } << (8 * i);
    return value;
}

}

// Field order: stamp, packets sent, packets received, each as a u32.
OutgoingPacket build_sync_request(uint32_t stamp, uint32_t packets_sent, uint32_t packets_received)
{
    auto packet = packet::build_core_packet(CoreKind::SyncRequest);
    packet.push_u32(stamp);
    packet.push_u32(packets_sent);
    packet.push_u32(packets_received);
    return packet;
}

OutgoingPacket build_precise_sync_request(
    uint32_t stamp, uint32_t packets_sent, uint32_t packets_received, uint32_t sequence)
{
    // Starts with the legacy fields; the marker and the sequence follow them.
    auto packet = build_sync_request(stamp, packets_sent, packets_received);
    packet.push_bytes(PRECISE_MARKER);
    packet.push_u32(sequence);
    return packet;
}

OutgoingPacket build_sync_answer(uint32_t server_stamp, uint32_t local_tick)
{
    auto packet = packet::build_core_packet(CoreKind::SyncReply);
    packet.push_u32(server_stamp);
    packet.push_u32(local_tick);
    return packet;
}

PreciseTiming read_precise_timing(std::array<uint8_t, 16> const& timing)
{
    return { read_u64_at(timing, 0), read_u64_at(timing, 8) };
}

// A matched entry is erased before the checks, so a duplicate reply finds nothing. A reply timed
// before its send, or more than CLOCK_REPLY_TIMEOUT_MS after it, also gives nothing.
std::optional<double> match_clock_stamp(ClockStampRing& ring, uint32_t stamp, double received_ms)
{
    auto const found
        = std::find_if(ring.begin(), ring.end(), [stamp](ClockStamp const& entry) { return entry.stamp == stamp; });
    if (found == ring.end())
        return std::nullopt;
    double const sent_ms = found->sent_ms;
    ring.erase(found);
    if (sent_ms > received_ms || received_ms - sent_ms > CLOCK_REPLY_TIMEOUT_MS)
        return std::nullopt;
    return sent_ms;
}

// The first fast phase starts with the object: 16 syncs every 500 ms within 10 s, and no outlier
// phase for 30 s.
ClockSync::ClockSync(double created_ms)
    : m_fast { FAST_INTERVAL_MS, FAST_SYNCS, created_ms + FAST_WINDOW_MS, created_ms + FIRST_COOLDOWN_MS }
{
}

uint32_t ClockSync::server_tick(double now_ms) const { return base::offset_tick(now_ms, m_offset, m_offset_fraction); }

Result<void, packet::SendError> ClockSync::send_sync(Link& link, double now_ms)
{
    // The legacy stamp is the local tick at now. Any older entry with the same stamp is erased, so
    // a reply can match only this send.
    uint32_t const stamp = base::ticks_from_ms(now_ms, 0);
    m_last_sync_sent_ms = now_ms;
    // The time and the count are updated before the send, so a failed send still counts as an
    // attempt, and its stamp is not remembered.
    if (m_fast.syncs_left != 0)
        --m_fast.syncs_left;
    std::erase_if(m_legacy_stamps, [stamp](ClockStamp const& entry) { return entry.stamp == stamp; });

    TRY(link.send_unreliable(build_sync_request(stamp, link.packets_sent(), link.packets_received())));
    remember(m_legacy_stamps, { stamp, now_ms });

    // Precise replies are asked for only once legacy ones gave a first sample: a zone that cannot answer them
    // still gets the client going.
    if (m_estimator.empty())
        return {};
    // Precise requests are matched by their own wrapping sequence, not by the tick stamp.
    m_precise_sequence = base::wrap_add_u32(m_precise_sequence, 1);
    TRY(link.send_unreliable(
        build_precise_sync_request(stamp, link.packets_sent(), link.packets_received(), m_precise_sequence)));
    remember(m_precise_stamps, { m_precise_sequence, now_ms });
    return {};
}

bool ClockSync::initial_sync_due(double now_ms) const
{
    // Until the first sample arrives, syncs go out every INITIAL_SYNC_INTERVAL_MS.
    return m_estimator.empty() && now_ms - m_last_sync_sent_ms >= INITIAL_SYNC_INTERVAL_MS;
}

bool ClockSync::periodic_sync_due(double now_ms) const
{
    if (m_estimator.empty())
        return false;
    // The fast interval holds while syncs are left and the window is open; once either runs out,
    // the slow interval applies.
    bool const fast = m_fast.syncs_left != 0 && now_ms < m_fast.window_end_ms;
    return now_ms - m_last_sync_sent_ms > (fast ? m_fast.interval_ms : SLOW_SYNC_INTERVAL_MS);
}

void ClockSync::start_fast_phase(double interval_ms, double window_ms, double cooldown_ms, double now_ms)
{
    m_fast = FastSyncPhase { interval_ms, FAST_SYNCS, now_ms + window_ms, now_ms + cooldown_ms };
}

bool ClockSync::fast_phase_running(double now_ms) const
{
    // Only a 500 ms phase with at least 8 syncs left counts as running, so an outlier phase or a
    // nearly spent one may be replaced.
    return m_fast.interval_ms == FAST_INTERVAL_MS && m_fast.syncs_left >= FAST_PHASE_RUNNING_MIN_SYNCS
        && now_ms < m_fast.window_end_ms;
}

void ClockSync::record_sample(ClockSample const& sample, ClockReplyResult& result)
{
    result.outlier = m_estimator.add(sample);
    // An outlier speeds syncs up to every 1000 ms for 20 s, but only once the cooldown has passed.
    // The new phase's cooldown is 60 s, so outlier phases come at most once a minute.
    if (result.outlier && sample.time_ms > m_fast.cooldown_end_ms)
        start_fast_phase(OUTLIER_INTERVAL_MS, OUTLIER_WINDOW_MS, REPLY_COOLDOWN_MS, sample.time_ms);
}

ClockReplyResult ClockSync::on_sync_reply(
    IncomingPacket::SyncReply const& reply, double received_ms, double now_ms, LegacyReplyContext context)
{
    ClockReplyResult result;
    auto const sent_ms = match_clock_stamp(m_legacy_stamps, reply.echoed_stamp, received_ms);
    if (!sent_ms) {
        CONNECTION_LOG.debug(
            "Clock reply rejected: unmatched, duplicate or expired legacy stamp={}", reply.echoed_stamp);
        return result;
    }

    // Legacy replies still arrive while precise ones flow; within PRECISE_HOLD_MS of the last
    // precise reply they are matched and dropped.
    if (m_precise_mode) {
        if (received_ms - m_last_precise_reply_ms <= PRECISE_HOLD_MS) {
            result.outcome = ClockReplyOutcome::Ignored;
            return result;
        }
        // The zone stopped answering precisely: keep what the precise samples taught for a return to them.
        m_saved_estimator = m_estimator;
        m_estimator = ClockEstimator {};
        m_precise_mode = false;
        // The fresh estimator learns from a fast phase unless one is running already.
        if (!fast_phase_running(received_ms))
            start_fast_phase(FAST_INTERVAL_MS, FAST_WINDOW_MS, REPLY_COOLDOWN_MS, received_ms);
    }
    result.outcome = ClockReplyOutcome::Accepted;

    // The stamp matched one of ours, so the round trip lies in 0..2000 ms; the zone's tick is any 32-bit value,
    // which the reduction brings onto the tick circle.
    double const round_trip_ms = received_ms - *sent_ms;
    // The delay share is per mille of the round trip, clamped to 0..1000, and the delay counted is
    // the remainder. An 80 ms round trip with a share of 500 gives 40 ms.
    int32_t const share = std::clamp(m_delay_share, 0, 1000);
    double const delay_ms = round_trip_ms * (1000 - share) / 1000.0;
    // The zone's tick plus half a tick, plus the delay, minus our tick at arrival.
    double const raw_offset = reduce_ticks(
        static_cast<double>(reply.server_tick) + 0.5 + base::ms_to_ticks(delay_ms) - base::ms_to_ticks(received_ms));
    CONNECTION_LOG.trace("ServerTimestamp: {}, CurrentTimestamp: {}, rtt: {:.1f}ms", reply.server_tick,
        base::ticks_from_ms(now_ms, 0), round_trip_ms);

    bool const first_sample = m_estimator.empty();
    // While the stream is arriving, only the first legacy sample is recorded; later replies can
    // still update the estimate.
    if (first_sample || !context.stream_arriving) {
        record_sample({ raw_offset, received_ms, base::round_sat_cast<int32_t>(delay_ms),
                          base::round_sat_cast<int32_t>(round_trip_ms) },
            result);
        // Before play a fresh start may jump the offset anywhere; in play the slew takes it there gently.
        if (first_sample && !context.playing)
            m_estimate_valid = false;
    }

    // While a saved estimator younger than SAVED_ESTIMATOR_MAX_AGE_MS exists and the new one has
    // fewer than 3 samples, the estimate in force is kept. The check requires m_estimate_valid, so
    // a first estimate still goes through.
    bool const resume_pending = m_estimate_valid && m_estimator.sample_count() < 3 && m_saved_estimator
        && !m_saved_estimator->empty()
        && received_ms - m_saved_estimator->last_sample().time_ms < SAVED_ESTIMATOR_MAX_AGE_MS;
    if (!resume_pending)
        update_estimate(now_ms, result);
    return result;
}

ClockReplyResult ClockSync::on_precise_sync_reply(
    IncomingPacket::PreciseSyncReply const& reply, double received_ms, double now_ms)
{
    ClockReplyResult result;
    auto const sent_ms = match_clock_stamp(m_precise_stamps, reply.sequence, received_ms);
    if (!sent_ms) {
        CONNECTION_LOG.debug("Clock reply rejected: unmatched, duplicate or expired precise id={}", reply.sequence);
        return result;
    }

    // The zone's times are outside input: any pair of 64-bit values must give a rejection or a finite sample.
    auto const timing = read_precise_timing(reply.timing);
    // The subtraction is done on the unsigned values. When transmit precedes receive, the check
    // below rejects the reply before either result is used.
    double const residence_ms = static_cast<double>(timing.transmit_us - timing.receive_us) / 1000.0;
    double const round_trip_ms = (received_ms - *sent_ms) - residence_ms;
    // The round-trip test is negated, so a NaN round trip is rejected too.
    if (timing.transmit_us < timing.receive_us || !(round_trip_ms >= 0.0 && round_trip_ms <= CLOCK_REPLY_TIMEOUT_MS)) {
        CONNECTION_LOG.debug("Clock reply rejected: invalid precise timestamps id={}", reply.sequence);
        return result;
    }
    double const receive_ms = static_cast<double>(timing.receive_us) / 1000.0;
    double const transmit_ms = static_cast<double>(timing.transmit_us) / 1000.0;
    // Sent at 1000, zone receive at 1520, zone transmit at 1522 and received at 1042 give an
    // offset of (520 + 480) / 2 = 500 ms and a round trip of 40 ms.
    double const raw_offset
        = reduce_ticks(base::ms_to_ticks(((receive_ms - *sent_ms) + (transmit_ms - received_ms)) / 2.0));
    CONNECTION_LOG.debug("Clock sample id={} raw_offset_ms={:.3f} rtt_ms={:.3f} residence_us={}", reply.sequence,
        base::ticks_to_ms(raw_offset), round_trip_ms, timing.transmit_us - timing.receive_us);

    if (!m_precise_mode) {
        // Entering precise mode takes the saved estimator back if it is recent enough, otherwise
        // it starts afresh; either way the saved one is used up.
        std::optional<ClockEstimator> saved = std::exchange(m_saved_estimator, std::nullopt);
        bool const resume
            = saved && !saved->empty() && received_ms - saved->last_sample().time_ms < SAVED_ESTIMATOR_MAX_AGE_MS;
        m_estimator = resume ? std::move(*saved) : ClockEstimator {};
        if (!fast_phase_running(received_ms))
            start_fast_phase(FAST_INTERVAL_MS, FAST_WINDOW_MS, REPLY_COOLDOWN_MS, received_ms);
        m_precise_mode = true;
    }
    m_last_precise_reply_ms = received_ms;
    result.outcome = ClockReplyOutcome::Accepted;

    // Half the round trip is taken as the delay.
    record_sample({ raw_offset, received_ms, base::round_sat_cast<int32_t>(round_trip_ms / 2.0),
                      base::round_sat_cast<int32_t>(round_trip_ms) },
        result);
    update_estimate(now_ms, result);
    return result;
}

void ClockSync::update_estimate(double now_ms, ClockReplyResult& result)
{
    auto const estimate = m_estimator.estimate(now_ms);
    bool const first = !m_estimate_valid;
    m_drift_rate = estimate.rate_ticks_per_ms;
    m_estimate_base_ms = now_ms;
    // The new value is unwrapped next to the offset in force, so it may lie outside [-2^30, 2^30),
    // and slew measures the short way round.
    m_estimate_value = m_offset + reduce_ticks(estimate.offset_ticks - m_offset);
    m_estimate_valid = true;

    if (CONNECTION_LOG.enabled(base::LogLevel::Debug)) {
        bool const precise = m_precise_mode && now_ms - m_last_precise_reply_ms <= PRECISE_HOLD_MS;
        CONNECTION_LOG.debug(
            "Clock sync precise={} offset_ms={:.3f} correction_ms={:.3f} rate_ppm={:.1f} uncertainty_ms={:.3f}",
            precise, base::ticks_to_ms(m_estimate_value),
            base::ticks_to_ms(reduce_ticks(m_estimate_value - offset_in_force())), m_drift_rate * 1e7,
            base::ticks_to_ms(estimate.uncertainty_ticks));
    }

    // The first estimate is put in force at once rather than slewed, and a fresh fast phase with a
    // 30 s cooldown follows.
    if (first) {
        set_offset(m_estimate_value);
        start_fast_phase(FAST_INTERVAL_MS, FAST_WINDOW_MS, FIRST_COOLDOWN_MS, now_ms);
        result.first_estimate = true;
    }

    auto const samples = m_estimator.recent_samples();
    int64_t round_trip_sum = 0;
    for (auto const& sample : samples)
        round_trip_sum += sample.round_trip_ms;
    auto const count = static_cast<int64_t>(samples.size());
    // Integer division, so a mean of 41.5 ms gives 41. It covers every held recent sample, not
    // only those the filter keeps.
    m_mean_round_trip_ms = count == 0 ? 0 : static_cast<int32_t>(round_trip_sum / count);
}

ClockSlew ClockSync::slew(double now_ms, double gap_ms, bool playing)
{
    // A gap longer than CLOCK_STALL_MS while an estimate exists drops every stamp and sample. The
    // estimate itself stays valid and is slewed again from the next call.
    if (gap_ms > CLOCK_STALL_MS && m_estimate_valid) {
        // After a stall the samples no longer describe the path to the zone: learn it again, quickly.
        m_legacy_stamps.clear();
        m_precise_stamps.clear();
        m_estimator = ClockEstimator {};
        m_saved_estimator.reset();
        m_precise_mode = false;
        m_drift_rate = 0.0;
        start_fast_phase(FAST_INTERVAL_MS, FAST_WINDOW_MS, FIRST_COOLDOWN_MS, now_ms);
        // Backdating the last send makes initial_sync_due true at once, since the estimator is now
        // empty.
        m_last_sync_sent_ms = now_ms - INITIAL_SYNC_INTERVAL_MS;
        return ClockSlew::Restarted;
    }
    if (!m_estimate_valid)
        return ClockSlew::NoEstimate;

    double const target
        = m_estimate_value + m_drift_rate * std::min(now_ms - m_estimate_base_ms, MAX_DRIFT_EXTRAPOLATION_MS);
    double const current = offset_in_force();
    // Both lie on the 31-bit tick circle: the way from one to the other is the short one.
    double const difference = reduce_ticks(target - current);
    // Outside play the offset jumps straight to the target.
    if (!playing) {
        set_offset(target);
        return ClockSlew::Slewed;
    }
    if (std::fabs(difference) > MAX_SLEW_TICKS) {
        CONNECTION_LOG.warn("Clock stepped {:.0f} ms: the estimate moved further than slewing can follow",
            base::ticks_to_ms(difference));
        set_offset(target);
        return ClockSlew::Stepped;
    }
    // Each call moves the offset by at most gap_ms / 1000 ticks, capped at 1 tick. At 16 ms
    // frames, a difference of 0.5 ticks closes in 32 calls.
    double const step = std::clamp(gap_ms, 0.0, 1000.0) / 1000.0;
    set_offset(std::fabs(difference) <= step ? target : current + std::copysign(step, difference));
    return ClockSlew::Slewed;
}

void ClockSync::set_offset(double ticks)
{
    // Negative offsets floor downwards: -3.25 gives a whole part of -4 and a fraction of 0.75.
    double const whole = std::floor(ticks);
    // reduce_ticks keeps the whole part within int32 range.
    m_offset = static_cast<int32_t>(reduce_ticks(whole));
    // The float of a fraction just below 1 may round up to 1; keep it a fraction.
    m_offset_fraction = std::min(static_cast<float>(ticks - whole), std::nextafter(1.0f, 0.0f));
}

std::vector<int32_t> ClockSync::recent_round_trips() const
{
    std::vector<int32_t> round_trips;
    // Returns every held sample, oldest first, without filtering.
    for (auto const& sample : m_estimator.recent_samples())
        round_trips.push_back(sample.round_trip_ms);
    return round_trips;
}

}
