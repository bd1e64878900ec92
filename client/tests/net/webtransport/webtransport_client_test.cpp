// The WebTransport client on a real QUIC connection to the test zone's server on 127.0.0.1, with TLS verified
// against an authority the test makes.
#include "webtransport/webtransport_client.h"

#include "base/clock.h"
#include "support/log_capture.h"
#include "support/test_zone/webtransport_zone.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quellix::net {
namespace {

using Bytes = std::vector<uint8_t>;

// Bounds every wait in these tests, so a zone or client that never answers fails an assertion
// within five seconds instead of hanging the run.
constexpr double SERVE_LIMIT_MS = 5000.0;

test::TestCertificates const& zone_certificates()
{
    // A function-local static makes the authority and server certificate once per test process, so
    // every zone serves, and every client trusts, the same pair.
    static test::TestCertificates const made = test::make_test_certificates();
    return made;
}

// Serves the zone's side in slices of a few milliseconds until `done`, for at most SERVE_LIMIT_MS.
bool serve_until(test::WebTransportZoneCarrier& zone, std::function<bool()> const& done)
{
    // The deadline is taken from the monotonic clock once, so slow `done` checks or serving slices
    // eat into the same five seconds.
    double const end = base::monotonic_ms() + SERVE_LIMIT_MS;
    while (base::monotonic_ms() < end) {
        if (done())
            return true;
        zone.serve_for(2);
    }
    // One last check after the deadline, so a condition met during the final serving slice still
    // counts as success.
    return done();
}

// Reads the transport (serving the zone meanwhile) until it gives something: a packet or an error.
Result<ReceivedPacket, packet::ConnectError> read_next(Transport& transport, test::WebTransportZoneCarrier& zone)
{
    // `try_receive` yields an error, an empty optional when nothing is there yet, or a packet;
    // only the first and last stop the loop, and an empty read keeps serving the zone.
    std::optional<Result<ReceivedPacket, packet::ConnectError>> got;
    serve_until(zone, [&] {
        auto read = transport.try_receive(base::monotonic_ms());
        if (!read)
            got.emplace(Unexpected(read.error()));
        else if (*read)
            got.emplace(std::move(**read));
        return got.has_value();
    });
    // Running out of time becomes a NoData error, so callers fail on a readable message rather
    // than reading an empty optional.
    if (!got)
        return Unexpected(packet::ConnectError { packet::ConnectError::NoData {} });
    return std::move(*got);
}

Transport open_to(test::WebTransportZoneCarrier const& zone, std::string url, std::string trusted)
{
    WebTransportOptions options;
    // An empty `url` means the zone's own address; the refusal case passes one built on the zone's
    // port with another path.
    options.url = url.empty() ? zone.url() : std::move(url);
    options.trusted_certificates_pem = std::move(trusted);
    auto transport = open_webtransport(std::move(options));
    // The error text is only formatted when opening failed, and it goes into the failure message.
    EXPECT_TRUE(transport.has_value()) << (transport ? "" : packet::to_string(transport.error()));
    return std::move(*transport);
}

TEST(WebTransportClient, ASessionCarriesDatagramsBothWaysAndFilesOnItsStream)
{
    test::WebTransportZoneCarrier zone({ zone_certificates() });
    // Held in an optional so the test can destroy the transport at the end and make the client
    // close the session.
    std::optional<Transport> transport = open_to(zone, {}, zone_certificates().authority_pem);
    ASSERT_EQ(transport->kind(), TransportKind::WebTransport);
    ASSERT_TRUE(serve_until(zone, [&] { return transport->ready_for_handshake(); }));
    EXPECT_TRUE(zone.session_open());
    EXPECT_EQ(zone.requested_path(), "/zone");

    // The client's datagram arrives as the session's datagram, unchanged.
    Bytes const outgoing { 0x00, 0x01, 0xAA, 0xBB };
    ASSERT_TRUE(transport->send_datagram(outgoing).has_value());
    std::optional<test::ZoneCarrier::Arrival> arrival;
    // The assignment inside the lambda keeps the arrival that ended the wait, so the checks below
    // read what the zone actually received.
    ASSERT_TRUE(serve_until(zone, [&] { return (arrival = zone.receive(0)).has_value(); }));
    EXPECT_EQ(arrival->datagram, outgoing);
    EXPECT_FALSE(arrival->file_request.has_value());

    // The zone's datagram comes out of the transport as an encrypted datagram.
    Bytes const incoming { 0x00, 0x02, 0x11 };
    ASSERT_TRUE(zone.send(incoming));
    auto const datagram = read_next(*transport, zone);
    ASSERT_TRUE(datagram.has_value()) << packet::to_string(datagram.error());
    EXPECT_TRUE(datagram->encrypted);
    EXPECT_EQ(Bytes(datagram->packet.bytes().begin(), datagram->packet.bytes().end()), incoming);

    // A file request goes as a frame on the session's stream; the file comes back as a data frame, re-emitted
    // as stream chunks that each announce the whole length.
    send_control_frame(transport->webtransport()->shared(), "arena.lvl", 0x0102'0304, 0, Bytes { 0x0C });
    ASSERT_TRUE(serve_until(zone, [&] { return (arrival = zone.receive(0)).has_value(); }));
    ASSERT_TRUE(arrival->file_request.has_value());
    EXPECT_EQ(arrival->file_request->name, "arena.lvl");
    EXPECT_EQ(arrival->file_request->checksum, 0x0102'0304u);
    EXPECT_EQ(arrival->file_request->index, 0u);
    EXPECT_EQ(arrival->file_request->request, Bytes { 0x0C });

    // The bytes follow `i * 13` modulo 256, so chunks delivered out of order or with a shifted
    // start would not rebuild the same vector.
    Bytes file(1500);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(i * 13);
    ASSERT_TRUE(zone.send_file(file));
    Bytes rebuilt;
    // The 1500 bytes arrive as exactly three chunks; the final equality shows that their bodies,
    // without headers, add up to the whole file.
    for (int chunk = 0; chunk < 3; ++chunk) {
        auto const read = read_next(*transport, zone);
        ASSERT_TRUE(read.has_value()) << packet::to_string(read.error());
        EXPECT_FALSE(read->encrypted);
        auto const bytes = read->packet.bytes();
        ASSERT_GE(bytes.size(), 6u);
        // Every chunk carries the same six-byte header; its 0xDC, 0x05 pair is 1500 written low
        // byte first, the length of the whole file and not of the chunk.
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), (Bytes { 0x00, 0x0A, 0xDC, 0x05, 0x00, 0x00 }));
        rebuilt.insert(rebuilt.end(), bytes.begin() + 6, bytes.end());
    }
    EXPECT_EQ(rebuilt, file);

    // The client ends the session: the zone hears a clean close.
    transport.reset();
    ASSERT_TRUE(serve_until(zone, [&] { return zone.client_close_code().has_value(); }));
    EXPECT_EQ(zone.client_close_code(), 0x100u);
}

TEST(WebTransportClient, SessionsThatCannotGoOnEndTheTransportsStream)
{
    auto const stranger = test::make_test_certificates();
    struct Case {
        char const* name;
        std::string path;
        std::string const* trusted;
        bool zone_ends_stream;
        std::string error;
        std::string log;
    };
    Case const cases[] = {
        { "a certificate from an authority the client does not trust", "", &stranger.authority_pem, false,
            "the secure handshake with the zone failed", "failed: The certificate is NOT trusted" },
        { "a session the zone refuses", "/elsewhere", &zone_certificates().authority_pem, false,
            "the zone refused the WebTransport session", "answered the session request with status 404" },
        { "a stream the zone ends", "", &zone_certificates().authority_pem, true, "Failed to receive data from proxy.",
            "ended: the zone ended the session's stream" },
    };
    for (auto const& c : cases) {
        // Each case gets a fresh log capture and zone, so one case's log lines or closed session
        // cannot satisfy the next case's checks.
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        test::WebTransportZoneCarrier zone({ zone_certificates() });
        // Only the refused case builds its own URL; it uses the zone's live port with a path the
        // zone answers with 404.
        std::string const url = c.path.empty() ? "" : "https://127.0.0.1:" + std::to_string(zone.port()) + c.path;
        auto transport = open_to(zone, url, *c.trusted);
        if (c.zone_ends_stream) {
            // The zone needs its end of the stream open before it can write to it, and the client
            // must be past its session setup to read what follows.
            ASSERT_TRUE(serve_until(zone, [&] { return transport.ready_for_handshake() && zone.stream_open(); }));
            zone.send_stream_bytes(Bytes { 0x01, 0x00, 0x00, 0x00, 0x00, 0x2A });
            auto const chunk = read_next(transport, zone);
            ASSERT_TRUE(chunk.has_value()) << "the bytes before the end are delivered";
            // The data chunk is read before the stream ends, so the test shows that bytes sent
            // before the end are not lost when the ending is reported.
            zone.end_stream();
        }
        auto const ended = read_next(transport, zone);
        ASSERT_FALSE(ended.has_value());
        EXPECT_EQ(packet::to_string(ended.error()), c.error);
        EXPECT_TRUE(log.contains(c.log)) << "the log says why";
        // Whatever ended the session, sending afterwards fails with the same not-connected error
        // instead of queuing the datagram.
        auto const datagram = transport.send_datagram(Bytes { 0, 5 });
        ASSERT_FALSE(datagram.has_value());
        EXPECT_EQ(datagram.error().message(), "WebTransport is not connected");
    }
}

TEST(WebTransportClient, StreamsTheZoneOpensAreHeldToTheRules)
{
    test::LogCapture log;
    test::WebTransportZoneCarrier zone({ zone_certificates() });
    auto transport = open_to(zone, "", zone_certificates().authority_pem);
    ASSERT_TRUE(serve_until(zone, [&] { return transport.ready_for_handshake() && zone.stream_open(); }));

    // Streams the zone ends before their type (as many as the client lets it open besides its three and one
    // more): the session goes on.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The zone ends each of these streams before sending a type; the datagram round trip after
        // the loop shows the session survived all four.
        ASSERT_TRUE(serve_until(zone, [&] { return zone.open_zone_stream({}, true); }));
    }
    ASSERT_TRUE(zone.send(Bytes { 0x00, 0x05, 0x01 }));
    auto const datagram = read_next(transport, zone);
    ASSERT_TRUE(datagram.has_value()) << packet::to_string(datagram.error());
    EXPECT_EQ(Bytes(datagram->packet.bytes().begin(), datagram->packet.bytes().end()), (Bytes { 0x00, 0x05, 0x01 }));

    // A second QPACK encoder stream breaks the rules of the connection: the session ends.
    ASSERT_TRUE(serve_until(zone, [&] { return zone.open_zone_stream(Bytes { 0x02 }, false); }));
    auto const ended = read_next(transport, zone);
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(packet::to_string(ended.error()), "the zone broke the WebTransport protocol");
    EXPECT_TRUE(log.contains("the zone opened a second QPACK encoder stream"));
}

TEST(WebTransportClient, UrlsAreReadStrictly)
{
    struct Valid {
        char const* url;
        WebTransportUrl expected;
    };
    Valid const valid[] = {
        { "https://zone.example:4433/play", { "zone.example", 4433, "zone.example:4433", "/play" } },
        { "https://zone.example", { "zone.example", 443, "zone.example:443", "/" } },
        { "https://127.0.0.1:5000", { "127.0.0.1", 5000, "127.0.0.1:5000", "/" } },
        { "https://[::1]:5000/a?b=c", { "::1", 5000, "[::1]:5000", "/a?b=c" } },
        { "https://[::1]", { "::1", 443, "[::1]:443", "/" } },
    };
    for (auto const& c : valid) {
        SCOPED_TRACE(c.url);
        // Valid URLs default to port 443 and path "/"; IPv6 hosts lose their brackets in the host
        // field but keep them in the authority, and a query stays part of the path.
        auto const parsed = parse_webtransport_url(c.url);
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(*parsed, c.expected);
    }
    // Rejected: a scheme other than https, an empty host or port, port 0 or above 65535, a
    // non-numeric port, an unbracketed or unclosed IPv6 host, junk after the bracket, user info, a
    // space, a fragment, and CR LF in the path.
    char const* const invalid[] = {
        "http://zone.example/",
        "https://",
        "https://:5000/",
        "https://zone.example:/",
        "https://zone.example:0/",
        "https://zone.example:65536/",
        "https://zone.example:12ab/",
        "https://::1:5000/",
        "https://[::1/",
        "https://[::1]x/",
        "https://user@zone.example/",
        "https://zone.example/a b",
        "https://zone.example/a#b",
        "https://zone.example/\r\nx: y",
    };
    for (auto const* url : invalid) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(parse_webtransport_url(url).has_value());
    }
    // Opening checks the URL first and fails without touching the network; the message quotes the
    // URL and gives the reason.
    auto const refused = open_webtransport({ "ftp://zone", "", &base::process_clock() });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(packet::to_string(refused.error()),
        "the WebTransport URL \"ftp://zone\" is not usable: it does not begin with https://");
}

}
}
