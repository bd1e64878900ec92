// Display texts of the protocol layer's errors.
#include "net/packet/errors.h"

#include <fmt/format.h>

namespace quellix::net::packet {

std::string to_string(PacketError const& error)
{
    switch (error.kind) {
    case PacketErrorKind::InvalidText:
        // A bad sequence gives its byte count, as in "invalid utf-8 sequence of 1 bytes from index
        // 4"; text that ends inside a sequence has no length and gets the incomplete-sequence
        // text.
        if (error.text_error_length.has_value())
            return fmt::format(
                "invalid utf-8 sequence of {} bytes from index {}", *error.text_error_length, error.text_valid_up_to);
        return fmt::format("incomplete utf-8 byte sequence from index {}", error.text_valid_up_to);
    case PacketErrorKind::MissingNul:
        return "data provided does not contain a nul";
    case PacketErrorKind::UnknownCoreKind:
        return fmt::format("invalid core packet kind {}", error.packet_kind);
    case PacketErrorKind::UnknownGameKind:
        return fmt::format("invalid game packet kind {}", error.packet_kind);
    case PacketErrorKind::InvalidCoreSize:
        return fmt::format("invalid core packet size for kind {}", error.packet_kind);
    case PacketErrorKind::InvalidGameSize:
        return fmt::format("invalid game packet size for kind {}", error.packet_kind);
    }
    // Reached only when `kind` holds a value outside the listed enumerators.
    return "invalid packet";
}

std::string to_string(SendError const& error)
{
    switch (error.kind) {
    case SendErrorKind::IoError:
        // Only this kind uses `io`, and its text is the message of the error code's category.
        return error.io.message();
    case SendErrorKind::InvalidPacketSize:
        return "invalid packet send size";
    case SendErrorKind::EmptyReliablePacket:
        return "reliable packet payload must not be empty";
    case SendErrorKind::OverflowReliablePacket:
        return "reliable packet payload too large";
    case SendErrorKind::Unacknowledged:
        return "the zone stopped acknowledging";
    }
    // Likewise reached only for a kind value outside the enumeration.
    return "send failed";
}

std::string to_string(ConnectError const& error)
{
    // `std::visit` needs an overload for every alternative of the variant, so a new `ConnectError`
    // alternative without one here does not compile.
    struct Visitor {
        std::string operator()(ConnectError::Io const& e) const { return e.error.message(); }
        std::string operator()(ConnectError::Send const& e) const { return to_string(e.error); }
        // Send and packet errors reuse their own `to_string`, so the player sees the same text
        // those overloads produce.
        std::string operator()(ConnectError::Packet const& e) const { return to_string(e.error); }
        std::string operator()(ConnectError::NoData const&) const { return "No data received (timeout)"; }
        std::string operator()(ConnectError::ProxyConnect const&) const { return "Failed to connect to proxy."; }
        std::string operator()(ConnectError::ProxyReceive const&) const { return "Failed to receive data from proxy."; }
        std::string operator()(ConnectError::Message const& e) const { return e.text; }
        std::string operator()(ConnectError::LoginFailure const& e) const
        {
            // Shows the answer's name, as in "Login failure: BadPassword".
            return fmt::format("Login failure: {}", to_string(e.response));
        }
        std::string operator()(ConnectError::Unacknowledged const& e) const
        {
            // Only the packet count is shown; the `bytes` field is not part of the text.
            return fmt::format("The zone stopped acknowledging: {} reliable packets went unanswered", e.packets);
        }
        std::string operator()(ConnectError::ZoneDisconnect const&) const { return "The zone closed the connection"; }
    };
    return std::visit(Visitor {}, error.value);
}

}
