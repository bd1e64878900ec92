// The body of the server notification packet (type 62): one notice card to show, replace or dismiss.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quellix::net::packet {

/// A decoded notification.
struct ServerNotification {
    /// UTF-8; malformed sequences became U+FFFD. Lines are separated by line feeds.
    std::string text;
    /// Red in the lowest byte, then green, blue and alpha; 0 means the default colour.
    uint32_t colour { 0 };
    /// 0: no id.
    uint16_t id { 0 };
    uint16_t parameter { 0 };
    bool flag { false };
    /// Bit 0: dismiss the card with this id.
    uint8_t flags { 0 };

    bool dismisses() const { return (flags & 1) != 0; }
    bool operator==(ServerNotification const&) const = default;
};

/// The notification of a packet's body (the bytes after the type byte), or none when the body is shorter than
/// 11 bytes or its version is not 1.
std::optional<ServerNotification> parse_server_notification(std::span<uint8_t const> body);

}
