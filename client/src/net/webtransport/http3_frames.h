// The thin HTTP/3 layer a WebTransport session needs beside the QUIC and QPACK libraries: variable-length
// integers, HTTP/3 frames on a stream, the settings, the capsules of the session's request stream, the
// quarter-stream-id prefix of the session's datagrams and the signal in front of its bidirectional stream.
// Plain code without a network; the peer's bytes are read with bounds on everything they declare.
#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quellix::net::http3 {

/// The largest value a variable-length integer holds (2^62 - 1).
inline constexpr uint64_t MAX_VARINT = (uint64_t { 1 } << 62) - 1;

struct Varint {
    uint64_t value { 0 };
    /// Bytes it took: 1, 2, 4 or 8.
    std::size_t length { 0 };
};

/// The integer at the front of `bytes`; none when `bytes` ends inside it.
std::optional<Varint> read_varint(std::span<uint8_t const> bytes);
/// Appends `value` (at most MAX_VARINT) in its shortest form.
void append_varint(std::vector<uint8_t>& bytes, uint64_t value);
/// Bytes the shortest form of `value` takes.
std::size_t varint_size(uint64_t value);

// Frame types.
inline constexpr uint64_t FRAME_DATA = 0x00;
inline constexpr uint64_t FRAME_HEADERS = 0x01;
inline constexpr uint64_t FRAME_SETTINGS = 0x04;

// Unidirectional stream types.
inline constexpr uint64_t STREAM_CONTROL = 0x00;
inline constexpr uint64_t STREAM_QPACK_ENCODER = 0x02;
inline constexpr uint64_t STREAM_QPACK_DECODER = 0x03;

// Settings.
inline constexpr uint64_t SETTING_QPACK_MAX_TABLE_CAPACITY = 0x01;
inline constexpr uint64_t SETTING_QPACK_BLOCKED_STREAMS = 0x07;
inline constexpr uint64_t SETTING_ENABLE_CONNECT_PROTOCOL = 0x08;
inline constexpr uint64_t SETTING_H3_DATAGRAM = 0x33;
/// WebTransport's setting in the drafts that enable it with a flag.
inline constexpr uint64_t SETTING_ENABLE_WEBTRANSPORT = 0x2b603742;
/// WebTransport's setting in the drafts that announce how many sessions a server takes.
inline constexpr uint64_t SETTING_WEBTRANSPORT_MAX_SESSIONS = 0xc671706a;

/// What opens a bidirectional stream of a WebTransport session, before the session id.
inline constexpr uint64_t WEBTRANSPORT_STREAM_SIGNAL = 0x41;
/// The capsule that closes a session.
inline constexpr uint64_t CAPSULE_CLOSE_WEBTRANSPORT_SESSION = 0x2843;
/// The application error code of a clean close.
inline constexpr uint64_t H3_NO_ERROR = 0x100;

/// The largest frame payload (and capsule) read from a peer: settings, response headers and capsules are small,
/// so a larger declaration is refused before anything is buffered for it.
inline constexpr std::size_t MAX_FRAME_PAYLOAD = 64 * 1024;
/// Settings a peer may send in one frame.
inline constexpr std::size_t MAX_SETTINGS = 64;

struct Frame {
    uint64_t type { 0 };
    std::vector<uint8_t> payload;
};

/// One frame: type, payload length, payload.
std::vector<uint8_t> build_frame(uint64_t type, std::span<uint8_t const> payload);

/// Frames read off one stream as its bytes arrive, in order. Bounded: a frame declaring more than
/// MAX_FRAME_PAYLOAD is an error as soon as its header is read, so at most one frame and the bytes fed last are
/// held when the caller takes frames out after each feed.
class FrameReader {
public:
    /// Adds bytes read from the stream.
    void feed(std::span<uint8_t const> bytes);
    /// The next whole frame, nothing while none is, or an error for a frame that declares too much.
    Result<std::optional<Frame>, std::string> next();
    std::size_t buffered() const { return m_bytes.size() - m_start; }

private:
    std::vector<uint8_t> m_bytes;
    std::size_t m_start { 0 };
};

struct Setting {
    uint64_t id { 0 };
    uint64_t value { 0 };
    bool operator==(Setting const&) const = default;
};

/// A SETTINGS frame.
std::vector<uint8_t> build_settings_frame(std::span<Setting const> settings);
/// The settings of a SETTINGS frame's payload; an error when it is cut short, repeats a setting or holds more
/// than MAX_SETTINGS.
Result<std::vector<Setting>, std::string> parse_settings(std::span<uint8_t const> payload);

/// What a server's settings allow a WebTransport client.
struct WebTransportSupport {
    bool extended_connect { false };
    bool datagrams { false };
    bool webtransport { false };
    bool complete() const { return extended_connect && datagrams && webtransport; }
};
WebTransportSupport webtransport_support(std::span<Setting const> settings);

/// The settings a WebTransport client sends: no QPACK dynamic table, datagrams and WebTransport on.
std::vector<Setting> client_settings();

/// A session datagram: the session's quarter stream id, then `payload`.
std::vector<uint8_t> datagram_prefix(uint64_t session_id);
/// The payload of a received datagram that belongs to the session; none for another session or a cut prefix.
std::optional<std::span<uint8_t const>> session_datagram_payload(
    std::span<uint8_t const> datagram, uint64_t session_id);

/// The bytes that open the session's bidirectional stream: the signal, then the session id.
std::vector<uint8_t> webtransport_stream_header(uint64_t session_id);

/// Capsules read from the DATA frames of the session's request stream, bounded like frames.
class CapsuleReader {
public:
    struct Capsule {
        uint64_t type { 0 };
        std::vector<uint8_t> value;
    };
    void feed(std::span<uint8_t const> bytes);
    Result<std::optional<Capsule>, std::string> next();
    std::size_t buffered() const { return m_frames.buffered(); }

private:
    FrameReader m_frames;
};

/// The response status of a decoded header list, when it has one of three digits.
std::optional<int> response_status(std::string_view status_field);

}
