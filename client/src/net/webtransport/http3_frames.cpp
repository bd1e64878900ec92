// HTTP/3 frames, settings, capsules and the WebTransport prefixes.
#include "webtransport/http3_frames.h"

#include "base/verify.h"

#include <algorithm>
#include <fmt/format.h>

namespace quellix::net::http3 {

// Returns the value and how many bytes it took, or none when `bytes` is empty or shorter than the
// length its first byte announces. The top two bits of that byte select 1, 2, 4 or 8 bytes.
// Example: 0x40 0x25 gives length 2 and value (0x40 & 0x3F) << 8 | 0x25 = 37.
std::optional<Varint> read_varint(std::span<uint8_t const> bytes)
{
    if (bytes.empty())
        return std::nullopt;
    // The two high bits of the first byte give the length: 1, 2, 4 or 8 bytes.
    std::size_t const length = std::size_t { 1 } << (bytes[0] >> 6);
    if (bytes.size() < length)
        return std::nullopt;
    // The length bits are masked off the first byte, and the remaining bytes follow big-endian.
    uint64_t value = bytes[0] & 0x3F;
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 8) | bytes[i];
    return Varint { value, length };
}

// The thresholds 2^6, 2^14 and 2^30 match the 6, 14 and 30 value bits of the 1, 2 and 4 byte
// forms. Example: 300 needs 2 bytes. Anything from 2^30 up gets 8, including values above
// MAX_VARINT, which append_varint refuses.
std::size_t varint_size(uint64_t value)
{
    if (value < (uint64_t { 1 } << 6))
        return 1;
    if (value < (uint64_t { 1 } << 14))
        return 2;
    if (value < (uint64_t { 1 } << 30))
        return 4;
    return 8;
}

void append_varint(std::vector<uint8_t>& bytes, uint64_t value)
{
    QX_VERIFY(value <= MAX_VARINT);
    std::size_t const length = varint_size(value);
    // The length bits are ORed into the first, most significant byte only. Example: 300 = 0x012C
    // takes 2 bytes, so 0x40 is set and the output is 0x41 0x2C.
    uint8_t const length_bits = length == 1 ? 0x00 : length == 2 ? 0x40 : length == 4 ? 0x80 : 0xC0;
    for (std::size_t i = 0; i < length; ++i) {
        auto byte = static_cast<uint8_t>(value >> (8 * (length - 1 - i)));
        if (i == 0)
            byte = static_cast<uint8_t>(byte | length_bits);
        bytes.push_back(byte);
    }
}

// Example: type FRAME_SETTINGS with an empty payload gives the two bytes 0x04 0x00.
std::vector<uint8_t> build_frame(uint64_t type, std::span<uint8_t const> payload)
{
    std::vector<uint8_t> frame;
    append_varint(frame, type);
    append_varint(frame, payload.size());
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

void FrameReader::feed(std::span<uint8_t const> bytes)
{
    // Frames already taken are dropped from the front before new bytes are appended. This keeps
    // the buffer to the unread tail instead of letting it grow with every frame read.
    if (m_start != 0) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

Result<std::optional<Frame>, std::string> FrameReader::next()
{
    // The peer's bytes: the declared length is checked against the cap before the reader waits for the payload.
    auto const front = std::span<uint8_t const>(m_bytes).subspan(m_start);
    // Any incomplete header yields no frame and no error, and leaves `m_start` where it was, so
    // the same bytes are parsed again after the next feed.
    auto const type = read_varint(front);
    if (!type)
        return std::optional<Frame> {};
    auto const length = read_varint(front.subspan(type->length));
    if (!length)
        return std::optional<Frame> {};
    if (length->value > MAX_FRAME_PAYLOAD)
        return Unexpected(fmt::format("a frame of type {:#x} declares {} bytes", type->value, length->value));
    std::size_t const header = type->length + length->length;
    // This cannot underflow: both varints were read from `front`, so `front` holds at least
    // `header` bytes.
    if (front.size() - header < length->value)
        return std::optional<Frame> {};
    auto const payload = front.subspan(header, length->value);
    Frame frame { type->value, std::vector<uint8_t>(payload.begin(), payload.end()) };
    // The frame's bytes are marked as consumed. When nothing is left unread the buffer is emptied
    // outright, so the next feed has nothing to erase.
    m_start += header + length->value;
    if (m_start == m_bytes.size()) {
        m_bytes.clear();
        m_start = 0;
    }
    return std::optional { std::move(frame) };
}

std::vector<uint8_t> build_settings_frame(std::span<Setting const> settings)
{
    std::vector<uint8_t> payload;
    for (auto const& setting : settings) {
        append_varint(payload, setting.id);
        append_varint(payload, setting.value);
    }
    return build_frame(FRAME_SETTINGS, payload);
}

Result<std::vector<Setting>, std::string> parse_settings(std::span<uint8_t const> payload)
{
    std::vector<Setting> settings;
    std::size_t position = 0;
    // The payload is read as id/value pairs until it is exhausted, so an empty payload yields no
    // settings. A pair cut off at the end is an error. The duplicate scan is linear but runs over
    // at most MAX_SETTINGS entries.
    while (position < payload.size()) {
        auto const id = read_varint(payload.subspan(position));
        if (!id)
            return Unexpected(std::string("the settings end inside an identifier"));
        position += id->length;
        auto const value = read_varint(payload.subspan(position));
        if (!value)
            return Unexpected(std::string("the settings end inside a value"));
        position += value->length;
        bool const repeated
            = std::any_of(settings.begin(), settings.end(), [&](Setting const& seen) { return seen.id == id->value; });
        if (repeated)
            return Unexpected(fmt::format("the setting {:#x} comes twice", id->value));
        // This check comes after the duplicate check, so the 65th distinct setting is refused even
        // if every earlier one was valid.
        if (settings.size() == MAX_SETTINGS)
            return Unexpected(fmt::format("more than {} settings", MAX_SETTINGS));
        settings.push_back({ id->value, value->value });
    }
    return settings;
}

WebTransportSupport webtransport_support(std::span<Setting const> settings)
{
    WebTransportSupport support;
    // When a setting repeats, the last value wins for extended CONNECT and datagrams. WebTransport
    // is only ever switched on, by either of its two draft settings, so a 0 in one does not undo a
    // positive value in the other.
    for (auto const& setting : settings) {
        if (setting.id == SETTING_ENABLE_CONNECT_PROTOCOL)
            support.extended_connect = setting.value == 1;
        else if (setting.id == SETTING_H3_DATAGRAM)
            support.datagrams = setting.value == 1;
        else if (setting.id == SETTING_ENABLE_WEBTRANSPORT && setting.value == 1)
            support.webtransport = true;
        else if (setting.id == SETTING_WEBTRANSPORT_MAX_SESSIONS && setting.value > 0)
            support.webtransport = true;
    }
    return support;
}

std::vector<Setting> client_settings()
{
    return {
        { SETTING_QPACK_MAX_TABLE_CAPACITY, 0 },
        { SETTING_QPACK_BLOCKED_STREAMS, 0 },
        { SETTING_ENABLE_CONNECT_PROTOCOL, 1 },
        { SETTING_H3_DATAGRAM, 1 },
        { SETTING_ENABLE_WEBTRANSPORT, 1 },
        { SETTING_WEBTRANSPORT_MAX_SESSIONS, 1 },
    };
}

std::vector<uint8_t> datagram_prefix(uint64_t session_id)
{
    std::vector<uint8_t> prefix;
    // The prefix is the quarter stream id. Session 0 gives the single byte 0x00, and session 4
    // gives 0x01.
    append_varint(prefix, session_id / 4);
    return prefix;
}

std::optional<std::span<uint8_t const>> session_datagram_payload(std::span<uint8_t const> datagram, uint64_t session_id)
{
    auto const quarter = read_varint(datagram);
    // The comparison is on the quarter id, and the payload is the rest of the datagram after that
    // prefix. A datagram whose prefix varint is cut short yields none.
    if (!quarter || quarter->value != session_id / 4)
        return std::nullopt;
    return datagram.subspan(quarter->length);
}

std::vector<uint8_t> webtransport_stream_header(uint64_t session_id)
{
    std::vector<uint8_t> header;
    // 0x41 is 65, so it takes the two-byte form. For session 0 the header is 0x40 0x41 0x00.
    append_varint(header, WEBTRANSPORT_STREAM_SIGNAL);
    append_varint(header, session_id);
    return header;
}

void CapsuleReader::feed(std::span<uint8_t const> bytes) { m_frames.feed(bytes); }

Result<std::optional<CapsuleReader::Capsule>, std::string> CapsuleReader::next()
{
    // Capsules have the same type/length/value layout as frames, so the frame reader parses them
    // and applies the same MAX_FRAME_PAYLOAD cap. TRY passes its error on unchanged.
    auto frame = TRY(m_frames.next());
    if (!frame)
        return std::optional<Capsule> {};
    return std::optional { Capsule { frame->type, std::move(frame->payload) } };
}

std::optional<int> response_status(std::string_view status_field)
{
    // Exactly three ASCII digits are accepted. "200" gives 200, while "20", "2x0" and "+20" give
    // none.
    if (status_field.size() != 3
        || !std::all_of(status_field.begin(), status_field.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return (status_field[0] - '0') * 100 + (status_field[1] - '0') * 10 + (status_field[2] - '0');
}

}
