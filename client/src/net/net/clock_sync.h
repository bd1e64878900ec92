// Clock synchronisation with the zone: the sync requests (legacy and precise), the matching of their replies,
// the samples they give to the estimator, the estimate, the request schedule, and the slewing of the offset in
// force toward the estimate. The connection owns one ClockSync and calls it from its poll and its tick; time is
// always a parameter.
//
// Ownership: single-threaded, like the connection that owns it.
#pragma once

#include "base/result.h"
#include "net/clock_estimator.h"
#include "net/link.h"
#include "net/packet/core_packet.h"
#include "net/packet/errors.h"
#include "net/packet/packet_buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace quellix::net {

/// Requests awaiting their replies, per ring.
inline constexpr std::size_t CLOCK_STAMP_RING_ENTRIES = 16;
/// A reply later than this after its request is rejected (and its request forgotten).
inline constexpr double CLOCK_REPLY_TIMEOUT_MS = 2000.0;
/// Before the first sample, requests go out this often.
inline constexpr double INITIAL_SYNC_INTERVAL_MS = 250.0;
/// Outside a fast phase, requests go out this often.
inline constexpr double SLOW_SYNC_INTERVAL_MS = 5000.0;
/// A legacy reply this soon after a precise one is ignored; a later one ends precise mode.
inline constexpr double PRECISE_HOLD_MS = 15000.0;
/// A saved estimator whose newest sample is younger than this is resumed.
inline constexpr double SAVED_ESTIMATOR_MAX_AGE_MS = 120000.0;
/// A gap between two polls longer than this restarts clock synchronisation.
inline constexpr double CLOCK_STALL_MS = 5000.0;
/// The rate is applied for at most this long after the estimate was made.
inline constexpr double MAX_DRIFT_EXTRAPOLATION_MS = 15000.0;
/// In play, an estimate further than this from the offset in force is stepped to at once.
inline constexpr double MAX_SLEW_TICKS = 15.0;
/// The default share of a round trip counted as the client-to-zone delay, per mille.
inline constexpr int32_t DEFAULT_DELAY_SHARE = 500;

/// 00 05, the local tick, the packets sent and received: the legacy sync request (14 bytes).
packet::OutgoingPacket build_sync_request(uint32_t stamp, uint32_t packets_sent, uint32_t packets_received);
/// The legacy request followed by "TMS1" and the sequence number: the precise sync request (22 bytes).
packet::OutgoingPacket build_precise_sync_request(
    uint32_t stamp, uint32_t packets_sent, uint32_t packets_received, uint32_t sequence);
/// 00 06, the zone's stamp and our tick: the answer to the zone's own sync request (10 bytes).
packet::OutgoingPacket build_sync_answer(uint32_t server_stamp, uint32_t local_tick);

/// The zone's receive and transmit times of a precise reply, microseconds on its clock.
struct PreciseTiming {
    uint64_t receive_us { 0 };
    uint64_t transmit_us { 0 };
};
PreciseTiming read_precise_timing(std::array<uint8_t, 16> const& timing);

/// A request awaiting its reply: its stamp (legacy) or sequence (precise), and when it was sent.
struct ClockStamp {
    uint32_t stamp { 0 };
    double sent_ms { 0.0 };
};

/// The requests awaiting replies, oldest first, at most CLOCK_STAMP_RING_ENTRIES.
using ClockStampRing = std::deque<ClockStamp>;

/// Finds the oldest request with `stamp` and removes it; its send time when the reply at `received_ms` came in
/// time (not before the request, at most CLOCK_REPLY_TIMEOUT_MS after it). A duplicate reply finds nothing; a
/// late one consumes its request and is rejected.
std::optional<double> match_clock_stamp(ClockStampRing& ring, uint32_t stamp, double received_ms);

/// The request schedule's fast phase.
struct FastSyncPhase {
    double interval_ms { 500.0 };
    uint8_t syncs_left { 16 };
    /// The fast phase ends here at the latest.
    double window_end_ms { 0.0 };
    /// An outlier restarts a fast phase only after this.
    double cooldown_end_ms { 0.0 };
};

/// What the connection knows that a legacy reply's handling depends on.
struct LegacyReplyContext {
    bool playing { false };
    /// A stream transfer is arriving: its queueing delays would spoil a sample.
    bool stream_arriving { false };
};

enum class ClockReplyOutcome : uint8_t {
    /// Unmatched, duplicate, late, or with impossible times.
    Rejected,
    /// A legacy reply while precise replies are in use.
    Ignored,
    Accepted,
};

struct ClockReplyResult {
    ClockReplyOutcome outcome { ClockReplyOutcome::Rejected };
    /// The sample was flagged as an outlier.
    bool outlier { false };
    /// The reply made the first estimate: the connection's tick counter now takes `server_tick`.
    bool first_estimate { false };
};

enum class ClockSlew : uint8_t {
    /// No estimate yet: the offset stays.
    NoEstimate,
    /// A stall: synchronisation starts again, and nothing moved.
    Restarted,
    /// The offset moved toward the estimate, or jumped to it outside play.
    Slewed,
    /// In play, the estimate was too far away to slew to: the offset jumped, with a warning.
    Stepped,
};

class ClockSync {
public:
    /// A connection's clock state, created at `created_ms`.
    explicit ClockSync(double created_ms);

    /// The zone's tick now by the offset in force, 31 bits.
    uint32_t server_tick(double now_ms) const;

    /// Sends the legacy request, and the precise one when the estimator holds samples, through `link`, and
    /// remembers them for their replies. A failed send is returned (the legacy one leaves nothing remembered).
    Result<void, packet::SendError> send_sync(Link& link, double now_ms);

    /// Before the first sample: a request is due 250 ms after the previous one.
    bool initial_sync_due(double now_ms) const;
    /// With samples: a request is due after the fast interval during a fast phase, else after 5 s.
    bool periodic_sync_due(double now_ms) const;

    /// A legacy reply that arrived at `received_ms` (the datagram's arrival, or now for a packet that was
    /// queued), handled at `now_ms`.
    ClockReplyResult on_sync_reply(
        packet::IncomingPacket::SyncReply const& reply, double received_ms, double now_ms, LegacyReplyContext context);
    /// A precise reply, likewise.
    ClockReplyResult on_precise_sync_reply(
        packet::IncomingPacket::PreciseSyncReply const& reply, double received_ms, double now_ms);

    /// At the start of every poll, with the gap since the previous one: restarts after a stall, else moves the
    /// offset in force toward the estimate (in play by at most gap / 1000 ticks; outside play at once).
    ClockSlew slew(double now_ms, double gap_ms, bool playing);

    /// The share of the round trip counted as client-to-zone delay, per mille (the client clamps the arena's
    /// value to 300..700).
    void set_delay_share(int32_t per_mille) { m_delay_share = per_mille; }

    // The state, for the connection and the diagnostics.

    ClockEstimator const& estimator() const { return m_estimator; }
    /// The offset in force: its whole ticks (reduced to the 31-bit circle) and the fraction in [0, 1).
    int32_t offset() const { return m_offset; }
    float offset_fraction() const { return m_offset_fraction; }
    /// The mean round trip over the recent samples, ms (0 without samples): the session's RTT.
    int32_t mean_round_trip_ms() const { return m_mean_round_trip_ms; }
    /// The round trips of the samples the recent ring holds (at most 16), oldest first.
    std::vector<int32_t> recent_round_trips() const;

private:
    void start_fast_phase(double interval_ms, double window_ms, double cooldown_ms, double now_ms);
    bool fast_phase_running(double now_ms) const;
    void record_sample(ClockSample const& sample, ClockReplyResult& result);
    void update_estimate(double now_ms, ClockReplyResult& result);
    void set_offset(double ticks);
    double offset_in_force() const { return m_offset + static_cast<double>(m_offset_fraction); }

    ClockEstimator m_estimator;
    // The precise estimator kept while legacy replies are in use.
    std::optional<ClockEstimator> m_saved_estimator;
    bool m_precise_mode { false };
    double m_last_precise_reply_ms { 0.0 };
    bool m_estimate_valid { false };
    double m_estimate_value { 0.0 };
    double m_estimate_base_ms { 0.0 };
    double m_drift_rate { 0.0 };
    int32_t m_offset { 0 };
    float m_offset_fraction { 0.0f };
    ClockStampRing m_legacy_stamps;
    ClockStampRing m_precise_stamps;
    uint32_t m_precise_sequence { 0 };
    double m_last_sync_sent_ms { -INITIAL_SYNC_INTERVAL_MS };
    FastSyncPhase m_fast;
    int32_t m_delay_share { DEFAULT_DELAY_SHARE };
    int32_t m_mean_round_trip_ms { 0 };
};

}
