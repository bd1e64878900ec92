// The test zone's WebTransport carrier: a QUIC server on 127.0.0.1 (ngtcp2 and GnuTLS, with the test's
// certificate) that speaks HTTP/3 with QPACK from nghttp3, accepts one WebTransport session by extended
// CONNECT, carries the zone's datagrams as the session's datagrams, and serves files as data frames on the
// session's stream, where the client's file requests arrive as frames. Its HTTP/3 and frame code is written
// apart from the client's, so that a fault cannot hide by being shared. It runs on the test's thread, only while
// the zone is pumped or sends.
#pragma once

#include "support/test_zone/test_certificate.h"
#include "support/test_zone/udp_zone.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quellix::test {

struct WebTransportZoneOptions {
    TestCertificates certificates;
    /// The path of the one session the zone accepts; a request for another is answered 404.
    std::string path { "/zone" };
};

class WebTransportZoneCarrier final : public ZoneCarrier {
public:
    explicit WebTransportZoneCarrier(WebTransportZoneOptions options);
    ~WebTransportZoneCarrier() override;
    WebTransportZoneCarrier(WebTransportZoneCarrier const&) = delete;
    WebTransportZoneCarrier& operator=(WebTransportZoneCarrier const&) = delete;

    uint16_t port() const override;
    /// "https://127.0.0.1:<port><path>".
    std::string url() const;

    bool send(std::span<uint8_t const> datagram) override;
    std::optional<Arrival> receive(int timeout_ms) override;
    bool send_file(std::span<uint8_t const> message) override;

    /// Serves the connection for `milliseconds` (handshake, acknowledgements, resends), keeping what arrives.
    void serve_for(int milliseconds);
    /// The client's session was accepted.
    bool session_open() const;
    /// The session's stream reached the zone: it can be written to.
    bool stream_open() const;
    /// The client's session request, refused or not, with the path it asked for.
    std::optional<std::string> requested_path() const;
    /// How the client closed the connection, once it did: the application error code it gave.
    std::optional<uint64_t> client_close_code() const;
    /// Writes bytes on the session's stream as they are (frames of the test's own making).
    void send_stream_bytes(std::span<uint8_t const> bytes);
    /// Ends the session's stream from the zone's side.
    void end_stream();
    /// Opens a unidirectional stream of the zone's own, writes `bytes` on it and ends it when `end`; false when
    /// the client allows no more streams now.
    bool open_zone_stream(std::span<uint8_t const> bytes, bool end);

private:
    struct Server;
    std::unique_ptr<Server> m_server;
};

}
