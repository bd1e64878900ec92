// The zone's HTTP/3 side of a WebTransport session as the session thread reads it: any bytes, in any pieces and
// order, on the zone's control stream (its settings and frames), its QPACK streams, the session request's stream
// (the answer's QPACK field section, then the session's capsules) and streams of no use to the session, with
// their ends, resets and closes, and the session's datagrams. The session is requested once the zone's settings
// offer it, as the client does, and nothing is read after the session is over. Nothing may crash; after every
// event the stream table and the buffered bytes stay within their bounds, and a datagram handed on belongs to the
// accepted session and fits a zone packet.
//
// Input: records of one byte (the event in its top three bits, the stream in the other five), then a piece of
// bytes with a 16-bit length.
#include "webtransport/webtransport_http3.h"
#include "net/packet/packet_buffer.h"
#include "support/fuzz_input.h"
#include "support/fuzz_target.h"

namespace quellix::fuzz {

namespace {

// As the client's session: the zone's eight unidirectional streams and the request, twice over.
constexpr std::size_t MAX_STREAMS = 18;
constexpr int64_t REQUEST = 0;
// What a QUIC stream's bytes and its frame reader may hold between reads: one incomplete frame with its header.
constexpr std::size_t MAX_HELD_PER_STREAM = net::http3::MAX_FRAME_PAYLOAD + 16;

/// Stream 0 is the request's, 1 to 24 the zone's unidirectional ones (ids 3, 7, ...), the rest its
/// bidirectional ones (ids 1, 5, ...), which carry nothing for the session.
int64_t stream_id(uint8_t index)
{
    if (index == 0)
        return REQUEST;
    if (index <= 24)
        return 4 * int64_t { index - 1 } + 3;
    return 4 * int64_t { index - 25 } + 1;
}

enum class Event : uint8_t {
    Data = 0,
    DataEnd = 3,
    Reset = 4,
    Close = 5,
    Datagram = 6,
};

}

QUELLIX_FUZZ_TARGET(webtransport_http3)
{
    auto created = net::WebTransportHttp3::create(MAX_STREAMS);
    FUZZ_CHECK(created.has_value());
    auto& http3 = **created;
    bool requested = false;
    std::size_t bytes_read = 0;
    std::size_t instructions = 0;

    FuzzInput fuzz(input);
    while (!fuzz.empty()) {
        uint8_t const choice = fuzz.u8();
        auto const event = static_cast<Event>(choice >> 5);
        int64_t const id = stream_id(choice & 0x1F);
        auto const piece = fuzz.record(0xFFFF);
        bytes_read += piece.size();

        if (event == Event::Datagram) {
            if (auto const payload = http3.session_datagram(piece)) {
                FUZZ_CHECK(http3.accepted());
                FUZZ_CHECK(payload->size() <= net::packet::MAX_PACKET_BYTES);
                FUZZ_CHECK(payload->data() + payload->size() == piece.data() + piece.size());
            }
            continue;
        }
        // The zone cannot touch the request's stream before the client opens it.
        if (id == REQUEST && !requested)
            continue;
        if (event == Event::Reset) {
            if (http3.reset(id))
                return;
            continue;
        }
        if (event == Event::Close) {
            http3.closed(id);
            continue;
        }

        auto const read = http3.read(id, piece, event == Event::DataEnd);
        instructions += http3.take_decoder_instructions().size();
        if (!read) {
            FUZZ_CHECK(!read.error().detail.empty());
            return;
        }
        // The request's stream is kept beside what the zone holds.
        FUZZ_CHECK(http3.streams_held() <= MAX_STREAMS + 1);
        FUZZ_CHECK(http3.buffered_bytes() <= (http3.streams_held() + 1) * MAX_HELD_PER_STREAM);
        FUZZ_CHECK(instructions <= bytes_read);
        FUZZ_CHECK(!read->accepted || (requested && http3.accepted()));
        if (read->ended)
            return;
        if (http3.settings_seen() && !requested) {
            // The client asks for the session only when the zone's settings offer it.
            if (!http3.support().complete())
                return;
            auto const request = http3.request_session(REQUEST, "127.0.0.1:4433", "/zone");
            FUZZ_CHECK(request.has_value() && !request->headers_frame.empty());
            requested = true;
        }
    }
}

}
