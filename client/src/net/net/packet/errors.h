// The three error types of the zone protocol layer, each with the exact text the log and the player see.
#pragma once

#include "net/packet/login_response.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

namespace quellix::net::packet {

/// Why a received packet could not be parsed.
enum class PacketErrorKind : uint8_t {
    /// A text field that is not valid UTF-8.
    InvalidText,
    /// A text field without its terminating NUL.
    MissingNul,
    UnknownCoreKind,
    UnknownGameKind,
    InvalidCoreSize,
    InvalidGameSize,
};

struct PacketError {
    PacketErrorKind kind { PacketErrorKind::InvalidCoreSize };
    /// The kind byte of the packet, for the four kind-carrying errors.
    uint8_t packet_kind { 0 };
    /// For InvalidText: the length of the valid prefix.
    std::size_t text_valid_up_to { 0 };
    /// For InvalidText: the length of the bad sequence, or none when the text ends inside a sequence.
    std::optional<uint8_t> text_error_length {};

    static PacketError invalid_text(std::size_t valid_up_to, std::optional<uint8_t> error_length)
    {
        return { PacketErrorKind::InvalidText, 0, valid_up_to, error_length };
    }
    static PacketError missing_nul() { return { PacketErrorKind::MissingNul, 0, 0, {} }; }
    static PacketError unknown_core_kind(uint8_t kind) { return { PacketErrorKind::UnknownCoreKind, kind, 0, {} }; }
    static PacketError unknown_game_kind(uint8_t kind) { return { PacketErrorKind::UnknownGameKind, kind, 0, {} }; }
    static PacketError invalid_core_size(uint8_t kind) { return { PacketErrorKind::InvalidCoreSize, kind, 0, {} }; }
    static PacketError invalid_game_size(uint8_t kind) { return { PacketErrorKind::InvalidGameSize, kind, 0, {} }; }

    bool operator==(PacketError const&) const = default;
};

/// "invalid core packet kind 13", "invalid utf-8 sequence of 1 bytes from index 4", ...
std::string to_string(PacketError const&);

enum class SendErrorKind : uint8_t {
    /// The transport refused the datagram; carries the operating system's error.
    IoError,
    InvalidPacketSize,
    EmptyReliablePacket,
    OverflowReliablePacket,
    /// The resend list is full: the peer stopped acknowledging what was sent reliably.
    Unacknowledged,
};

/// Why a send operation failed.
struct SendError {
    SendErrorKind kind { SendErrorKind::IoError };
    /// For IoError.
    std::error_code io {};

    bool operator==(SendError const&) const = default;
};

/// "invalid packet send size", "reliable packet payload too large", "the zone stopped acknowledging", or the
/// operating system's text.
std::string to_string(SendError const&);

/// Why a zone session failed, as shown to the player. The variants keep the protocol layer's order.
struct ConnectError {
    struct Io {
        std::error_code error;
        bool operator==(Io const&) const = default;
    };
    struct Send {
        SendError error;
        bool operator==(Send const&) const = default;
    };
    struct Packet {
        PacketError error;
        bool operator==(Packet const&) const = default;
    };
    struct NoData {
        bool operator==(NoData const&) const = default;
    };
    struct ProxyConnect {
        bool operator==(ProxyConnect const&) const = default;
    };
    struct ProxyReceive {
        bool operator==(ProxyReceive const&) const = default;
    };
    struct Message {
        std::string text;
        bool operator==(Message const&) const = default;
    };
    /// The zone refused the login; shown with the answer's name.
    struct LoginFailure {
        LoginResponse response;
        bool operator==(LoginFailure const&) const = default;
    };
    /// The zone left this many reliable packets (of this many bytes) unacknowledged, the most the client keeps to
    /// resend, and the session ended.
    struct Unacknowledged {
        std::size_t packets { 0 };
        std::size_t bytes { 0 };
        bool operator==(Unacknowledged const&) const = default;
    };
    /// The zone ordered the client off (the core disconnect).
    struct ZoneDisconnect {
        bool operator==(ZoneDisconnect const&) const = default;
    };

    std::variant<Io, Send, Packet, NoData, ProxyConnect, ProxyReceive, Message, LoginFailure, Unacknowledged,
        ZoneDisconnect>
        value;

    bool operator==(ConnectError const&) const = default;
};

/// "No data received (timeout)", "Login failure: BadPassword", "The zone stopped acknowledging: 512 reliable
/// packets went unanswered", "The zone closed the connection", or the carried error's own text.
std::string to_string(ConnectError const&);

}
