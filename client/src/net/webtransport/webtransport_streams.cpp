// The table of the zone's open streams on a WebTransport session's connection.
#include "webtransport/webtransport_streams.h"

#include <fmt/format.h>
#include <utility>

namespace quellix::net {

namespace {

/// The two low bits of a QUIC stream id: 0x3 is a stream the server opened for one direction.
constexpr int64_t SERVER_UNIDIRECTIONAL = 0x3;

}

void ZoneStreams::add_request(int64_t id) { m_streams[id].kind = ZoneStreamKind::Request; }

Result<ZoneStream*, std::string> ZoneStreams::stream(int64_t id)
{
    if (auto found = m_streams.find(id); found != m_streams.end())
        return &found->second;
    // QUIC keeps the zone's open streams to what the connection allows, and closed ones leave the table: a full
    // table is a zone that broke those rules.
    if (m_streams.size() >= m_max_streams)
        return Unexpected(fmt::format("the zone keeps more than {} streams open", m_max_streams));
    ZoneStream& stream = m_streams[id];
    if ((id & 0x3) != SERVER_UNIDIRECTIONAL)
        stream.kind = ZoneStreamKind::Ignored;
    return &stream;
}

Result<std::vector<uint8_t>, std::string> ZoneStreams::read_type(ZoneStream& stream, std::span<uint8_t const> data)
{
    if (stream.kind != ZoneStreamKind::Untyped)
        return std::vector<uint8_t>(data.begin(), data.end());
    // Fewer than 8 bytes wait here between reads: the first byte of a type tells its length.
    stream.type_bytes.insert(stream.type_bytes.end(), data.begin(), data.end());
    auto const type = http3::read_varint(stream.type_bytes);
    if (!type)
        return std::vector<uint8_t> {};
    // The connection has one control stream and one stream of each QPACK direction, for its whole life.
    bool* seen = nullptr;
    char const* what = "";
    if (type->value == http3::STREAM_CONTROL) {
        stream.kind = ZoneStreamKind::Control;
        seen = &m_control_seen;
        what = "control";
    } else if (type->value == http3::STREAM_QPACK_ENCODER) {
        stream.kind = ZoneStreamKind::QpackEncoder;
        seen = &m_encoder_seen;
        what = "QPACK encoder";
    } else if (type->value == http3::STREAM_QPACK_DECODER) {
        stream.kind = ZoneStreamKind::QpackDecoder;
        seen = &m_decoder_seen;
        what = "QPACK decoder";
    } else {
        stream.kind = ZoneStreamKind::Ignored;
    }
    if (seen != nullptr && std::exchange(*seen, true))
        return Unexpected(fmt::format("the zone opened a second {} stream", what));
    std::vector<uint8_t> after_type(
        stream.type_bytes.begin() + static_cast<std::ptrdiff_t>(type->length), stream.type_bytes.end());
    stream.type_bytes = {};
    return after_type;
}

ZoneStream* ZoneStreams::find(int64_t id)
{
    auto found = m_streams.find(id);
    return found == m_streams.end() ? nullptr : &found->second;
}

void ZoneStreams::closed(int64_t id) { m_streams.erase(id); }

std::size_t ZoneStreams::buffered_bytes() const
{
    std::size_t bytes = 0;
    for (auto const& [id, stream] : m_streams)
        bytes += stream.type_bytes.size() + stream.frames.buffered();
    return bytes;
}

}
