/*
 * Checks the display text that to_string gives for each packet error, send error and connect error
 * case, by comparing a table of formatted results with expected strings. ConnectError cases that
 * wrap a send error, a packet error or an I/O error code are expected to show the inner text
 * unchanged, so the table also pins down that forwarding.
 */
#include "net/packet/errors.h"

#include <gtest/gtest.h>

namespace quellix::net::packet {
namespace {

TEST(Errors, DisplayTexts)
{
    // The expected text for the I/O cases is this error code's own message(), so the test does not
    // depend on how the platform words a refused connection.
    auto const refused = std::make_error_code(std::errc::connection_refused);
    struct Case {
        std::string text;
        std::string expected;
    };
    // Every to_string call runs while this array is built, before any comparison. The two
    // invalid_text cases show that a missing length picks a different sentence from a known one.
    Case const cases[] = {
        { to_string(PacketError::invalid_text(4, 1)), "invalid utf-8 sequence of 1 bytes from index 4" },
        { to_string(PacketError::invalid_text(7, std::nullopt)), "incomplete utf-8 byte sequence from index 7" },
        { to_string(PacketError::missing_nul()), "data provided does not contain a nul" },
        { to_string(PacketError::unknown_core_kind(13)), "invalid core packet kind 13" },
        { to_string(PacketError::unknown_game_kind(200)), "invalid game packet kind 200" },
        { to_string(PacketError::invalid_core_size(3)), "invalid core packet size for kind 3" },
        { to_string(PacketError::invalid_game_size(5)), "invalid game packet size for kind 5" },
        { to_string(SendError { SendErrorKind::IoError, refused }), refused.message() },
        { to_string(SendError { SendErrorKind::InvalidPacketSize }), "invalid packet send size" },
        { to_string(SendError { SendErrorKind::EmptyReliablePacket }), "reliable packet payload must not be empty" },
        { to_string(SendError { SendErrorKind::OverflowReliablePacket }), "reliable packet payload too large" },
        { to_string(SendError { SendErrorKind::Unacknowledged }), "the zone stopped acknowledging" },
        { to_string(ConnectError { ConnectError::Io { refused } }), refused.message() },
        { to_string(ConnectError { ConnectError::Send { SendError { SendErrorKind::InvalidPacketSize } } }),
            "invalid packet send size" },
        { to_string(ConnectError { ConnectError::Packet { PacketError::unknown_core_kind(1) } }),
            "invalid core packet kind 1" },
        { to_string(ConnectError { ConnectError::NoData {} }), "No data received (timeout)" },
        { to_string(ConnectError { ConnectError::ProxyConnect {} }), "Failed to connect to proxy." },
        { to_string(ConnectError { ConnectError::ProxyReceive {} }), "Failed to receive data from proxy." },
        { to_string(ConnectError { ConnectError::Message { "zone closed" } }), "zone closed" },
        { to_string(ConnectError { ConnectError::LoginFailure { LoginResponse::BadPassword } }),
            "Login failure: BadPassword" },
        { to_string(ConnectError { ConnectError::Unacknowledged { 512, 9000 } }),
            "The zone stopped acknowledging: 512 reliable packets went unanswered" },
    };
    for (auto const& c : cases) {
        // The cases carry no names, so the expected text marks which row failed.
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.text, c.expected);
    }
}

}
}
