// The file stream's frames: building requests, and cutting the zone's data frames into stream chunks.
#include "net/stream_frames.h"

#include "net/packet/core_packet.h"
#include "net/packet/net_log_targets.h"

#include <algorithm>

namespace quellix::net {

namespace {

// The chunk header is the 0x00 byte, the StreamChunk kind byte and the frame's total length as
// u32: 1 + 1 + 4 bytes.
constexpr std::size_t CHUNK_HEADER_BYTES = 6;

void append_u32(std::vector<uint8_t>& bytes, uint32_t value)
{
    // Low byte first: 0x01020304 appends 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t read_u32(std::span<uint8_t const> bytes)
{
    // At least 4 bytes are needed; every caller first checks that a 5-byte header is buffered.
    return uint32_t { bytes[0] } | (uint32_t { bytes[1] } << 8) | (uint32_t { bytes[2] } << 16)
        | (uint32_t { bytes[3] } << 24);
}

}

void StreamFrameBuffer::consume_front(std::size_t count)
{
    m_start += count;
    // The next frame at the front has had none of its payload emitted yet.
    m_emitted = 0;
    compact();
}

void StreamFrameBuffer::compact()
{
    if (m_start == m_bytes.size()) {
        m_bytes.clear();
        m_start = 0;
    } else if (m_start >= m_bytes.size() / 2) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
}

std::vector<uint8_t> build_control_frame(
    std::string_view name, uint32_t checksum, uint16_t index, std::span<uint8_t const> request)
{
    std::vector<uint8_t> frame;
    frame.reserve(FILE_REQUEST_FRAME_HEADER_BYTES + request.size());
    append_u32(
        frame, static_cast<uint32_t>(FILE_REQUEST_FRAME_HEADER_BYTES + request.size() - STREAM_FRAME_HEADER_BYTES));
    frame.push_back(static_cast<uint8_t>(StreamControl::FileRequest));
    for (std::size_t i = 0; i < FILE_REQUEST_NAME_BYTES; ++i)
        frame.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : uint8_t { 0 });
    append_u32(frame, checksum);
    frame.push_back(static_cast<uint8_t>(index));
    frame.push_back(static_cast<uint8_t>(index >> 8));
    frame.insert(frame.end(), request.begin(), request.end());
    return frame;
}

void append_stream_bytes(StreamFrameBuffer& buffer, std::span<uint8_t const> chunk)
{
    if (buffer.m_start != 0 && buffer.m_start == buffer.m_bytes.size()) {
        buffer.m_bytes.clear();
        buffer.m_start = 0;
    }
    buffer.m_bytes.insert(buffer.m_bytes.end(), chunk.begin(), chunk.end());
    // The zone's length field: the reservation is made only under the cap, so it holds at most 64 MiB and 5.
    if (buffer.buffered() >= STREAM_FRAME_HEADER_BYTES) {
        uint32_t const declared = read_u32(std::span(buffer.m_bytes).subspan(buffer.m_start));
        if (declared <= MAX_STREAM_FRAME_PAYLOAD)
            buffer.m_bytes.reserve(buffer.m_start + STREAM_FRAME_HEADER_BYTES + declared);
    }
}

bool holds_whole_frame(StreamFrameBuffer const& buffer)
{
    if (buffer.buffered() < STREAM_FRAME_HEADER_BYTES)
        return false;
    uint32_t const declared = read_u32(std::span<uint8_t const>(buffer.m_bytes).subspan(buffer.m_start));
    // An over-cap header also answers true, so the caller goes on to read_stream_frames, which
    // empties the buffer.
    return declared > MAX_STREAM_FRAME_PAYLOAD || buffer.buffered() >= STREAM_FRAME_HEADER_BYTES + declared;
}

std::optional<packet::PacketBuffer> read_stream_frames(StreamFrameBuffer& buffer)
{
    if (buffer.buffered() < STREAM_FRAME_HEADER_BYTES)
        return std::nullopt;
    // Everything here is the zone's: the declared length is checked against the cap before it sizes anything,
    // and a frame is read only once all of it is buffered.
    auto const front = std::span<uint8_t const>(buffer.m_bytes).subspan(buffer.m_start);
    uint32_t const declared = read_u32(front);
    if (declared > MAX_STREAM_FRAME_PAYLOAD) {
        STREAM_FRAMES_LOG.error(
            "WebTransport: stream frame declares a {} byte payload; dropping stream buffer", declared);
        buffer.m_bytes.clear();
        // Releasing the capacity also drops any room reserved for earlier frames.
        buffer.m_bytes.shrink_to_fit();
        buffer.m_start = 0;
        buffer.m_emitted = 0;
        return std::nullopt;
    }
    std::size_t const frame_bytes = STREAM_FRAME_HEADER_BYTES + declared;
    if (front.size() < frame_bytes)
        return std::nullopt;
    uint8_t const control = front[4];
    if (control != static_cast<uint8_t>(StreamControl::Data)) {
        STREAM_FRAMES_LOG.error("WebTransport: unknown control value {} in stream data.", control);
        // The whole frame, payload included, is skipped, so the next frame's header comes to the
        // front.
        buffer.consume_front(frame_bytes);
        return std::nullopt;
    }

    // Emitting resumes at m_emitted. A 1200-byte payload gives chunks of 514, 514 and 172; a
    // zero-length data frame gives one chunk with no payload and is consumed at once.
    std::size_t const take = std::min<std::size_t>(declared - buffer.m_emitted, STREAM_FRAME_CHUNK_BYTES);
    packet::PacketBuffer chunk;
    chunk.push_u8(0x00);
    chunk.push_u8(static_cast<uint8_t>(packet::CoreKind::StreamChunk));
    // Every chunk of a frame carries the whole payload length, so reassembly can size the file
    // from any of them.
    chunk.push_u32(declared);
    chunk.push_bytes(front.subspan(STREAM_FRAME_HEADER_BYTES + buffer.m_emitted, take));
    // 6 + 514 = 520, so one chunk fills exactly one packet.
    static_assert(CHUNK_HEADER_BYTES + STREAM_FRAME_CHUNK_BYTES == packet::MAX_PACKET_BYTES);
    buffer.m_emitted += static_cast<uint32_t>(take);
    // The frame stays buffered until its last chunk has been emitted, so later calls can read the
    // rest of its payload from the buffer.
    if (buffer.m_emitted == declared)
        buffer.consume_front(frame_bytes);
    return chunk;
}

}
