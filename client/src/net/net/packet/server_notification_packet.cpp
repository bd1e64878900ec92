// The server notification packet body. The body is the zone's; its fixed fields are read only after the
// length check, and the text is whatever follows them, bounded by the body.
#include "net/packet/server_notification_packet.h"

#include "net/packet/wire_read.h"
#include "net/packet/wire_text.h"

namespace quellix::net::packet {

namespace {

constexpr uint8_t NOTIFICATION_VERSION = 1;
constexpr std::size_t FIXED_BYTES = 11;

}

std::optional<ServerNotification> parse_server_notification(std::span<uint8_t const> body)
{
    if (body.size() < FIXED_BYTES || body[0] != NOTIFICATION_VERSION)
        return std::nullopt;
    ServerNotification notification;
    notification.id = wire::u16_at(body, 1);
    notification.flag = wire::u8_at(body, 3) == 1;
    notification.flags = wire::u8_at(body, 4);
    notification.colour = wire::u32_at(body, 5);
    notification.parameter = wire::u16_at(body, 9);
    notification.text = decode_utf8_lossy(body.subspan(FIXED_BYTES));
    return notification;
}

}
