// The streams a zone has open on a WebTransport session's connection, as the session's thread reads them: what
// each one is once its type has arrived, and the frames not yet read off it.
//
// Everything here is the zone's doing: which streams it opens, in which order, and when it closes them. The
// table holds only streams that are open (a closed one is forgotten, whatever it was), refuses a second stream of
// a kind a connection has one of, and holds at most the number of streams it is built with.
#pragma once

#include "base/result.h"
#include "webtransport/http3_frames.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace quellix::net {

/// What a stream the zone opened (or the session request's stream) carries.
enum class ZoneStreamKind : uint8_t {
    /// A unidirectional stream whose type has not arrived yet.
    Untyped,
    Control,
    QpackEncoder,
    QpackDecoder,
    /// The session request's stream (ours, bidirectional): the zone's answer and the session's capsules.
    Request,
    /// A stream that carries nothing for the session.
    Ignored,
};

struct ZoneStream {
    ZoneStreamKind kind { ZoneStreamKind::Untyped };
    /// The start of a type still arriving: at most 8 bytes (the first byte of a type tells its length).
    std::vector<uint8_t> type_bytes;
    http3::FrameReader frames;
};

class ZoneStreams {
public:
    /// A table of at most `max_streams` open streams, the request's among them.
    explicit ZoneStreams(std::size_t max_streams)
        : m_max_streams(max_streams)
    {
    }

    /// Keeps the session request's stream.
    void add_request(int64_t id);

    /// The stream `id`, taken on when it is new: a unidirectional stream of the zone as untyped, any other as
    /// ignored. The failure's text when the table already holds as many streams as it may.
    Result<ZoneStream*, std::string> stream(int64_t id);

    /// Reads an untyped stream's type from the start of `data` (a type may arrive in pieces) and gives what
    /// follows it; the stream stays untyped, and nothing follows, until the whole type is there. The failure's
    /// text for a second control, QPACK encoder or QPACK decoder stream, also when the first one has closed.
    Result<std::vector<uint8_t>, std::string> read_type(ZoneStream& stream, std::span<uint8_t const> data);

    /// The open stream `id`; nullptr when the table does not hold it.
    ZoneStream* find(int64_t id);

    /// Forgets a stream that has closed, so that opening and closing streams cannot grow the table.
    void closed(int64_t id);

    /// Open streams held.
    std::size_t size() const { return m_streams.size(); }
    /// Bytes the open streams hold that are not yet whole types or frames.
    std::size_t buffered_bytes() const;

private:
    std::size_t m_max_streams;
    std::map<int64_t, ZoneStream> m_streams;
    bool m_control_seen { false };
    bool m_encoder_seen { false };
    bool m_decoder_seen { false };
};

}
