// The HTTP/3 side of a WebTransport session's connection as the session thread reads it: the zone's control
// stream and its settings, its QPACK streams, its answer to the session request (a QPACK field section), the
// session's capsules and the session's datagrams; and the session request itself, whose QPACK encoder shares the
// zone's decoder stream. Plain code over nghttp3's QPACK, without QUIC or a network, so that any bytes can be
// tried on it.
//
// Everything read here is the zone's doing. Bounds: a frame or capsule declaring more than
// http3::MAX_FRAME_PAYLOAD is refused before anything is buffered for it, so a stream holds at most one
// incomplete frame between reads; the stream table holds at most the streams it is made with; QPACK runs without
// a dynamic table either way, so the zone's table instructions buffer nothing; a datagram longer than a zone
// packet is not taken.
//
// Ownership: one per session, used only by the session's thread.
#pragma once

#include "base/result.h"
#include "net/webtransport.h"
#include "webtransport/http3_frames.h"
#include "webtransport/webtransport_streams.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct nghttp3_qpack_encoder;
struct nghttp3_qpack_decoder;
struct nghttp3_qpack_stream_context;

namespace quellix::net {

/// Why the zone's bytes end the session: the error the transport reports, and the detail for the log.
struct Http3Failure {
    WebTransportErrc error { WebTransportErrc::ProtocolViolation };
    std::string detail;
};

/// What one read of the zone's bytes changed.
struct Http3ReadOutcome {
    /// The zone accepted the session request with this read: the session's own stream may be opened.
    bool accepted { false };
    /// The zone ended the session cleanly with this read; why, for the log.
    std::optional<std::string> ended;
};

/// The session request as it goes out: the HEADERS frame for the request's stream, and what the client's QPACK
/// encoder stream carries with it.
struct Http3Request {
    std::vector<uint8_t> headers_frame;
    std::vector<uint8_t> encoder_instructions;
};

class WebTransportHttp3 {
public:
    /// A reader whose stream table holds at most `max_streams` open streams (the request's among them); the text of
    /// the failure when QPACK's coders cannot be made.
    static Result<std::unique_ptr<WebTransportHttp3>, std::string> create(std::size_t max_streams);
    ~WebTransportHttp3();
    WebTransportHttp3(WebTransportHttp3 const&) = delete;
    WebTransportHttp3& operator=(WebTransportHttp3 const&) = delete;

    /// Encodes the extended CONNECT for a WebTransport session at `authority` and `path` on the client's stream
    /// `request_id`, whose answer and capsules are read from then on.
    Result<Http3Request, std::string> request_session(
        int64_t request_id, std::string_view authority, std::string_view path);

    /// Bytes the zone sent on stream `id` (any stream but the session's own), `fin` when the stream ended with
    /// them. After a failure or a clean end the session is over and nothing more is to be read.
    Result<Http3ReadOutcome, Http3Failure> read(int64_t id, std::span<uint8_t const> data, bool fin);

    /// The zone reset stream `id`: the failure when the stream was one the session cannot go on without.
    std::optional<Http3Failure> reset(int64_t id);
    /// Stream `id` closed: forgotten, unless it is the request's, whose end ends the session.
    void closed(int64_t id);

    /// The payload of a datagram that belongs to the accepted session and can be a zone packet; none otherwise.
    std::optional<std::span<uint8_t const>> session_datagram(std::span<uint8_t const> datagram) const;

    /// The zone's settings have arrived.
    bool settings_seen() const { return m_settings_seen; }
    /// What the zone's settings offer (all false before they arrive).
    http3::WebTransportSupport const& support() const { return m_support; }
    /// The zone accepted the session request.
    bool accepted() const { return m_accepted; }

    /// What reading gave for the client's QPACK decoder stream, handed over once.
    std::vector<uint8_t> take_decoder_instructions() { return std::exchange(m_decoder_instructions, {}); }

    /// Open streams of the zone held, the request's among them.
    std::size_t streams_held() const { return m_streams.size(); }
    /// Bytes the streams hold that are not yet whole frames, capsules or types.
    std::size_t buffered_bytes() const { return m_streams.buffered_bytes() + m_capsules.buffered(); }

private:
    explicit WebTransportHttp3(std::size_t max_streams)
        : m_streams(max_streams)
    {
    }

    Result<void, Http3Failure> control_frames(ZoneStream& stream);
    Result<void, Http3Failure> request_frames(ZoneStream& stream, Http3ReadOutcome& outcome);
    Result<void, Http3Failure> response_headers(std::span<uint8_t const> block, Http3ReadOutcome& outcome);

    nghttp3_qpack_encoder* m_encoder { nullptr };
    nghttp3_qpack_decoder* m_decoder { nullptr };
    nghttp3_qpack_stream_context* m_response_context { nullptr };
    ZoneStreams m_streams;
    http3::CapsuleReader m_capsules;
    int64_t m_request_id { -1 };
    bool m_settings_seen { false };
    http3::WebTransportSupport m_support;
    bool m_accepted { false };
    std::vector<uint8_t> m_decoder_instructions;
};

}
