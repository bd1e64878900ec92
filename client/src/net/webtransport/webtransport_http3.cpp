// The zone's HTTP/3 streams of a WebTransport session, its answer and capsules, with nghttp3's QPACK.
#include "webtransport/webtransport_http3.h"

#include "net/packet/packet_buffer.h"

#include <nghttp3/nghttp3.h>

#include <array>
#include <fmt/format.h>

namespace quellix::net {

namespace {

// Gives a view onto the bytes nghttp3 holds in a reference-counted buffer. The view is valid only
// while a reference is held, so `response_headers` reads the name and value before it releases
// them.
std::string_view buffer_text(nghttp3_rcbuf const* buffer)
{
    auto const vector = nghttp3_rcbuf_get_buf(buffer);
    return { reinterpret_cast<char const*>(vector.base), vector.len };
}

// Wraps a detail as a ProtocolViolation failure. Nearly every failure of the zone's bytes goes
// through here; a non-2xx answer instead gives SessionRefused.
Unexpected<Http3Failure> violation(std::string detail)
{
    return Unexpected(Http3Failure { WebTransportErrc::ProtocolViolation, std::move(detail) });
}

}

// The constructor is private, so every reader comes from here. If either coder cannot be made, the
// returned pointer's destruction frees whichever one was made, because the destructor checks each
// pointer for null.
Result<std::unique_ptr<WebTransportHttp3>, std::string> WebTransportHttp3::create(std::size_t max_streams)
{
    std::unique_ptr<WebTransportHttp3> http3(new WebTransportHttp3(max_streams));
    // QPACK without a dynamic table either way: the request and the answer are a handful of fields.
    if (nghttp3_qpack_encoder_new(&http3->m_encoder, 0, nghttp3_mem_default()) != 0
        || nghttp3_qpack_decoder_new(&http3->m_decoder, 0, 0, nghttp3_mem_default()) != 0)
        return Unexpected(std::string("no QPACK coder"));
    return http3;
}

// Each QPACK object is freed only if it was made. This also covers a reader that `create`
// abandoned half built, and a response context that was never needed.
WebTransportHttp3::~WebTransportHttp3()
{
    if (m_response_context != nullptr)
        nghttp3_qpack_stream_context_del(m_response_context);
    if (m_encoder != nullptr)
        nghttp3_qpack_encoder_del(m_encoder);
    if (m_decoder != nullptr)
        nghttp3_qpack_decoder_del(m_decoder);
}

// The request id is recorded first. `response_headers`, `reset`, `closed` and `session_datagram`
// all key on it, and the table marks that stream as Request so reads on it go to `request_frames`.
Result<Http3Request, std::string> WebTransportHttp3::request_session(
    int64_t request_id, std::string_view authority, std::string_view path)
{
    m_request_id = request_id;
    m_streams.add_request(request_id);

    // nghttp3_nv takes non-const pointers, so const is cast away. The encoder only reads the
    // fields during the call below, and the literals and the caller's views outlive that call.
    auto const field = [](std::string_view name, std::string_view value) {
        return nghttp3_nv { reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
            reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
            NGHTTP3_NV_FLAG_NONE };
    };
    // An extended CONNECT: `:protocol` names webtransport, and the draft header asks for the
    // draft-02 form of the session.
    std::array const fields {
        field(":method", "CONNECT"),
        field(":protocol", "webtransport"),
        field(":scheme", "https"),
        field(":authority", authority),
        field(":path", path),
        field("sec-webtransport-http3-draft02", "1"),
    };
    nghttp3_buf prefix;
    nghttp3_buf block;
    nghttp3_buf encoder_stream;
    nghttp3_buf_init(&prefix);
    nghttp3_buf_init(&block);
    nghttp3_buf_init(&encoder_stream);
    // The prefix and the block together form the field section carried by HEADERS. The
    // encoder-stream bytes go back separately for the client's encoder stream; with no table they
    // should carry nothing.
    int const encoded = nghttp3_qpack_encoder_encode(
        m_encoder, &prefix, &block, &encoder_stream, request_id, fields.data(), fields.size());
    std::vector<uint8_t> headers;
    headers.insert(headers.end(), prefix.pos, prefix.last);
    headers.insert(headers.end(), block.pos, block.last);
    Http3Request request;
    request.encoder_instructions.assign(encoder_stream.pos, encoder_stream.last);
    nghttp3_buf_free(&prefix, nghttp3_mem_default());
    nghttp3_buf_free(&block, nghttp3_mem_default());
    nghttp3_buf_free(&encoder_stream, nghttp3_mem_default());
    // The result is checked only after the three buffers are freed, so a failed encode does not
    // leak them.
    if (encoded != 0)
        return Unexpected(std::string("the session request could not be encoded"));
    request.headers_frame = http3::build_frame(http3::FRAME_HEADERS, headers);
    return request;
}

// Reads the zone's bytes on one stream and routes them by stream kind. A stream seen for the first
// time is added to the table, and that fails when the table is full.
Result<Http3ReadOutcome, Http3Failure> WebTransportHttp3::read(int64_t id, std::span<uint8_t const> data, bool fin)
{
    // A stream the zone opened: a unidirectional one is read for its type (QUIC keeps how many the zone may open
    // at a time); anything else carries nothing for this client.
    auto found = m_streams.stream(id);
    if (!found)
        return violation(found.error());
    ZoneStream& stream = **found;
    std::vector<uint8_t> after_type;
    // Until its type varint is whole, `read_type` returns no bytes and the stream stays Untyped,
    // which the switch below skips. Once the type is known, `data` is rebound to the bytes after
    // it. `after_type` keeps those bytes alive for the rest of the call.
    if (stream.kind == ZoneStreamKind::Untyped) {
        auto rest = m_streams.read_type(stream, data);
        if (!rest)
            return violation(rest.error());
        after_type = std::move(*rest);
        data = after_type;
    }

    Http3ReadOutcome outcome;
    switch (stream.kind) {
    // Frames may span reads: the reader buffers partial frames, and `control_frames` drains every
    // whole frame now present.
    case ZoneStreamKind::Control:
        stream.frames.feed(data);
        TRY(control_frames(stream));
        if (fin)
            return violation("the zone closed its control stream");
        break;
    case ZoneStreamKind::QpackEncoder:
        // The zone's table instructions: with no table allowed, any insert is an error the decoder reports.
        if (!data.empty() && nghttp3_qpack_decoder_read_encoder(m_decoder, data.data(), data.size()) < 0)
            return violation("the zone's QPACK encoder stream is invalid");
        break;
    case ZoneStreamKind::QpackDecoder:
        if (!data.empty() && nghttp3_qpack_encoder_read_decoder(m_encoder, data.data(), data.size()) < 0)
            return violation("the zone's QPACK decoder stream is invalid");
        break;
    // If the zone ends the request stream without sending a close capsule, that end still ends the
    // session cleanly. A reason already set by a capsule is kept.
    case ZoneStreamKind::Request:
        stream.frames.feed(data);
        TRY(request_frames(stream, outcome));
        if (fin && !outcome.ended)
            outcome.ended = "the zone ended the session request";
        break;
    case ZoneStreamKind::Ignored:
    case ZoneStreamKind::Untyped:
        break;
    }
    // A zone's stream that has ended has nothing more to read: it is forgotten now, without waiting for the
    // connection's close, which a stream the zone only ended may never get.
    if (fin && stream.kind != ZoneStreamKind::Request)
        m_streams.closed(id);
    return outcome;
}

// Drains whole control frames. `next()` fails on a malformed or oversized frame and gives an empty
// optional when the next frame is incomplete, which means wait for more bytes. The first frame
// must be SETTINGS; after that, another SETTINGS, DATA or HEADERS is a violation.
Result<void, Http3Failure> WebTransportHttp3::control_frames(ZoneStream& stream)
{
    for (;;) {
        auto frame = stream.frames.next();
        if (!frame)
            return violation("the zone's control stream: " + frame.error());
        if (!*frame)
            return {};
        if (!m_settings_seen) {
            if ((*frame)->type != http3::FRAME_SETTINGS)
                return violation("the zone's control stream does not begin with its settings");
            auto settings = http3::parse_settings((*frame)->payload);
            if (!settings)
                return violation("the zone's settings: " + settings.error());
            m_support = http3::webtransport_support(*settings);
            m_settings_seen = true;
            continue;
        }
        uint64_t const type = (*frame)->type;
        if (type == http3::FRAME_SETTINGS || type == http3::FRAME_DATA || type == http3::FRAME_HEADERS)
            return violation(fmt::format("the zone sent a frame of type {} on its control stream", type));
        // Anything else (a GOAWAY among them) leaves the one session as it is.
    }
}

// Before acceptance only HEADERS frames count, such as a 1xx answer followed by the final one.
// DATA is a violation there, and other types are skipped. Once accepted, DATA payloads are capsule
// bytes that may span frames. Trailing HEADERS and other frames are skipped.
Result<void, Http3Failure> WebTransportHttp3::request_frames(ZoneStream& stream, Http3ReadOutcome& outcome)
{
    for (;;) {
        auto frame = stream.frames.next();
        if (!frame)
            return violation("the session request: " + frame.error());
        if (!*frame)
            return {};
        if (!m_accepted) {
            if ((*frame)->type == http3::FRAME_HEADERS)
                TRY(response_headers((*frame)->payload, outcome));
            else if ((*frame)->type == http3::FRAME_DATA)
                return violation("the zone sent data before answering the session request");
            continue;
        }
        if ((*frame)->type != http3::FRAME_DATA)
            continue;
        // The session's capsules: only its close matters to the client.
        m_capsules.feed((*frame)->payload);
        for (;;) {
            auto capsule = m_capsules.next();
            if (!capsule)
                return violation("the session's capsules: " + capsule.error());
            if (!*capsule)
                break;
            // The close capsule ends reading. Any frames still buffered after it are left unread,
            // since the session is over.
            if ((*capsule)->type == http3::CAPSULE_CLOSE_WEBTRANSPORT_SESSION) {
                outcome.ended = "the zone closed the session";
                return {};
            }
        }
    }
}

// The stream context is made once, for the request id, and is reset after each answer so that a
// final answer can follow a 1xx one. Each decoder call takes bytes from `rest` and emits at most
// one field; `rest` advances by what was read.
Result<void, Http3Failure> WebTransportHttp3::response_headers(
    std::span<uint8_t const> block, Http3ReadOutcome& outcome)
{
    if (m_response_context == nullptr
        && nghttp3_qpack_stream_context_new(&m_response_context, m_request_id, nghttp3_mem_default()) != 0)
        return violation("no QPACK context for the answer");
    // The field section is the zone's: nghttp3 reads it field by field within the frame's bytes.
    std::optional<int> status;
    std::span<uint8_t const> rest = block;
    bool complete = false;
    while (!complete) {
        nghttp3_qpack_nv field {};
        uint8_t flags = NGHTTP3_QPACK_DECODE_FLAG_NONE;
        nghttp3_ssize const read = nghttp3_qpack_decoder_read_request(
            m_decoder, m_response_context, &field, &flags, rest.data(), rest.size(), 1);
        if (read < 0)
            return violation(
                fmt::format("the zone's answer does not decode: {}", nghttp3_strerror(static_cast<int>(read))));
        rest = rest.subspan(static_cast<std::size_t>(read));
        // The references are released after the status is read. Fields other than `:status` are
        // read and dropped.
        if ((flags & NGHTTP3_QPACK_DECODE_FLAG_EMIT) != 0) {
            if (buffer_text(field.name) == ":status")
                status = http3::response_status(buffer_text(field.value));
            nghttp3_rcbuf_decref(field.name);
            nghttp3_rcbuf_decref(field.value);
        }
        complete = (flags & NGHTTP3_QPACK_DECODE_FLAG_FINAL) != 0;
        // A section that needs the dynamic table, or one whose bytes run out before the FINAL
        // flag, is incomplete. Without this check a truncated block would make no progress and
        // loop forever.
        if (!complete && ((flags & NGHTTP3_QPACK_DECODE_FLAG_BLOCKED) != 0 || (read == 0 && rest.empty())))
            return violation("the zone's answer is incomplete");
    }
    nghttp3_qpack_stream_context_reset(m_response_context);
    // The decoder's acknowledgments go to the client's decoder stream. The buffer is grown by the
    // length nghttp3 reports and wrapped as an empty nghttp3_buf. The write advances `last`, and
    // the vector is shrunk to the bytes actually written. They accumulate until
    // `take_decoder_instructions` takes them.
    if (std::size_t const length = nghttp3_qpack_decoder_get_decoder_streamlen(m_decoder); length > 0) {
        std::size_t const start = m_decoder_instructions.size();
        m_decoder_instructions.resize(start + length);
        nghttp3_buf buffer { m_decoder_instructions.data() + start, m_decoder_instructions.data() + start + length,
            m_decoder_instructions.data() + start, m_decoder_instructions.data() + start };
        nghttp3_qpack_decoder_write_decoder(m_decoder, &buffer);
        m_decoder_instructions.resize(start + static_cast<std::size_t>(buffer.last - buffer.pos));
    }
    // If `response_status` cannot read the value, no status is recorded and this check fails. A
    // 1xx answer is interim and changes nothing. A 2xx accepts the session. Anything else, such as
    // 404, refuses it with "status 404".
    if (!status)
        return violation("the zone's answer has no status");
    if (*status >= 100 && *status < 200)
        return {};
    if (*status >= 200 && *status < 300) {
        m_accepted = true;
        outcome.accepted = true;
        return {};
    }
    return Unexpected(Http3Failure { WebTransportErrc::SessionRefused,
        fmt::format("the zone answered the session request with status {}", *status) });
}

// A reset request stream ends the session as SessionClosed, and a reset control stream is a
// violation. A reset of any other stream, the QPACK ones included, is left to the caller and gives
// no failure.
std::optional<Http3Failure> WebTransportHttp3::reset(int64_t id)
{
    if (id == m_request_id)
        return Http3Failure { WebTransportErrc::SessionClosed, "the zone reset the session request" };
    if (auto const* found = m_streams.find(id); found != nullptr && found->kind == ZoneStreamKind::Control)
        return Http3Failure { WebTransportErrc::ProtocolViolation, "the zone reset its control stream" };
    return std::nullopt;
}

void WebTransportHttp3::closed(int64_t id)
{
    // Every closed stream is forgotten, typed or not, so that opening and closing streams cannot grow the table.
    // The request's stream stays: its end ends the session, and nothing more is read from it.
    if (id != m_request_id)
        m_streams.closed(id);
}

// Nothing is delivered before acceptance. A datagram that `session_datagram_payload` rejects for
// this request id, or whose payload is longer than MAX_PACKET_BYTES, gives none. The span returned
// views the caller's datagram, so it is valid only as long as those bytes are.
std::optional<std::span<uint8_t const>> WebTransportHttp3::session_datagram(std::span<uint8_t const> datagram) const
{
    if (!m_accepted)
        return std::nullopt;
    auto const payload = http3::session_datagram_payload(datagram, static_cast<uint64_t>(m_request_id));
    if (!payload || payload->size() > packet::MAX_PACKET_BYTES)
        return std::nullopt;
    return payload;
}

}
