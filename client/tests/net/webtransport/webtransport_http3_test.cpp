// The zone's HTTP/3 side of a WebTransport session without a network: its settings and answer (QPACK field
// sections written by hand from the static table) accept the session, the session's datagrams and capsules, and
// everything of the zone's that ends the session, with the error the transport reports.
#include "webtransport/webtransport_http3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellix::net {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace http3;

constexpr int64_t REQUEST_STREAM = 0;
constexpr int64_t CONTROL_STREAM = 3;
constexpr int64_t ENCODER_STREAM = 7;
constexpr int64_t OTHER_STREAM = 11;

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (auto const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes varint_bytes(uint64_t value)
{
    Bytes bytes;
    append_varint(bytes, value);
    return bytes;
}

Bytes control_stream(std::vector<Setting> const& settings)
{
    return joined({ varint_bytes(STREAM_CONTROL), build_settings_frame(settings) });
}

std::vector<Setting> const WEBTRANSPORT_SETTINGS { { SETTING_ENABLE_CONNECT_PROTOCOL, 1 }, { SETTING_H3_DATAGRAM, 1 },
    { SETTING_ENABLE_WEBTRANSPORT, 1 } };

// A field section without a dynamic table: no insert count, base 0, then the lines.
Bytes answer(Bytes const& lines) { return build_frame(FRAME_HEADERS, joined({ { 0x00, 0x00 }, lines })); }
// ":status" with the static table's name (entry 24) and a literal value.
Bytes status(std::string const& digits)
{
    return joined({ { 0x5F, 24 - 15, static_cast<uint8_t>(digits.size()) }, Bytes(digits.begin(), digits.end()) });
}
// The static table's ":status 200".
Bytes const STATUS_200 { 0xC0 | 25 };

Bytes capsules(Bytes const& capsule_bytes) { return build_frame(FRAME_DATA, capsule_bytes); }

struct Http3Rig {
    std::unique_ptr<WebTransportHttp3> http3 = WebTransportHttp3::create(18).value();

    Result<Http3ReadOutcome, Http3Failure> read(int64_t id, Bytes const& bytes, bool fin = false)
    {
        return http3->read(id, bytes, fin);
    }
    void request()
    {
        ASSERT_TRUE(read(CONTROL_STREAM, control_stream(WEBTRANSPORT_SETTINGS)).has_value());
        ASSERT_TRUE(http3->settings_seen());
        ASSERT_TRUE(http3->support().complete());
        auto const request = http3->request_session(REQUEST_STREAM, "127.0.0.1:4433", "/zone");
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->headers_frame[0], FRAME_HEADERS);
    }
};

TEST(WebTransportHttp3, TheZonesSettingsAndAnswerAcceptTheSessionAndItsCapsulesCloseIt)
{
    Http3Rig rig;
    rig.request();
    EXPECT_FALSE(rig.http3->session_datagram(Bytes { 0x00, 0x01 })) << "no datagram before the answer";

    // An interim answer, then the acceptance in two pieces; a stream of no use the zone opens and ends.
    EXPECT_FALSE(rig.read(REQUEST_STREAM, answer(status("103"))).value().accepted);
    Bytes const accepted = answer(joined({ STATUS_200, status("200") }));
    EXPECT_FALSE(rig.read(REQUEST_STREAM, Bytes(accepted.begin(), accepted.begin() + 3)).value().accepted);
    EXPECT_FALSE(rig.http3->accepted());
    EXPECT_TRUE(rig.read(REQUEST_STREAM, Bytes(accepted.begin() + 3, accepted.end())).value().accepted);
    EXPECT_TRUE(rig.http3->accepted());
    EXPECT_TRUE(rig.read(OTHER_STREAM, joined({ varint_bytes(0x21), Bytes(100, 7) }), true).has_value());
    EXPECT_EQ(rig.http3->streams_held(), 2u) << "the control stream and the request's; the ended one is forgotten";

    Bytes const datagram { 0x00, 0x00, 0x05, 0x09 };
    auto const payload = rig.http3->session_datagram(datagram);
    ASSERT_TRUE(payload);
    EXPECT_EQ(Bytes(payload->begin(), payload->end()), (Bytes { 0x00, 0x05, 0x09 }));
    EXPECT_FALSE(rig.http3->session_datagram(Bytes { 0x01, 0x00 })) << "another session's";
    Bytes longest(1 + 520, 0);
    EXPECT_TRUE(rig.http3->session_datagram(longest));
    longest.push_back(0);
    EXPECT_FALSE(rig.http3->session_datagram(longest)) << "longer than a zone packet";

    // A capsule of another kind is passed over; the close ends the session cleanly.
    auto const closed = rig.read(REQUEST_STREAM,
        capsules(
            joined({ build_frame(0x4D, Bytes { 1 }), build_frame(CAPSULE_CLOSE_WEBTRANSPORT_SESSION, Bytes(4)) })));
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->ended, "the zone closed the session");
    EXPECT_EQ(rig.http3->buffered_bytes(), 0u);
}

TEST(WebTransportHttp3, WhatTheZoneDoesWrongEndsTheSession)
{
    struct Case {
        char const* what;
        int64_t stream;
        Bytes bytes;
        bool fin;
        WebTransportErrc error;
        std::string detail;
    };
    Case const cases[] = {
        { "a refusal", REQUEST_STREAM, answer(status("404")), false, WebTransportErrc::SessionRefused,
            "the zone answered the session request with status 404" },
        { "an answer without a status", REQUEST_STREAM, answer({}), false, WebTransportErrc::ProtocolViolation,
            "the zone's answer has no status" },
        { "a status that is no number", REQUEST_STREAM, answer(status("2x0")), false,
            WebTransportErrc::ProtocolViolation, "the zone's answer has no status" },
        { "a field section cut short", REQUEST_STREAM, build_frame(FRAME_HEADERS, Bytes { 0x00, 0x00, 0x5F }), false,
            WebTransportErrc::ProtocolViolation, "" },
        { "data before the answer", REQUEST_STREAM, build_frame(FRAME_DATA, Bytes { 1 }), false,
            WebTransportErrc::ProtocolViolation, "the zone sent data before answering the session request" },
        { "a frame past the cap", REQUEST_STREAM,
            joined({ varint_bytes(FRAME_HEADERS), varint_bytes(MAX_FRAME_PAYLOAD + 1) }), false,
            WebTransportErrc::ProtocolViolation, "the session request: a frame of type 0x1 declares 65537 bytes" },
        { "a second settings frame", CONTROL_STREAM, build_settings_frame({}), false,
            WebTransportErrc::ProtocolViolation, "the zone sent a frame of type 4 on its control stream" },
        { "the control stream's end", CONTROL_STREAM, {}, true, WebTransportErrc::ProtocolViolation,
            "the zone closed its control stream" },
        { "a second control stream", OTHER_STREAM, varint_bytes(STREAM_CONTROL), false,
            WebTransportErrc::ProtocolViolation, "the zone opened a second control stream" },
        { "a dynamic table the client does not allow", ENCODER_STREAM,
            joined({ varint_bytes(STREAM_QPACK_ENCODER), { 0x3F, 0xE1, 0x1F } }), false,
            WebTransportErrc::ProtocolViolation, "the zone's QPACK encoder stream is invalid" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Http3Rig rig;
        rig.request();
        auto const read = rig.read(c.stream, c.bytes, c.fin);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().error, c.error);
        // QPACK's own words for a field section it cannot read are nghttp3's.
        if (c.detail.empty())
            EXPECT_TRUE(read.error().detail.starts_with("the zone's answer ")) << read.error().detail;
        else
            EXPECT_EQ(read.error().detail, c.detail);
    }

    // Before its settings, the zone's control stream carries nothing else; resets of the streams the session
    // needs end it.
    Http3Rig early;
    auto const first
        = early.read(CONTROL_STREAM, joined({ varint_bytes(STREAM_CONTROL), build_frame(0x07, varint_bytes(0)) }));
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().detail, "the zone's control stream does not begin with its settings");
    Http3Rig resets;
    resets.request();
    EXPECT_FALSE(resets.http3->reset(OTHER_STREAM));
    EXPECT_EQ(resets.http3->reset(CONTROL_STREAM)->detail, "the zone reset its control stream");
    EXPECT_EQ(resets.http3->reset(REQUEST_STREAM)->error, WebTransportErrc::SessionClosed);
}

}
}
