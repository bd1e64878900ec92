/*
 * Tests the HTTP/3 and WebTransport wire helpers: QUIC variable-length integers, the incremental
 * frame and capsule readers, the SETTINGS parser with its check of whether a peer offers
 * WebTransport, and the session-id prefixes on datagrams and streams. The readers take bytes
 * through feed and are then asked with next. next yields an empty optional until a whole unit is
 * buffered, and an error for a declared size over the cap. Inputs are built with the same encoders
 * under test, so encoding and decoding are checked against each other and against known byte
 * sequences.
 */
#include "webtransport/http3_frames.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quellix::net::http3 {
namespace {

using Bytes = std::vector<uint8_t>;

// The top two bits of the first byte give the length: 00 one byte, 01 two, 10 four, 11 eight. So
// 63 and 64 straddle the one-to-two byte edge, and 16384 is the first four-byte value.
TEST(Http3Frames, VariableLengthIntegersRoundTripInTheirShortestForm)
{
    struct Case {
        uint64_t value;
        Bytes encoded;
    };
    // Known encodings of QUIC's integers, and the edges of each length.
    Case const cases[] = {
        { 37, { 0x25 } },
        { 63, { 0x3F } },
        { 64, { 0x40, 0x40 } },
        { 15293, { 0x7B, 0xBD } },
        { 16384, { 0x80, 0x00, 0x40, 0x00 } },
        { 494878333, { 0x9D, 0x7F, 0x3E, 0x7D } },
        { 151288809941952652, { 0xC2, 0x19, 0x7C, 0x5E, 0xFF, 0x14, 0xE8, 0x8C } },
        { MAX_VARINT, { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        Bytes encoded;
        append_varint(encoded, c.value);
        EXPECT_EQ(encoded, c.encoded);
        EXPECT_EQ(varint_size(c.value), c.encoded.size());
        auto const decoded = read_varint(c.encoded);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->value, c.value);
        EXPECT_EQ(decoded->length, c.encoded.size());
        // Dropping the last byte leaves the prefix promising more bytes than remain, so decoding
        // must fail rather than return a shorter value; for one-byte cases the span is empty.
        EXPECT_FALSE(read_varint(std::span(c.encoded).first(c.encoded.size() - 1)).has_value())
            << "an integer cut short reads as nothing";
    }
    // A longer form than needed still reads.
    EXPECT_EQ(read_varint(Bytes { 0x40, 0x25 })->value, 37u);
}

TEST(Http3Frames, TheFrameReaderWaitsForWholeFramesAndRefusesOversizedOnes)
{
    FrameReader reader;
    Bytes const first = build_frame(FRAME_HEADERS, Bytes(300, 0xAB));
    // Type 0x21 and length 0 each fit one byte, so this frame is just two header bytes and checks
    // that an empty payload is still emitted.
    Bytes const second = build_frame(0x21, Bytes {});
    Bytes stream = first;
    stream.insert(stream.end(), second.begin(), second.end());
    // Fed a byte at a time: a frame comes out only once whole, each exactly once.
    std::vector<Frame> frames;
    // Byte-at-a-time feeding splits even the varint header; the inner loop stops on an empty
    // optional, which means more bytes are needed.
    for (uint8_t const byte : stream) {
        reader.feed(Bytes { byte });
        while (auto frame = reader.next().value())
            frames.push_back(std::move(*frame));
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, FRAME_HEADERS);
    EXPECT_EQ(frames[0].payload, Bytes(300, 0xAB));
    EXPECT_EQ(frames[1].type, 0x21u);
    EXPECT_TRUE(frames[1].payload.empty());
    EXPECT_EQ(reader.buffered(), 0u);

    // A declaration past the cap is refused from its header alone.
    FrameReader hostile;
    Bytes header;
    append_varint(header, FRAME_DATA);
    // Only type and length are fed, so the refusal must come before any payload arrives; the error
    // text must carry the declared length.
    append_varint(header, MAX_FRAME_PAYLOAD + 1);
    hostile.feed(header);
    auto const refused = hostile.next();
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find(std::to_string(MAX_FRAME_PAYLOAD + 1)), std::string::npos);
}

TEST(Http3Frames, SettingsAreReadStrictly)
{
    auto const ours = client_settings();
    Bytes const frame = build_settings_frame(ours);
    FrameReader reader;
    reader.feed(frame);
    auto const read = reader.next().value();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->type, FRAME_SETTINGS);
    // Our own settings must survive a write and parse unchanged and also pass the WebTransport
    // check.
    EXPECT_EQ(parse_settings(read->payload).value(), ours);
    EXPECT_TRUE(webtransport_support(ours).complete());

    struct Case {
        char const* name;
        Bytes payload;
    };
    // 0x08 alone has no value; 0x40 opens a two-byte identifier whose second byte is missing; 0x33
    // appears twice.
    Case const invalid[] = {
        { "cut inside a value", { 0x08 } },
        { "cut inside an identifier", { 0x08, 0x01, 0x40 } },
        { "a setting twice", { 0x33, 0x01, 0x33, 0x00 } },
    };
    for (auto const& c : invalid) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse_settings(c.payload).has_value());
    }
    Bytes many;
    // MAX_SETTINGS + 1 distinct identifiers from 0x100, each with value 0, so only the count can
    // make the parse fail.
    for (uint64_t id = 0x100; id < 0x100 + MAX_SETTINGS + 1; ++id) {
        append_varint(many, id);
        append_varint(many, 0);
    }
    EXPECT_FALSE(parse_settings(many).has_value()) << "at most MAX_SETTINGS settings";

    struct Offer {
        char const* name;
        std::vector<Setting> settings;
        bool complete;
    };
    // In these cases completeness needs 0x08 and 0x33 set and either the enable flag or a nonzero
    // session count; each false case lacks one.
    Offer const offers[] = {
        { "the flag of the early drafts", { { 0x08, 1 }, { 0x33, 1 }, { SETTING_ENABLE_WEBTRANSPORT, 1 } }, true },
        { "a session count", { { 0x08, 1 }, { 0x33, 1 }, { SETTING_WEBTRANSPORT_MAX_SESSIONS, 4 } }, true },
        { "no datagrams", { { 0x08, 1 }, { SETTING_ENABLE_WEBTRANSPORT, 1 } }, false },
        { "no extended CONNECT", { { 0x33, 1 }, { SETTING_ENABLE_WEBTRANSPORT, 1 } }, false },
        { "no sessions", { { 0x08, 1 }, { 0x33, 1 }, { SETTING_WEBTRANSPORT_MAX_SESSIONS, 0 } }, false },
    };
    for (auto const& offer : offers) {
        SCOPED_TRACE(offer.name);
        EXPECT_EQ(webtransport_support(offer.settings).complete(), offer.complete);
    }
}

TEST(Http3Frames, SessionDatagramsAndStreamsCarryTheSessionId)
{
    // Session 4 (the client's second bidirectional stream): quarter stream id 1.
    Bytes datagram = datagram_prefix(4);
    EXPECT_EQ(datagram, Bytes { 0x01 });
    datagram.insert(datagram.end(), { 0x00, 0x05 });
    EXPECT_EQ(Bytes(session_datagram_payload(datagram, 4)->begin(), session_datagram_payload(datagram, 4)->end()),
        (Bytes { 0x00, 0x05 }));
    // The payload comes back only when the prefix matches the asked session id.
    EXPECT_FALSE(session_datagram_payload(datagram, 0).has_value()) << "another session's datagram";
    EXPECT_FALSE(session_datagram_payload(Bytes { 0x40 }, 0).has_value()) << "a cut prefix";
    // The two-byte varint 0x41 followed by the one-byte session id 0.
    EXPECT_EQ(webtransport_stream_header(0), (Bytes { 0x40, 0x41, 0x00 }));

    CapsuleReader capsules;
    Bytes close;
    append_varint(close, CAPSULE_CLOSE_WEBTRANSPORT_SESSION);
    append_varint(close, 4);
    close.insert(close.end(), { 0, 0, 0, 0 });
    // Three bytes leave the capsule incomplete, so next yields nothing without error; the rest
    // completes its four-byte body.
    capsules.feed(std::span(close).first(3));
    EXPECT_FALSE(capsules.next().value().has_value());
    capsules.feed(std::span(close).subspan(3));
    auto const capsule = capsules.next().value();
    ASSERT_TRUE(capsule.has_value());
    EXPECT_EQ(capsule->type, CAPSULE_CLOSE_WEBTRANSPORT_SESSION);

    // The cases show that only a three-digit all-numeric status parses.
    EXPECT_EQ(response_status("200"), 200);
    EXPECT_FALSE(response_status("20").has_value());
    EXPECT_FALSE(response_status("2x0").has_value());
}

}
}
