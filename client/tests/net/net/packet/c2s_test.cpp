/*
 * Checks that each client-to-server game packet builder produces exactly the expected bytes. Small
 * helpers copy a packet's bytes, cut slices from it and read little-endian 16- and 32-bit words,
 * so tests can check fields at fixed offsets. The tests cover fixed-layout packets, chat text
 * conversion and its length limit, and the position packet with its XOR checksum and optional
 * extra block. They also cover arena and account login, filling the registration form, and
 * splitting damage reports across packets. Builders that can fail return a result with has_value
 * and error, and each error is checked along with its to_string text.
 */
#include "net/packet/c2s.h"

#include "base/clock.h"
#include "net/link.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quellix::net::packet {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies exactly the span that bytes() reports into a vector, so EXPECT_EQ can compare whole
// packets and print both sides when they differ.
Bytes used(OutgoingPacket const& packet) { return Bytes(packet.bytes().begin(), packet.bytes().end()); }

Bytes slice(OutgoingPacket const& packet, std::size_t offset, std::size_t count)
{
    // subspan needs offset + count to be within the packet's size, so callers ask only for fields
    // inside the checked layout.
    auto const bytes = packet.bytes().subspan(offset, count);
    return Bytes(bytes.begin(), bytes.end());
}

uint16_t u16_at(OutgoingPacket const& packet, std::size_t offset)
{
    // Reads little-endian: the byte at offset is the low half and the next byte is the high half.
    // Shift binds tighter than |, so bytes 02 01 give 0x0102.
    return static_cast<uint16_t>(packet[offset] | packet[offset + 1] << 8);
}

uint32_t u32_at(OutgoingPacket const& packet, std::size_t offset)
{
    // Two little-endian halves with the low word first, so bytes 04 03 02 01 read as 0x01020304.
    return static_cast<uint32_t>(u16_at(packet, offset)) | static_cast<uint32_t>(u16_at(packet, offset + 2)) << 16;
}

// The text's bytes in a zero-padded field of `width` bytes.
Bytes field(std::string_view text, std::size_t width)
{
    Bytes bytes(text.begin(), text.end());
    // resize pads with zeros up to width and would also cut a longer text, but every caller passes
    // a text that fits its field.
    bytes.resize(width, 0);
    return bytes;
}

// Each builder's whole output is compared with literal bytes: the kind byte, then every multi-byte
// field in little-endian order. For example, a death report of 0x0102 and 0x0304 gives 05 02 01 04
// 03.
TEST(C2s, SmallPacketsHaveTheirExactLayout)
{
    // The banner bytes count 1, 2, 3 and so on, so a dropped, shifted or reordered byte changes
    // the comparison. The expected packet is kind 0x19 followed by the banner unchanged.
    std::array<uint8_t, BANNER_UPLOAD_BYTES> banner {};
    for (std::size_t i = 0; i < banner.size(); ++i)
        banner[i] = static_cast<uint8_t>(i + 1);
    Bytes banner_packet { 0x19 };
    banner_packet.insert(banner_packet.end(), banner.begin(), banner.end());

    struct Case {
        char const* name;
        OutgoingPacket packet;
        Bytes expected;
    };
    // The sentinels SPECTATE_NOBODY and ATTACH_DETACH go out as FF FF. A nullopt file request
    // leaves out the index bytes entirely. 9999 is 0x270F, sent as 0F 27, and -2 is sent in two's
    // complement as FE FF. A cosmetic request of kind 0 sends zeros in place of the given id.
    Case const cases[] = {
        { "death report", build_death_report(0x0102, 0x0304), { 0x05, 0x02, 0x01, 0x04, 0x03 } },
        { "prize pickup", build_prize_pickup(0x0A0B'0C0D, 0x0102, 0x0304, 0x0506),
            { 0x07, 0x0D, 0x0C, 0x0B, 0x0A, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05 } },
        { "spectate a player", build_spectate_request(0x0102), { 0x08, 0x02, 0x01 } },
        { "spectate nobody", build_spectate_request(SPECTATE_NOBODY), { 0x08, 0xFF, 0xFF } },
        { "map file request", build_file_request(std::nullopt), { 0x0C } },
        { "lvz file request", build_file_request(uint16_t { 3 }), { 0x0C, 0x03, 0x00 } },
        { "frequency change", build_frequency_change(9999), { 0x0F, 0x0F, 0x27 } },
        { "attach", build_attach_request(0x0102), { 0x10, 0x02, 0x01 } },
        { "detach", build_attach_request(ATTACH_DETACH), { 0x10, 0xFF, 0xFF } },
        { "flag pickup", build_flag_pickup(0x0102), { 0x13, 0x02, 0x01 } },
        { "turret kick-off", build_turret_kick_off(), { 0x14 } },
        { "flag drop", build_flag_drop(), { 0x15 } },
        { "ship request", build_ship_request(3), { 0x18, 0x03 } },
        { "spectator request", build_ship_request(SHIP_REQUEST_SPECTATOR), { 0x18, 0x08 } },
        { "banner upload", build_banner_upload(banner), banner_packet },
        { "brick drop", build_brick_drop(0x0102, 0x0304), { 0x1C, 0x02, 0x01, 0x04, 0x03 } },
        { "crown expired", build_crown_expired(), { 0x1E } },
        { "ball fire", build_ball_fire({ 2, 0x0102, 0x0304, -2, 300, 0x0506, 0x0A0B'0C0D }),
            { 0x1F, 0x02, 0x02, 0x01, 0x04, 0x03, 0xFE, 0xFF, 0x2C, 0x01, 0x06, 0x05, 0x0D, 0x0C, 0x0B, 0x0A } },
        { "ball pickup", build_ball_pickup(7, 0x0A0B'0C0D), { 0x20, 0x07, 0x0D, 0x0C, 0x0B, 0x0A } },
        { "goal", build_goal(7, 0x0A0B'0C0D), { 0x21, 0x07, 0x0D, 0x0C, 0x0B, 0x0A } },
        { "cosmetic request of kind 2", build_cosmetic_request(2, 0x0A0B'0C0D),
            { 0x3F, 0x01, 0x02, 0x0D, 0x0C, 0x0B, 0x0A } },
        { "cosmetic request of kind 0 carries no id", build_cosmetic_request(0, 0x0A0B'0C0D),
            { 0x3F, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00 } },
    };
    for (auto const& c : cases) {
        // Names the failing case in gtest's output, because the loop would otherwise report every
        // failure from the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(used(c.packet), c.expected);
    }
}

// The report's six 32-bit fields and seven 16-bit fields appear in declaration order, each
// little-endian, followed by one zero byte. That is 1 + 24 + 14 + 1 = 40 bytes.
TEST(C2s, SecurityResponseLaysTheReportOutInWireOrder)
{
    SecurityReport const report {
        .weapon_count = 0x0102'0304,
        .settings_checksum = 0x1112'1314,
        .client_checksum = 0x2122'2324,
        .map_checksum = 0x3132'3334,
        .late_total = 0x4142'4344,
        .on_time_total = 0x5152'5354,
        .late_count = 0x6162,
        .on_time_count = 0x7172,
        .mean_lag = 0x8182,
        .round_trip = 0x9192,
        .round_trip_mean = 0xA1A2,
        .round_trip_min = 0xB1B2,
        .round_trip_max = 0xC1C2,
    };
    Bytes const expected {
        0x1A, //
        0x04,
        0x03,
        0x02,
        0x01,
        0x14,
        0x13,
        0x12,
        0x11,
        0x24,
        0x23,
        0x22,
        0x21,
        0x34,
        0x33,
        0x32,
        0x31, //
        0x44,
        0x43,
        0x42,
        0x41,
        0x54,
        0x53,
        0x52,
        0x51, //
        0x62,
        0x61,
        0x72,
        0x71,
        0x82,
        0x81,
        0x92,
        0x91,
        0xA2,
        0xA1,
        0xB2,
        0xB1,
        0xC2,
        0xC1, //
        0x00,
    };
    EXPECT_EQ(used(build_security_response(report)), expected);
    // Checks the hand-written literal itself, so a miscounted expected list fails here rather than
    // passing against a wrong builder.
    EXPECT_EQ(expected.size(), 40u);
}

TEST(C2s, ChatTextIsConvertedToTheCodePageAndEndedByNul)
{
    // After the header 06 02 00 02 01, ï and € become the single code-page bytes 0xEF and 0x80.
    // Each character with no code-page byte becomes one '?' per character rather than per UTF-8
    // byte, so the three-byte ✓ gives a single '?'.
    auto const packet = build_chat_packet(2, 0, 0x0102, "naïve €5 ✓ 日本");
    ASSERT_TRUE(packet.has_value());
    Bytes expected { 0x06, 0x02, 0x00, 0x02, 0x01 };
    for (uint8_t const byte : Bytes { 'n', 'a', 0xEF, 'v', 'e', ' ', 0x80, '5', ' ', '?', ' ', '?', '?', 0 })
        expected.push_back(byte);
    EXPECT_EQ(used(*packet), expected);

    // Empty text still gets its terminating NUL, which makes the packet six bytes.
    auto const empty = build_chat_packet(2, 0, 0, "");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(used(*empty), (Bytes { 0x06, 0x02, 0x00, 0x00, 0x00, 0x00 }));
}

TEST(C2s, ChatTextThatDoesNotFitThePacketIsRefused)
{
    // 5 header bytes and the NUL leave 514 bytes of text; each "é" is two UTF-8 bytes but one byte on the wire.
    std::string longest;
    for (int i = 0; i < 514; ++i)
        longest += "é";
    auto const fits = build_chat_packet(2, 0, 0, longest);
    ASSERT_TRUE(fits.has_value());
    // 5 header bytes + 514 text bytes + 1 NUL = 520.
    EXPECT_EQ(fits->size(), 520u);

    // One more wire byte would make the packet 521 bytes. The builder returns TextTooLong instead
    // of cutting the text.
    auto const too_long = build_chat_packet(2, 0, 0, longest + "x");
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error(), BuildError::TextTooLong);
    EXPECT_EQ(to_string(too_long.error()), "text does not fit in one packet");
}

// The values are chosen so that each field's bytes can be told apart in the output and the
// negative velocities show their two's complement form. shields is set to SHIELDS_NO_EXTRA_BLOCK
// so the packet stays at 22 bytes.
PositionReport sample_report()
{
    PositionReport report;
    report.rotation = 39;
    report.time = 0x0102'0304;
    report.vx = -2;
    report.y = 0x0506;
    report.status = 0x11;
    report.x = 0x0708;
    report.vy = -300;
    report.bounty = 0x0203;
    report.energy = 1500;
    report.weapon = 0xA1B2;
    report.energy_extra = 1500;
    report.latency = 7;
    report.timer = 42;
    report.shields = SHIELDS_NO_EXTRA_BLOCK;
    report.super = 1;
    report.item_counts = { 1, 2, 3, 4, 5, 6, 7 };
    return report;
}

// The 22 bytes of `sample_report`, with its checksum 0xDD at offset 10.
Bytes const SAMPLE_POSITION_BYTES { 0x03, 0x27, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0x06, 0x05, 0xDD, 0x11, 0x08, 0x07,
    0xD4, 0xFE, 0x03, 0x02, 0xDC, 0x05, 0xB2, 0xA1 };

// XORs bytes 0 to 21 and skips index 10, where the checksum itself sits. The packet must hold at
// least 22 bytes.
uint8_t xor_of_first_22_without_checksum(OutgoingPacket const& packet)
{
    uint8_t checksum = 0;
    for (std::size_t i = 0; i < 22; ++i) {
        if (i != 10)
            checksum ^= packet[i];
    }
    return checksum;
}

TEST(C2sPosition, WithoutExtraBlockIs22BytesWithTheirChecksum)
{
    auto const packet = build_position_packet(sample_report());
    EXPECT_EQ(used(packet), SAMPLE_POSITION_BYTES);
    // Recomputes the checksum independently, so the literal 0xDD in SAMPLE_POSITION_BYTES is
    // checked against the XOR rule and not just copied.
    EXPECT_EQ(packet[10], xor_of_first_22_without_checksum(packet));
}

TEST(C2sPosition, ExtraBlockFollowsTheChecksummedPart)
{
    auto report = sample_report();
    // Setting shields to 1 instead of the sentinel adds a 10-byte block. In the item word, shields
    // and super are bits 0 and 1, and counts 1 to 7 sit at bits 2 + 4i. That sums to 0x1D950C87,
    // sent as 87 0C 95 1D.
    report.shields = 1;
    auto const packet = build_position_packet(report);
    Bytes expected = SAMPLE_POSITION_BYTES;
    // Energy 1500, latency 7, timer 42, then the item word: shields, super and the seven 4-bit counts.
    for (uint8_t const byte : Bytes { 0xDC, 0x05, 0x07, 0x00, 0x2A, 0x00, 0x87, 0x0C, 0x95, 0x1D })
        expected.push_back(byte);
    EXPECT_EQ(used(packet), expected);

    // The checksum covers only the first 22 bytes.
    report.energy_extra = 1;
    report.latency = 999;
    report.item_counts = {};
    EXPECT_EQ(build_position_packet(report)[10], 0xDD);
}

// The item word is read at offset 28, the last four bytes of the 32-byte packet (22 + 10). In the
// modulo case, 17 becomes 1 at bit 6 (0x40) and 18 becomes 2 at bit 26 (0x08000000). Summing the
// other masked counts gives 0x0BC3FC40.
TEST(C2sPosition, ItemWordPacksEachFieldIntoItsBits)
{
    struct Case {
        char const* name;
        uint8_t shields;
        uint8_t super;
        std::array<uint8_t, 7> counts;
        uint32_t word;
    };
    constexpr Case cases[] = {
        { "nothing", 0, 0, {}, 0 },
        { "shields", 1, 0, {}, 0x1 },
        { "super", 0, 1, {}, 0x2 },
        { "bursts", 0, 0, { 15, 0, 0, 0, 0, 0, 0 }, 0xFu << 2 },
        { "repels", 0, 0, { 0, 15, 0, 0, 0, 0, 0 }, 0xFu << 6 },
        { "thors", 0, 0, { 0, 0, 15, 0, 0, 0, 0 }, 0xFu << 10 },
        { "bricks", 0, 0, { 0, 0, 0, 15, 0, 0, 0 }, 0xFu << 14 },
        { "decoys", 0, 0, { 0, 0, 0, 0, 15, 0, 0 }, 0xFu << 18 },
        { "rockets", 0, 0, { 0, 0, 0, 0, 0, 15, 0 }, 0xFu << 22 },
        { "portals", 0, 0, { 0, 0, 0, 0, 0, 0, 15 }, 0xFu << 26 },
        { "everything full leaves bits 30 and 31 clear", 1, 1, { 15, 15, 15, 15, 15, 15, 15 }, 0x3FFF'FFFF },
        { "counts above 15 are sent modulo 16", 0, 0, { 16, 17, 31, 255, 0, 15, 18 }, 0x0BC3'FC40 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PositionReport report;
        report.shields = c.shields;
        report.super = c.super;
        report.item_counts = c.counts;
        auto const packet = build_position_packet(report);
        // A default-constructed report with shields set to 0 still produces the extra block, so
        // all 32 bytes exist before the word is read.
        ASSERT_EQ(packet.size(), 32u);
        EXPECT_EQ(u32_at(packet, 28), c.word);
    }
}

// The 16-bit word at offset 8 and the 16-byte name field at offset 10 depend on the text. Decimal
// digits with at most one leading plus, fitting in 16 bits, send that number with an empty name.
// Any other text of up to 16 bytes sends 0xFFFD and its raw bytes. nullopt, or a name over 16
// bytes, sends 0xFFFF with an empty name.
TEST(C2sArenaLogin, ArenaWordAndNameFollowTheRequestedArena)
{
    struct Case {
        char const* name;
        std::optional<std::string_view> arena;
        uint16_t word;
        std::string_view arena_name;
    };
    constexpr Case cases[] = {
        { "no request", std::nullopt, 0xFFFF, "" },
        { "a number", "12", 12, "" },
        { "a number after a plus", "+12", 12, "" },
        { "zero", "0", 0, "" },
        { "leading zeros", "0007", 7, "" },
        { "the largest number", "65535", 0xFFFF, "" },
        { "a minus makes a name", "-12", 0xFFFD, "-12" },
        { "a number past 16 bits is a name", "70000", 0xFFFD, "70000" },
        { "a lone plus is a name", "+", 0xFFFD, "+" },
        { "a lone minus is a name", "-", 0xFFFD, "-" },
        { "two pluses make a name", "++1", 0xFFFD, "++1" },
        { "a name", "duel", 0xFFFD, "duel" },
        { "a name of 16 bytes fills the field", "abcdefghijklmnop", 0xFFFD, "abcdefghijklmnop" },
        { "a name of 17 bytes asks for any arena", "abcdefghijklmnopq", 0xFFFF, "" },
        { "a name is measured in bytes", "ééééééééé", 0xFFFF, "" },
        { "an UTF-8 name travels as its bytes", "éé", 0xFFFD, "éé" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The view size 800 x 600 is fixed here so only the arena argument varies. Byte 26 stays
        // zero in every case.
        auto const packet = build_arena_login(c.arena, 800, 600);
        ASSERT_EQ(packet.size(), 27u);
        EXPECT_EQ(u16_at(packet, 8), c.word);
        EXPECT_EQ(slice(packet, 10, 16), field(c.arena_name, 16));
        EXPECT_EQ(packet[26], 0);
    }
}

// Width and height at offsets 4 and 6 are handled separately: each is raised to at least 1920 and
// 1080 and capped at 0xFFFF. So 0xFFFFFFFF x 1081 becomes FFFF x 1081, and 800 x 600 becomes 1920
// x 1080.
TEST(C2sArenaLogin, ViewSizeIsRaisedToTheMinimumAndCappedAt16Bits)
{
    struct Case {
        uint32_t width;
        uint32_t height;
        uint16_t sent_width;
        uint16_t sent_height;
    };
    constexpr Case cases[] = {
        { 0, 0, 1920, 1080 },
        { 800, 600, 1920, 1080 },
        { 1920, 1080, 1920, 1080 },
        { 2560, 1440, 2560, 1440 },
        { 65535, 65535, 0xFFFF, 0xFFFF },
        { 70000, 70000, 0xFFFF, 0xFFFF },
        { 0xFFFF'FFFF, 1081, 0xFFFF, 1081 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        auto const packet = build_arena_login("duel", c.width, c.height);
        // The first four bytes stay the same for every view size, which shows that the size
        // changes only offsets 4 to 7.
        EXPECT_EQ(slice(packet, 0, 4), (Bytes { 0x01, 0x08, 0x01, 0x00 }));
        EXPECT_EQ(u16_at(packet, 4), c.sent_width);
        EXPECT_EQ(u16_at(packet, 6), c.sent_height);
    }
}

// The 101-byte layout is kind 0x09, the new-user flag at 1, name and password in 32-byte
// zero-padded fields at 2 and 34, and the fourth argument at 66. Then come a constant 4 at 70, the
// fifth argument at 71, zero at 73, the sixth at 75, the build constants at 77, 79 and 81, the
// last argument at 85, and 12 zero bytes.
TEST(C2sLogin, PacketHoldsTheRecordAndTheBuildNumbers)
{
    auto const record = build_login_record("pilot", "secret", true, 0x0102'0304, 0xFF88, 134, 0x0A0B'0C0D);
    ASSERT_TRUE(record.has_value());
    auto const packet = build_login_packet(*record);
    ASSERT_EQ(packet.size(), 101u);
    EXPECT_EQ(packet[0], 0x09);
    EXPECT_EQ(packet[1], 1);
    EXPECT_EQ(slice(packet, 2, 32), field("pilot", 32));
    EXPECT_EQ(slice(packet, 34, 32), field("secret", 32));
    EXPECT_EQ(u32_at(packet, 66), 0x0102'0304u);
    EXPECT_EQ(packet[70], 4);
    EXPECT_EQ(u16_at(packet, 71), 0xFF88);
    EXPECT_EQ(u16_at(packet, 73), 0);
    EXPECT_EQ(u16_at(packet, 75), 134);
    EXPECT_EQ(u16_at(packet, 77), LOGIN_BUILD_WORD_A);
    EXPECT_EQ(u16_at(packet, 79), LOGIN_BUILD_WORD_B);
    EXPECT_EQ(u32_at(packet, 81), LOGIN_BUILD_NUMBER);
    EXPECT_EQ(u32_at(packet, 85), 0x0A0B'0C0Du);
    EXPECT_EQ(slice(packet, 89, 12), Bytes(12, 0));
}

TEST(C2sLogin, EveryLoginPathSendsTheSameBuildNumbers)
{
    auto const first = build_client_login_record("pilot", "token", false);
    auto const again = build_client_login_record("pilot", "token", true);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(again.has_value());
    // Both records get the same machine id, client version, fixed id and timezone bias from
    // base::timezone_bias_minutes, whichever flag is passed.
    for (auto const* record : { &*first, &*again }) {
        EXPECT_EQ(record->machine_id, LOGIN_MACHINE_ID);
        EXPECT_EQ(record->client_version, 134);
        EXPECT_EQ(record->fixed_id, LOGIN_FIXED_ID);
        EXPECT_EQ(record->timezone_bias, base::timezone_bias_minutes());
    }
    EXPECT_EQ(first->new_user, 0);
    EXPECT_EQ(again->new_user, 1);
    auto a = build_login_packet(*first);
    auto b = build_login_packet(*again);
    // Bytes 2 to 100 match, so the flag is the only difference between the two packets and it
    // lives in byte 1.
    EXPECT_EQ(slice(a, 2, 99), slice(b, 2, 99));
}

TEST(C2sLogin, TheSentPacketTraceHidesThePassword)
{
    // A password of 32 'Z' fills its whole field, so any leaked password byte would appear as 90
    // in the trace.
    auto const record = build_login_record("pilot", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", false, 0, 0, 134, 0);
    ASSERT_TRUE(record.has_value());
    auto const line = format_sent_packet_trace(build_login_packet(*record).bytes());
    EXPECT_NE(line.find("<password hidden>"), std::string::npos);
    // 'Z' is 90; the name and every other field stay visible around the hidden password.
    EXPECT_EQ(line.find("90"), std::string::npos);
    // The name's bytes still appear as a comma-separated decimal list, so the trace hides only the
    // password field.
    EXPECT_NE(line.find("112, 105, 108, 111, 116"), std::string::npos);
}

// Login fields are measured in UTF-8 bytes and hold at most 32. A longer text returns NameTooLong
// or PasswordTooLong instead of being cut, so a 200-byte token is refused.
TEST(C2sLogin, TextsLongerThanTheirFieldAreRefusedNotCut)
{
    std::string const full(32, 'n');
    std::string const over(33, 'n');
    // Sixteen two-byte characters fill the field; seventeen are 34 bytes.
    std::string sixteen_wide;
    for (int i = 0; i < 16; ++i)
        sixteen_wide += "é";
    std::string const seventeen_wide = sixteen_wide + "é";
    std::string const token(200, 't');
    struct Case {
        char const* name;
        std::string_view user;
        std::string_view password;
        std::optional<BuildError> error;
    };
    Case const cases[] = {
        { "both fill their fields", full, full, std::nullopt },
        { "empty texts", "", "", std::nullopt },
        { "a name of two-byte characters that fills the field", sixteen_wide, "p", std::nullopt },
        { "a name one byte too long", over, "p", BuildError::NameTooLong },
        { "a name of 17 two-byte characters", seventeen_wide, "p", BuildError::NameTooLong },
        { "a password one byte too long", "pilot", over, BuildError::PasswordTooLong },
        { "a long sign-in token", "pilot", token, BuildError::PasswordTooLong },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const record = build_login_record(c.user, c.password, false, 0, 0, 134, 0);
        ASSERT_EQ(record.has_value(), !c.error.has_value());
        if (c.error) {
            EXPECT_EQ(record.error(), *c.error);
            continue;
        }
        auto const packet = build_login_packet(*record);
        EXPECT_EQ(slice(packet, 2, 32), field(c.user, 32));
        EXPECT_EQ(slice(packet, 34, 32), field(c.password, 32));
    }
    EXPECT_EQ(to_string(BuildError::NameTooLong), "name is longer than 32 bytes");
    EXPECT_EQ(to_string(BuildError::PasswordTooLong), "password is longer than 32 bytes");
}

// Copies count bytes starting at offset from the form. The ptrdiff_t casts match the iterator
// arithmetic type.
Bytes form_slice(RegistrationForm const& form, std::size_t offset, std::size_t count)
{
    return Bytes(
        form.begin() + static_cast<std::ptrdiff_t>(offset), form.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

// new_registration_buffer gives 766 bytes. The form puts kind 0x17 at 0 and text fields of 32, 64,
// 32 and 24 bytes at 1, 33, 97 and 129, then 'F' at 153 and 1 0 0 at 154. Every byte after that is
// zero.
TEST(C2sRegistration, FormHoldsTheFixedRecordInItsFields)
{
    auto form = new_registration_buffer();
    ASSERT_EQ(form.size(), 766u);
    build_registration_form(build_client_registration_record(), form);
    EXPECT_EQ(form[0], 0x17);
    EXPECT_EQ(form_slice(form, 1, 32), field("quellix", 32));
    EXPECT_EQ(form_slice(form, 33, 64), field("quellix@zorvane.net", 64));
    EXPECT_EQ(form_slice(form, 97, 32), field("quellix city", 32));
    EXPECT_EQ(form_slice(form, 129, 24), field("quellix state", 24));
    EXPECT_EQ(form[153], 'F');
    EXPECT_EQ(form_slice(form, 154, 3), (Bytes { 1, 0, 0 }));
    EXPECT_EQ(form_slice(form, 157, 766 - 157), Bytes(766 - 157, 0));
}

TEST(C2sRegistration, TextsAreCutToTheirFieldsAtCharacterBoundaries)
{
    // 31 ASCII bytes and a two-byte character: the character would end past the 32-byte field, so it is left out
    // rather than split.
    std::string const name = std::string(31, 'n') + "é";
    std::string const email(100, 'e');
    // Unlike login, registration texts are shortened instead of refused. A 100-byte email fills
    // its 64-byte field completely with no terminating zero.
    auto const record = build_registration_record(name, email, std::string(40, 'c'), std::string(30, 's'), false);
    auto form = new_registration_buffer();
    // Pre-filling with 0xAA shows which bytes build_registration_form writes and which it leaves
    // alone.
    form.fill(0xAA);
    build_registration_form(record, form);
    EXPECT_EQ(form_slice(form, 1, 32), field(std::string(31, 'n'), 32));
    EXPECT_EQ(form_slice(form, 33, 64), Bytes(64, 'e'));
    EXPECT_EQ(form_slice(form, 97, 32), Bytes(32, 'c'));
    EXPECT_EQ(form_slice(form, 129, 24), Bytes(24, 's'));
    // With the last argument false, byte 153 is 'M', where the fixed client record gives 'F'.
    EXPECT_EQ(form[153], 'M');
    EXPECT_EQ(form_slice(form, 154, 11), (Bytes { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    // The rest of the buffer is the caller's.
    EXPECT_EQ(form[165], 0xAA);
}

// The header is 0x32 plus the first record's 32-bit tick (1000 is E8 03 00 00). Each record is
// four 16-bit fields and a one-byte tick delta from that first tick. The delta is capped at 255,
// and a tick before the first also gives 255.
TEST(C2sDamage, TickDeltasCountFromTheFirstRecord)
{
    constexpr uint32_t base = 1000;
    struct Case {
        char const* name;
        uint32_t tick;
        uint8_t delta;
    };
    constexpr Case cases[] = {
        { "the same tick", base, 0 },
        { "one tick later", base + 1, 1 },
        { "254 ticks later", base + 254, 254 },
        { "255 ticks later", base + 255, 255 },
        { "300 ticks later", base + 300, 255 },
        { "one tick before the first", base - 1, 255 },
        { "far before the first", 0, 255 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DamageRecord const records[] = {
            { base, 0x0102, 0x0304, 0x0506, 0x0708 },
            { c.tick, 0x1112, 0x1314, 0x7FFF, 0x1718 },
        };
        auto const packets = build_damage_report(records);
        ASSERT_EQ(packets.size(), 1u);
        auto const& packet = packets[0];
        Bytes const expected { 0x32, 0xE8, 0x03, 0x00, 0x00, //
            0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x00, //
            0x12, 0x11, 0x14, 0x13, 0xFF, 0x7F, 0x18, 0x17, c.delta };
        EXPECT_EQ(used(packet), expected);
    }
}

TEST(C2sDamage, DeltaAcrossTheWrapOfGameTimeIsSmall)
{
    // Game time counts in 31 bits: tick 5 comes 21 ticks after 0x7FFFFFF0.
    DamageRecord const records[] = { { 0x7FFF'FFF0, 1, 0, 0, 0 }, { 5, 2, 0, 0, 0 } };
    auto const packets = build_damage_report(records);
    ASSERT_EQ(packets.size(), 1u);
    // The offset is 5 header bytes + 9 for the first record + 8, which lands on the second
    // record's delta byte. From 0x7FFFFFF0, reaching 0x7FFFFFFF takes 15 ticks, wrapping to 0
    // takes one more, and 5 more makes 21.
    EXPECT_EQ(packets[0][5 + 9 + 8], 21);
}

TEST(C2sDamage, NoRecordsGiveTheBareHeader)
{
    // Even with no records the builder returns one packet, carrying tick 0.
    auto const packets = build_damage_report({});
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(used(packets[0]), (Bytes { 0x32, 0, 0, 0, 0 }));
}

// Each packet holds at most 56 records: 5 + 9 * 56 = 509 bytes, within MAX_RELIABLE_PAYLOAD_BYTES.
// So 130 records split into 56, 56 and 18, in input order.
TEST(C2sDamage, ManyRecordsAreSplitIntoSendablePacketsWithNoneLost)
{
    struct Case {
        std::size_t records;
        std::vector<std::size_t> per_packet;
    };
    Case const cases[] = {
        { 1, { 1 } },
        { 56, { 56 } },
        { 57, { 56, 1 } },
        { 112, { 56, 56 } },
        { 130, { 56, 56, 18 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.records << " records");
        std::vector<DamageRecord> records;
        for (std::size_t i = 0; i < c.records; ++i)
            records.push_back({ static_cast<uint32_t>(5000 + 3 * i), static_cast<uint16_t>(i), 0, 0, 0 });
        auto const packets = build_damage_report(records);
        ASSERT_EQ(packets.size(), c.per_packet.size());
        std::size_t next = 0;
        for (std::size_t p = 0; p < packets.size(); ++p) {
            auto const& packet = packets[p];
            ASSERT_EQ(packet.size(), 5 + 9 * c.per_packet[p]);
            EXPECT_LE(packet.size(), MAX_RELIABLE_PAYLOAD_BYTES);
            EXPECT_EQ(packet[0], 0x32);
            // Each packet's deltas count from its own first record.
            EXPECT_EQ(u32_at(packet, 1), records[next].tick);
            for (std::size_t r = 0; r < c.per_packet[p]; ++r, ++next) {
                std::size_t const at = 5 + 9 * r;
                EXPECT_EQ(u16_at(packet, at), records[next].attacker);
                EXPECT_EQ(packet[at + 8], std::min<std::size_t>(3 * r, 255));
            }
        }
        // Every input record was found exactly once, across all packets and in input order.
        EXPECT_EQ(next, c.records);
    }
}

}
}
