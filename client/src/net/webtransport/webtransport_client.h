// The platform under the WebTransport transport: a WebTransport client session over HTTP/3 on QUIC, with QUIC
// and TLS from ngtcp2 and GnuTLS and header compression from nghttp3's QPACK. The HTTP/3 frames, settings,
// extended CONNECT, session datagrams and the session's stream are the thin layer of webtransport/http3_frames.h,
// read as the zone sends them by webtransport/webtransport_http3.h.
//
// Threads: one thread, "quellix-webtransport", owns the socket, the QUIC connection, TLS and QPACK. It fills the
// transport's stream and datagram queues, writes the outgoing frame queue to the stream and the datagrams the
// connection sends, and sets the session slot once the zone accepts the session. The connection's thread only
// calls `send_datagram`, which hands the datagram to that thread.
#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "net/packet/errors.h"
#include "net/transport.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quellix::net {

/// Where a session goes: the zone's host and port, the authority and path of the request.
struct WebTransportUrl {
    std::string host;
    uint16_t port { 443 };
    /// "host:port", the host in brackets when it is an IPv6 address.
    std::string authority;
    std::string path { "/" };
    bool operator==(WebTransportUrl const&) const = default;
};

/// Reads "https://host[:port][/path]" (an IPv6 host in brackets; port 443 when none is given); a text that
/// says what is wrong otherwise.
Result<WebTransportUrl, std::string> parse_webtransport_url(std::string_view url);

struct WebTransportOptions {
    /// The zone's WebTransport endpoint, "https://host:port/path".
    std::string url;
    /// PEM certificates the zone's certificate must chain to; empty to use the system's trusted authorities.
    /// The certificate is always verified, its name against the URL's host.
    std::string trusted_certificates_pem;
    /// The clock that stamps arriving datagrams: the session's clock. It must outlive the transport.
    base::Clock const* clock { &base::process_clock() };
};

/// The full name of the session thread; the OS is given a shortened one.
inline constexpr std::string_view WEBTRANSPORT_THREAD_NAME = "quellix-webtransport";

/// A WebTransport transport to the zone at `options.url`. It returns once the socket is open and the thread
/// started; the session is established on that thread, which sets the transport's ready flag when the zone
/// accepts it. A session that fails later ends the transport's stream with the error (logged with its details),
/// one that the zone closes cleanly with the stream's end. Errors here: a malformed URL, a name that resolves
/// to nothing, the socket's errors, and TLS or QUIC set-up failures.
Result<Transport, packet::ConnectError> open_webtransport(WebTransportOptions options);

}
