// The server notification packet body.
#include "net/packet/server_notification_packet.h"

#include "support/wire_builder.h"

#include <gtest/gtest.h>
#include <vector>

namespace quellix::net::packet {
namespace {

using Bytes = std::vector<uint8_t>;
using test::WireBuilder;

TEST(ServerNotificationPacket, ReadsTheFixedFieldsAndTheText)
{
    // The fixed fields come in wire order, with the text last; the expected struct below lists
    // them in a different order.
    Bytes const body
        = WireBuilder(1).u16(42).u8(1).u8(0x01).u32(0xFF5EC523).u16(1500).text("Match found!\n**Kestrel**");
    auto const notification = parse_server_notification(body);
    ASSERT_TRUE(notification.has_value());
    EXPECT_EQ(*notification, (ServerNotification { "Match found!\n**Kestrel**", 0xFF5EC523, 42, 1500, true, 0x01 }));
    EXPECT_TRUE(notification->dismisses());

    // The flag is true only for the byte 1; malformed text is repaired, never refused.
    auto const other = parse_server_notification(WireBuilder(1).u16(0).u8(2).u8(0).u32(0).u16(0).text("\xc3(").build());
    ASSERT_TRUE(other.has_value());
    EXPECT_FALSE(other->flag);
    EXPECT_FALSE(other->dismisses());
    EXPECT_EQ(other->text, "\xef\xbf\xbd(");
}

TEST(ServerNotificationPacket, ShortOrForeignBodiesGiveNothing)
{
    // Ten bytes are too short, and a body built with 2 instead of 1 is refused even with 20 bytes.
    EXPECT_FALSE(parse_server_notification(Bytes(10, 1)).has_value());
    EXPECT_FALSE(parse_server_notification(WireBuilder(2).pad_to(20).build()).has_value());
    EXPECT_FALSE(parse_server_notification(Bytes {}).has_value());
    // An 11-byte body holds the fixed fields with no text, and it parses with empty text.
    auto const empty = parse_server_notification(WireBuilder(1).pad_to(11).build());
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->text, "");
}

}
}
