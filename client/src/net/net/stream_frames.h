// The frames of the zone's file stream over WebTransport: the client's file requests, and the zone's file data
// re-emitted as ordinary stream chunks (00 0A) so that reassembly works as it does for UDP streams.
//
// Stream frame, both directions, little-endian: the payload length L (u32), a control value (u8: 0 data from
// the zone, 1 file request from the client), then L payload bytes.
//
// Ownership: a StreamFrameBuffer belongs to the connection's transport and is used only by the thread that runs
// the connection.
#pragma once

#include "net/packet/packet_buffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quellix::net {

/// The length and control value in front of every frame.
inline constexpr std::size_t STREAM_FRAME_HEADER_BYTES = 5;
/// The largest payload a zone may declare (64 MiB): a larger declaration empties the buffer, so a zone cannot
/// make the client reserve or hold more for one frame.
inline constexpr uint32_t MAX_STREAM_FRAME_PAYLOAD = 64u * 1024u * 1024u;
/// Payload bytes per re-emitted stream chunk: with the 6-byte chunk header it fills one 520-byte packet.
inline constexpr std::size_t STREAM_FRAME_CHUNK_BYTES = 514;
/// A file request frame's fixed part: the frame header, the name (16), the checksum (4) and the index (2).
inline constexpr std::size_t FILE_REQUEST_FRAME_HEADER_BYTES = 27;
/// Bytes of the file name a request carries, zero-padded.
inline constexpr std::size_t FILE_REQUEST_NAME_BYTES = 16;

enum class StreamControl : uint8_t {
    /// File data from the zone.
    Data = 0,
    /// A file request from the client.
    FileRequest = 1,
};

/// Stream bytes not yet consumed, and how much of the current frame's payload was already re-emitted.
class StreamFrameBuffer {
public:
    /// Bytes buffered and not yet consumed.
    std::size_t buffered() const { return m_bytes.size() - m_start; }

private:
    friend void append_stream_bytes(StreamFrameBuffer&, std::span<uint8_t const>);
    friend std::optional<packet::PacketBuffer> read_stream_frames(StreamFrameBuffer&);
    friend bool holds_whole_frame(StreamFrameBuffer const&);

    void consume_front(std::size_t count);
    void compact();

    // Consumed bytes stay in front of m_start until a compaction moves the rest to the front, so that taking
    // many small frames out of one read costs no more than the read.
    std::vector<uint8_t> m_bytes;
    std::size_t m_start { 0 };
    // Payload bytes of the frame at the front already re-emitted.
    uint32_t m_emitted { 0 };
};

/// The file request frame: the 27-byte header (length, control 1, the first 16 bytes of `name` zero-padded,
/// `checksum`, `index`) followed by `request`, the file request packet already encrypted.
std::vector<uint8_t> build_control_frame(
    std::string_view name, uint32_t checksum, uint16_t index, std::span<uint8_t const> request);

/// Appends bytes read from the stream. Once a frame header is buffered and declares at most
/// MAX_STREAM_FRAME_PAYLOAD bytes, room for the rest of that frame is reserved.
void append_stream_bytes(StreamFrameBuffer& buffer, std::span<uint8_t const> chunk);

/// The next stream chunk (00 0A, the frame's total length as u32, at most 514 payload bytes) of the data frame
/// at the front, once that frame is wholly buffered; nothing while it is incomplete. A frame declaring more
/// than MAX_STREAM_FRAME_PAYLOAD empties the buffer and a frame with an unknown control value is dropped, each
/// with an error logged and nothing returned.
std::optional<packet::PacketBuffer> read_stream_frames(StreamFrameBuffer& buffer);

/// Whether read_stream_frames has something to do without more bytes: a whole frame, or a header declaring more than
/// MAX_STREAM_FRAME_PAYLOAD, is at the front.
bool holds_whole_frame(StreamFrameBuffer const& buffer);

}
