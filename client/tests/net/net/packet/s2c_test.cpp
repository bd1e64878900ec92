// The server game packet parser: lengths, field offsets, the special length rules, texts and bit fields.
#include "net/packet/s2c.h"

#include "support/arena_settings_builder.h"
#include "support/server_packet_type.h"
#include "support/wire_builder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace quellix::net::packet {
namespace {

using Bytes = std::vector<uint8_t>;
using P = IncomingPacket;
using SP = ServerPacket;
using test::WireBuilder;

// What a parse gave, in one comparable line: "game 5", "ignored", or the error's text.
std::string outcome(IncomingPacket const& result)
{
    // The checks run in order Game, Ignored, Error. Any other alternative falls through to "core
    // packet". A game result is named by its wire type through test::server_packet_type, so a
    // parsed own-id packet reads "game 1".
    if (auto const* game = result.get_if<P::Game>())
        return fmt::format("game {}", test::server_packet_type(game->packet));
    if (result.is<P::Ignored>())
        return "ignored";
    if (auto const* error = result.get_if<P::Error>())
        return to_string(error->error);
    return "core packet";
}

// Parses raw bytes straight to that one-line string, so a test can compare a parse result, an
// ignore or an error text with a single EXPECT_EQ.
std::string outcome(Bytes const& bytes) { return outcome(parse_s2c_packet(bytes)); }

// Keeps only Game results. Ignored, Error and core results all become nullopt, so use outcome when
// the kind of failure matters.
std::optional<ServerPacket> game_of(Bytes const& bytes)
{
    auto const result = parse_s2c_packet(bytes);
    if (auto const* game = result.get_if<P::Game>())
        return game->packet;
    return std::nullopt;
}

// The variant a packet parses to; a test failure and an empty value when it parses to something else.
template <typename T>
T parsed_as(Bytes const& bytes)
{
    auto const packet = game_of(bytes);
    // ADD_FAILURE is non-fatal, so the test goes on with a default-constructed T. The message
    // parses the bytes again to show what they really gave.
    if (!packet || !packet->is<T>()) {
        ADD_FAILURE() << "parsed to " << outcome(bytes);
        return T {};
    }
    // Cannot be null here, since is<T>() was checked just above.
    return *packet->get_if<T>();
}

Bytes zeros(uint8_t type, std::size_t length)
{
    // The length must be at least 1 because the type byte is written at index 0. Every other byte
    // stays zero, so all fields read as zero.
    Bytes bytes(length, 0);
    bytes[0] = type;
    return bytes;
}

// Must match the parser's text for a too-short packet. Empty input also gives this text, with kind
// 0 (see the UnknownTypesAreRefused test).
std::string size_error_text(int kind) { return fmt::format("invalid game packet size for kind {}", kind); }

// Each row gives a type and its minimum length, counting the type byte, and each is checked at
// three lengths: one byte short must be refused with the size error, while exactly the minimum and
// seven bytes over must both parse. For type 1 (minimum 3, the type byte plus a 16-bit id) that
// means 2 bytes fail while 3 and 10 pass.
TEST(ServerPacketParser, EachTypeRefusesOneByteLessThanItsMinimum)
{
    struct Case {
        uint8_t type;
        std::size_t minimum;
    };
    Case const cases[] = {
        { 1, 3 },
        { 4, 3 },
        { 5, 21 },
        { 6, 10 },
        { 8, 13 },
        { 9, 15 },
        { 10, 28 },
        { 11, 7 },
        { 12, 3 },
        { 13, 5 },
        { 14, 3 },
        { 15, 1428 },
        { 16, 17 },
        { 18, 9 },
        { 19, 5 },
        { 20, 7 },
        { 21, 3 },
        { 22, 3 },
        { 24, 17 },
        { 26, 3 },
        { 28, 2 },
        { 29, 6 },
        { 30, 2 },
        { 31, 99 },
        { 32, 5 },
        { 34, 3 },
        { 35, 5 },
        { 36, 38 },
        { 37, 2 },
        { 40, 16 },
        { 41, 21 },
        { 42, 17 },
        { 43, 5 },
        { 44, 8 },
        { 45, 5 },
        { 46, 16 },
        { 48, 10 },
        { 50, 5 },
        { 52, 7 },
        { 53, 3 },
        { 54, 12 },
        { 55, 2 },
        { 57, 11 },
        { 58, 12 },
        { 61, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("type {}", c.type));
        // With a minimum of 2 (type 28), this is the type byte alone.
        EXPECT_EQ(outcome(zeros(c.type, c.minimum - 1)), size_error_text(c.type));
        EXPECT_EQ(outcome(zeros(c.type, c.minimum)), fmt::format("game {}", c.type));
        EXPECT_EQ(outcome(zeros(c.type, c.minimum + 7)), fmt::format("game {}", c.type));
    }
}

TEST(ServerPacketParser, TypesWithoutAMinimumTakeAnyLength)
{
    // These types need nothing past the type byte: the type byte alone, two bytes and 600 bytes
    // all parse as a game packet.
    for (uint8_t const type : { 2, 3, 17, 23, 27, 38, 39, 47, 49, 56, 59, 60 }) {
        SCOPED_TRACE(fmt::format("type {}", type));
        EXPECT_EQ(outcome(zeros(type, 1)), fmt::format("game {}", type));
        EXPECT_EQ(outcome(zeros(type, 2)), fmt::format("game {}", type));
        EXPECT_EQ(outcome(zeros(type, 600)), fmt::format("game {}", type));
    }
    // Too little data for a record gives empty lists.
    EXPECT_TRUE(parsed_as<SP::PlayerEntering>(zeros(3, 63)).players.empty());
    // The body here is two zero bytes. A remainder under three bytes is dropped, so the list is
    // empty.
    EXPECT_TRUE(parsed_as<SP::ArenaList>(zeros(47, 3)).arenas.size() == 0);
    // The type byte alone gives a default SelectBox.
    EXPECT_EQ(parsed_as<SP::SelectBox>(zeros(60, 1)), SelectBox {});
}

TEST(ServerPacketParser, UnknownTypesAreRefused)
{
    // Type 0 and the high types tried here are refused as unknown kinds, even with 30 bytes of
    // body.
    for (int const type : { 0, 67, 68, 128, 255 }) {
        SCOPED_TRACE(type);
        EXPECT_EQ(outcome(zeros(static_cast<uint8_t>(type), 30)), fmt::format("invalid game packet kind {}", type));
    }
    // Empty input has no type byte, so it is reported as a size error with kind 0, not as an
    // unknown kind.
    EXPECT_EQ(outcome(Bytes {}), size_error_text(0));
}

TEST(ServerPacketParser, FixedFieldsAtTheirOffsets)
{
    struct Case {
        char const* name;
        Bytes bytes;
        ServerPacket expected;
    };
    // Each row writes the type byte followed by its fields in wire order. The rows also pin the
    // value changes: bit 31 is cleared in the time words of types 8, 24 and 46 (0x80000005 becomes
    // 5); ship byte 0..7 becomes 1..8 and 8 or more becomes SPECTATOR_SHIP; any non-zero byte 2
    // becomes true; and partial trailing pairs are dropped. The login reply fills exactly 28
    // bytes, with its flag byte at index 19 and its last word at 24.
    Case const cases[] = {
        { "own id", WireBuilder(1).u16(0x1234), SP::OwnPlayerId { 0x1234 } },
        { "leaving", WireBuilder(4).u16(0xFFFE), SP::PlayerLeaving { 0xFFFE } },
        { "death", WireBuilder(6).u8(7).u16(11).u16(22).u16(333).u16(4), SP::PlayerDeath { 7, 11, 22, 333, 4 } },
        { "prize taken, time bit 31 cleared", WireBuilder(8).u32(0xFFFF'FFFF).u16(512).u16(513).i16(-3).u16(9),
            SP::PrizeTaken { 0x7FFF'FFFF, 512, 513, -3, 9 } },
        { "score", WireBuilder(9).u16(5).u32(100'000).u32(70'000).u16(12).u16(34),
            SP::ScoreUpdate { 5, 100'000, 70'000, 12, 34 } },
        { "login reply", WireBuilder(10).u8(2).u32(0xA1B2C3D4).fill(13).u8(1).fill(4).u32(0x01020304),
            SP::LoginReply { LoginResponse::BadPassword, 0xA1B2C3D4, true, 0x01020304 } },
        { "goal", WireBuilder(11).u16(3).u32(4000), SP::Goal { 3, 4000 } },
        { "kind 12 keeps its bytes", WireBuilder(12).u16(0xABCD).u8(9).u8(8), SP::WordAndBytes { 0xABCD, { 9, 8 } } },
        { "frequency", WireBuilder(13).u16(7).u16(9999), SP::FrequencyChange { 7, 9999 } },
        { "flag position", WireBuilder(18).u16(1).u16(512).u16(600).u16(3), SP::FlagPosition { 1, 512, 600, 3 } },
        { "flag claim", WireBuilder(19).u16(2).u16(40), SP::FlagClaim { 2, 40 } },
        { "flag victory", WireBuilder(20).u16(1).u32(123456), SP::FlagVictory { 1, 123456 } },
        { "kick off", WireBuilder(21).u16(17), SP::TurretKickOff { 17 } },
        { "flags dropped", WireBuilder(22).u16(18), SP::FlagsDropped { 18 } },
        { "security request", WireBuilder(24).u32(0x11111111).u32(0x22222222).u32(0x80000005).u32(0x44444444),
            SP::SecurityRequest { 0x11111111, 0x22222222, 5, 0x44444444 } },
        { "score reset", WireBuilder(26).u16(0xFFFF), SP::ScoreReset { 0xFFFF } },
        { "ship change, wire ship 0", WireBuilder(29).u8(0).u16(5).u16(100), SP::ShipChange { 1, 5, 100 } },
        { "ship change, wire ship 7", WireBuilder(29).u8(7).u16(5).u16(100), SP::ShipChange { 8, 5, 100 } },
        { "ship change, wire ship 8 spectates", WireBuilder(29).u8(8).u16(5).u16(100),
            SP::ShipChange { arena_settings::SPECTATOR_SHIP, 5, 100 } },
        { "ship change, wire ship 255", WireBuilder(29).u8(255).u16(5).u16(100),
            SP::ShipChange { arena_settings::SPECTATOR_SHIP, 5, 100 } },
        { "kind 30", WireBuilder(30).u8(2), SP::SwitchPacket<30> { true } },
        { "prize grant", WireBuilder(32).u16(3).i16(-7), SP::PrizeGrant { 3, -7 } },
        { "turf owners drop an odd byte", WireBuilder(34).u16(1).u16(2).u8(9), SP::TurfFlagOwners { { 1, 2 } } },
        { "points award drops a partial pair", WireBuilder(35).u16(1).u16(50).u16(2).u16(60).u16(3),
            SP::PointsAward { { { 1, 50 }, { 2, 60 } } } },
        { "kind 36",
            WireBuilder(36).u8(1).u16(2).u32(4).u32(8).u32(12).u32(16).u32(20).u32(24).u16(28).u16(30).u16(32).u32(34),
            SP::VictoryFigures { true, 2, 4, 8, 12, 16, 20, 24, 28, 30, 32, 34 } },
        { "crown set", WireBuilder(43).u32(500), SP::CrownSet { 500 } },
        { "crown toggle", WireBuilder(44).u8(1).u32(600).u16(0xFFFF), SP::CrownToggle { true, 600, 0xFFFF } },
        { "crown extend", WireBuilder(45).u32(700), SP::CrownExtend { 700 } },
        { "ball", WireBuilder(46).u8(2).u16(8000).u16(8100).i16(-20).i16(30).u16(0xFFFF).u32(0x80000009),
            SP::BallPosition { 2, 8000, 8100, -20, 30, 0xFFFF, 9 } },
        { "kind 48", WireBuilder(48).u8(1).u16(2).u16(3).u32(4).u8(5), SP::HeaderAndBytes { 1, 2, 3, 4, { 5 } } },
        { "server warp", WireBuilder(50).u16(512).u16(511), SP::ServerWarp { 512, 511 } },
        { "kind 52", WireBuilder(52).u16(9).u32(10), SP::WordAndNumber { 9, 10 } },
        { "lvz toggle", WireBuilder(53).u16(0x8005).u16(0x0006), SP::LvzToggle { { 0x8005, 0x0006 } } },
        { "damage reports", WireBuilder(55).u8(1), SP::DamageReports { true } },
        { "clear state", WireBuilder(63).u8(3), SP::ClearState { 3 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT ends the whole test at the first row that fails to parse. Later rows then go
        // unchecked, so the SCOPED_TRACE names the row that stopped it.
        auto const packet = game_of(c.bytes);
        ASSERT_TRUE(packet.has_value()) << outcome(c.bytes);
        // Checks the type mapping as well as the value, since two variants can share a type (see
        // 33 in the SpecialLengthRules test).
        EXPECT_EQ(test::server_packet_type(*packet), c.bytes[0]);
        EXPECT_TRUE(*packet == c.expected);
    }
}

TEST(ServerPacketParser, PositionPacketsAndTheirItemBlocks)
{
    // There are 21 fixed bytes (the type 5 minimum) and then a 10-byte item block. The block is
    // energy 1200, two 16-bit fields 12 and 345, and the 32-bit item word.
    Bytes const large = WireBuilder(5)
                            .u8(39)
                            .u16(0xBEEF)
                            .u16(8000)
                            .i16(-300)
                            .u16(17)
                            .i16(250)
                            .u8(0xAA)
                            .u8(0x25)
                            .u8(7)
                            .u16(9000)
                            .u16(1500)
                            .u16(0x8C43)
                            .u16(1200)
                            .u16(12)
                            .u16(345)
                            .u32(0xC000'0003);
    auto const position = parsed_as<SP::LargePosition>(large);
    EXPECT_TRUE(position
        == (SP::LargePosition { 39, 0xBEEF, 8000, -300, 17, 250, 0xAA, 0x25, 7, 9000, 1500, 0x8C43,
            ItemBlock { ItemBlockForm::Full, { 1200, 12, 345, 0xC000'0003 } } }));

    // There are 16 fixed bytes (the type 40 minimum) and then only 2 bytes, which give an
    // energy-only block with the other block fields zero.
    Bytes const small
        = WireBuilder(40).u8(20).u16(0x1234).u16(700).u8(9).u8(200).u8(31).u8(0x04).i16(-5).u16(800).i16(6).u16(999);
    EXPECT_TRUE(parsed_as<SP::SmallPosition>(small)
        == (SP::SmallPosition { 20, 0x1234, 700, 9, 200, 31, 0x04, -5, 800, 6,
            ItemBlock { ItemBlockForm::EnergyOnly, { 999, 0, 0, 0 } } }));

    // The tail decides the block's form: 10 bytes or more full, 2 to 9 the energy only, less nothing.
    struct Case {
        std::size_t tail;
        ItemBlockForm form;
    };
    // The tail is filled with 0x11, so each present field reads as a run of 0x11 bytes and each
    // absent one stays zero.
    Case const forms[] = {
        { 0, ItemBlockForm::Absent },
        { 1, ItemBlockForm::Absent },
        { 2, ItemBlockForm::EnergyOnly },
        { 9, ItemBlockForm::EnergyOnly },
        { 10, ItemBlockForm::Full },
        { 30, ItemBlockForm::Full },
    };
    for (auto const& c : forms) {
        SCOPED_TRACE(c.tail);
        Bytes tail(c.tail, 0x11);
        auto const block = parse_item_block(tail);
        EXPECT_EQ(block.form, c.form);
        // Energy reads 0x1111 whenever the block is not Absent. The 32-bit item word is filled
        // only in the Full form.
        EXPECT_EQ(block.block.energy, c.form == ItemBlockForm::Absent ? 0 : 0x1111);
        EXPECT_EQ(block.block.item_word, c.form == ItemBlockForm::Full ? 0x1111'1111u : 0u);
        // The same tail, put after a minimum-length small packet and a minimum-length large
        // packet, must give the very block parse_item_block gives. So both packet parsers hand
        // their trailing bytes to the one rule.
        auto bytes = zeros(40, 16);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        EXPECT_EQ(parsed_as<SP::SmallPosition>(bytes).items, block);
        bytes = zeros(5, 21);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        EXPECT_EQ(parsed_as<SP::LargePosition>(bytes).items, block);
    }
}

// One 64-byte record of the players-entering packet; the first byte is the type byte for the first record.
WireBuilder& entering_record(WireBuilder& w, uint8_t first, uint8_t ship, std::string_view name, std::string_view squad,
    uint16_t id, uint8_t flags)
{
    // The record is 1 + 1 + 1 + 20 + 20 + 4 + 4 + 2 × 6 + 1 = 64 bytes. The third byte (0xEE)
    // matches no field in the expected values. The two 32-bit fields and the two ids are derived
    // from id so that each record's values differ.
    return w.u8(first)
        .u8(ship)
        .u8(0xEE)
        .fixed_text(name, 20)
        .fixed_text(squad, 20)
        .u32(1000 + id)
        .u32(2000 + id)
        .u16(id)
        .u16(static_cast<uint16_t>(id + 1))
        .u16(5)
        .u16(6)
        .u16(0xFFFF)
        .u16(2)
        .u8(flags);
}

TEST(ServerPacketParser, PlayersEntering)
{
    WireBuilder w;
    entering_record(w, 3, 0, "Kestrel", "Wings", 10, 0x01);
    entering_record(w, 0x77, 8, "TwentyCharacterName!", "", 11, 0x80);
    w.u8(1).u8(2);
    // Two 64-byte records plus two leftover bytes, which must be dropped rather than fail the
    // parse.
    ASSERT_EQ(w.size(), 130u);
    // Only the first record's lead byte is the packet type. The second record's lead byte 0x77 is
    // simply not read as a field.
    auto const entering = parsed_as<SP::PlayerEntering>(w);
    ASSERT_EQ(entering.players.size(), 2u);
    // Ship byte 0 becomes ship 1. Flags 0x01 gives a crown and no bot, while the second record's
    // 0x80 gives a bot and no crown.
    EXPECT_TRUE(entering.players[0]
        == (EnteringPlayer { 1, "Kestrel", "Wings", 1010, 2010, 10, 11, 5, 6, 0xFFFF, 2, true, false }));
    auto const& second = entering.players[1];
    EXPECT_EQ(second.ship, arena_settings::SPECTATOR_SHIP);
    EXPECT_EQ(second.name, "TwentyCharacterName!"); // no NUL: all 20 bytes
    EXPECT_EQ(second.squad, "");
    EXPECT_FALSE(second.crown);
    EXPECT_TRUE(second.bot);

    // A name that is not UTF-8 fails the whole packet, even in a later record.
    WireBuilder bad;
    entering_record(bad, 3, 0, "Fine", "", 1, 0);
    entering_record(bad, 0, 0, "Bad\xff", "", 2, 0);
    // The index counts within the name field, not the packet. A bad second record fails the whole
    // packet even though the first parsed.
    EXPECT_EQ(outcome(bad), "invalid utf-8 sequence of 1 bytes from index 3");
    WireBuilder bad_squad;
    entering_record(bad_squad, 3, 0, "Fine", "\xe2\x82", 1, 0);
    // 0xE2 0x82 starts a three-byte sequence that the field ends before completing, so it is
    // reported as incomplete rather than invalid.
    EXPECT_EQ(outcome(bad_squad), "incomplete utf-8 byte sequence from index 0");
}

TEST(ServerPacketParser, ChatTextsAndTypes)
{
    auto const chat = [](uint8_t type, std::string_view text) {
        // The layout is type 7, the chat type byte, a second byte, a 16-bit player, then
        // NUL-terminated text. The 5-byte header is the type 7 minimum.
        return WireBuilder(7).u8(type).u8(3).u16(42).nul_text(text).build();
    };
    EXPECT_TRUE(parsed_as<SP::Chat>(chat(2, "hello")) == (SP::Chat { 2, 3, 42, "hello" }));
    struct Case {
        uint8_t wire;
        uint8_t kept;
    };
    // Only wire types 0..9 and 79 survive. Every other value tried here becomes 0.
    Case const types[]
        = { { 0, 0 }, { 1, 1 }, { 9, 9 }, { 10, 0 }, { 12, 0 }, { 78, 0 }, { 79, 79 }, { 80, 0 }, { 255, 0 } };
    for (auto const& c : types) {
        SCOPED_TRACE(c.wire);
        EXPECT_EQ(parsed_as<SP::Chat>(chat(c.wire, "x")).chat_type, c.kept);
    }

    // Windows-1252: the 0x80-0x9F row through the table, its five holes as "?", the rest as ISO 8859-1; bytes
    // after the NUL are ignored.
    Bytes text_bytes = WireBuilder(7)
                           .u8(2)
                           .u8(0)
                           .u16(1)
                           .u8(0x80)
                           .u8(0x81)
                           .u8(0x8D)
                           .u8(0x8F)
                           .u8(0x90)
                           .u8(0x9D)
                           .u8(0x9F)
                           .u8(0xE9)
                           .u8(0xA0)
                           .u8('a')
                           .u8(0)
                           .u8(0xFF);
    // The mapping traced is: 0x80 becomes the euro sign; 0x81, 0x8D, 0x8F, 0x90 and 0x9D each
    // become "?"; 0x9F becomes Y with diaeresis; 0xE9 and 0xA0 map to the same code points. The
    // 0xFF after the NUL never appears.
    EXPECT_EQ(parsed_as<SP::Chat>(text_bytes).text, "\u20ac?????\u0178\u00e9\u00a0a");

    // Text without a terminating NUL is refused, not cut at the end of the packet.
    EXPECT_EQ(outcome(WireBuilder(7).u8(2).u8(0).u16(1).text("no end")), "data provided does not contain a nul");
    EXPECT_EQ(outcome(zeros(7, 4)), size_error_text(7));
    // A 5-byte packet meets the length minimum but has no room for a NUL, so the text check
    // reports it.
    EXPECT_EQ(outcome(WireBuilder(7).u8(2).u8(0).u16(1)), "data provided does not contain a nul");
    // Byte 5 is the NUL, so the text is empty.
    EXPECT_EQ(parsed_as<SP::Chat>(zeros(7, 6)).text, "");
}

TEST(ServerPacketParser, LoginResponseCodes)
{
    using enum LoginResponse;
    // Wire codes 0..19 in order. PermissionOnly appears both at 5 and at 9, and every code from 20
    // up becomes Restricted, so this enum cannot be turned back into the wire byte.
    LoginResponse const expected[] = { Ok, Unregistered, BadPassword, ArenaFull, LockedOut, PermissionOnly,
        SpectateOnly, HighPoints, ConnectionSlow, PermissionOnly, ServerFull, InvalidName, OffensiveName, NoBiller,
        ServerBusy, UsageLow, Restricted, Demo, TooManyDemo, DemoDisabled };
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        // pad_to(28) brings each reply to the type 10 minimum, with every other field zero.
        auto const reply = parsed_as<SP::LoginReply>(WireBuilder(10).u8(static_cast<uint8_t>(code)).pad_to(28));
        EXPECT_EQ(reply.response, code < 20 ? expected[code] : Restricted);
    }
    EXPECT_EQ(to_string(BadPassword), "BadPassword");
    EXPECT_EQ(to_string(DemoDisabled), "DemoDisabled");
    EXPECT_EQ(to_string(PermissionOnly), "PermissionOnly");
    // Any non-zero byte at 19 asks for the registration form.
    EXPECT_TRUE(parsed_as<SP::LoginReply>(WireBuilder(10).fill(18).u8(0x80).pad_to(28)).registration_wanted);
    // Byte 19 is zero while everything after it is 0xFF, so only that one byte decides the flag.
    EXPECT_FALSE(parsed_as<SP::LoginReply>(WireBuilder(10).fill(18).u8(0).pad_to(28, 0xFF)).registration_wanted);
}

TEST(ServerPacketParser, SpecialLengthRules)
{
    // 14: no host field, or host 0xFFFF, means detach.
    EXPECT_TRUE(parsed_as<SP::TurretAttach>(WireBuilder(14).u16(3)).detaches());
    EXPECT_TRUE(parsed_as<SP::TurretAttach>(WireBuilder(14).u16(3).u8(4)) == (SP::TurretAttach { 3, 0xFFFF }));
    EXPECT_TRUE(parsed_as<SP::TurretAttach>(WireBuilder(14).u16(3).u16(0xFFFF)).detaches());
    EXPECT_TRUE(parsed_as<SP::TurretAttach>(WireBuilder(14).u16(3).u16(8)) == (SP::TurretAttach { 3, 8 }));

    // 28: one byte after the type is the one-byte form, two or more the two-byte form.
    EXPECT_EQ(outcome(zeros(28, 1)), size_error_text(28));
    // The type byte alone fails against the minimum of 2. Exactly two bytes fill the one-byte
    // alternative, and three or more fill the 16-bit one with the trailing byte unread.
    EXPECT_TRUE(parsed_as<SP::ExtraPositionData>(WireBuilder(28).u8(1)) == (SP::ExtraPositionData { 1, std::nullopt }));
    EXPECT_TRUE(parsed_as<SP::ExtraPositionData>(WireBuilder(28).u16(0x0201).u8(9))
        == (SP::ExtraPositionData { std::nullopt, 0x0201 }));

    // 33: exactly one byte is the empty form; 2 to 16 are too short for the brick line.
    EXPECT_TRUE(game_of(zeros(33, 1))->is<SP::EmptyPacket<33>>());
    EXPECT_EQ(test::server_packet_type(*game_of(zeros(33, 1))), 33);
    for (std::size_t length = 2; length <= 16; ++length)
        EXPECT_EQ(outcome(zeros(33, length)), size_error_text(33)) << length;
    auto const brick = WireBuilder(33).u16(10).u16(11).u16(12).u16(13).u16(4).u16(0xBEEF).u32(0xFFFF'FFF0);
    // As in other time words, bit 31 is cleared: 0xFFFFFFF0 becomes 0x7FFFFFF0.
    EXPECT_TRUE(parsed_as<SP::BrickDrop>(brick) == (SP::BrickDrop { 10, 11, 12, 13, 4, 0xBEEF, 0x7FFF'FFF0 }));
    EXPECT_EQ(test::server_packet_type(*game_of(brick)), 33);
    // The variant index cannot stand in for the type: type 1 sits at 0, BrickDrop at 32, the empty
    // form at 33 and type 34 at 34.
    EXPECT_EQ(game_of(brick)->value.index(), 32u);
    EXPECT_EQ(game_of(zeros(33, 1))->value.index(), 33u);
    EXPECT_EQ(game_of(zeros(34, 3))->value.index(), 34u);
    EXPECT_EQ(game_of(zeros(1, 3))->value.index(), 0u);

    // 51: the text's NUL must be there.
    EXPECT_EQ(outcome(zeros(51, 1)), "data provided does not contain a nul");
    // UTF-8 bytes pass through unchanged here. Run through the Windows-1252 table used for chat,
    // 0xC3 0xA9 would come out as two other characters.
    EXPECT_TRUE(
        parsed_as<SP::ServerText>(WireBuilder(51).nul_text("caf\xc3\xa9")) == (SP::ServerText { "caf\xc3\xa9" }));

    // 63: no flag byte is nothing to do.
    EXPECT_EQ(outcome(zeros(63, 1)), "ignored");
}

TEST(ServerPacketParser, TheTextPairChecksInOrder)
{
    // The first text field fills bytes 1..256, and the second fills 257..273, so a full packet is
    // 274 bytes. first_full leaves no NUL in the first field.
    auto const first_full = [] { return WireBuilder(25).text("one").pad_to(257, 'a'); };
    struct Case {
        char const* name;
        Bytes bytes;
        std::string expected;
    };
    // Each row breaks one step while everything before it is valid. The failure reported is
    // therefore that step's own error: the size, the NUL or the UTF-8 of the first field, then the
    // same three for the second.
    Case const cases[] = {
        { "shorter than the first field", WireBuilder(25).nul_text("one").pad_to(256), size_error_text(25) },
        { "first field without NUL", first_full().pad_to(274), "data provided does not contain a nul" },
        { "first field not UTF-8", WireBuilder(25).text("\xff").pad_to(274),
            "invalid utf-8 sequence of 1 bytes from index 0" },
        { "shorter than the second field", WireBuilder(25).nul_text("one").pad_to(273), size_error_text(25) },
        { "second field without NUL", WireBuilder(25).nul_text("one").pad_to(257).pad_to(274, 'b'),
            "data provided does not contain a nul" },
        { "second field not UTF-8", WireBuilder(25).nul_text("one").pad_to(257).text("x\xc0").pad_to(274),
            "invalid utf-8 sequence of 1 bytes from index 1" },
        { "both fine", WireBuilder(25).nul_text("one").pad_to(257).nul_text("two").pad_to(300), "game 25" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.bytes), c.expected);
    }
    // cases[6] is the "both fine" row, so this index must follow the table's order.
    EXPECT_TRUE(parsed_as<SP::TextPair>(cases[6].bytes) == (SP::TextPair { "one", "two" }));
}

TEST(ServerPacketParser, FileNamesAndMapInformation)
{
    // The first record is 24 bytes: a 16-byte name and two 32-bit words. The last record has room
    // for only 20 bytes, so it comes out with size 0 and the flag false.
    auto const info = WireBuilder(41)
                          .fixed_text("arena.lvl", 16)
                          .u32(0xDEADBEEF)
                          .u32(123456)
                          .fixed_text("sixteen_chars.lz", 16)
                          .u32(0x0BADF00D);
    // 1 + 24 + 20 bytes, so the second record lacks its size word.
    ASSERT_EQ(info.size(), 1u + 24 + 20);
    EXPECT_TRUE(parsed_as<SP::MapInformation>(info)
        == (SP::MapInformation {
            { { "arena.lvl", 0xDEADBEEF, 123456, true }, { "sixteen_chars.lz", 0x0BADF00D, 0, false } } }));
    // A partial record under 20 bytes is dropped.
    auto longer = info.build();
    // 19 more bytes do not add a third record. A piece under 20 bytes is dropped.
    longer.insert(longer.end(), 19, 'x');
    EXPECT_EQ(parsed_as<SP::MapInformation>(longer).files.size(), 2u);
    // The 21-byte minimum is one 20-byte record, whose name fails at its own index 3.
    EXPECT_EQ(outcome(WireBuilder(41).text("bad\xfe").pad_to(21)), "invalid utf-8 sequence of 1 bytes from index 3");

    auto const file = WireBuilder(42).fixed_text("b.lvz", 16).u8(0x78).u8(0x9C);
    EXPECT_TRUE(parsed_as<SP::MapFile>(file) == (SP::MapFile { "b.lvz", { 0x78, 0x9C } }));
    // The name alone meets the 17-byte minimum and gives an empty data list. 16 bytes, which is
    // the name cut short, fail.
    EXPECT_TRUE(parsed_as<SP::MapFile>(WireBuilder(42).fixed_text("c.lvl", 16)) == (SP::MapFile { "c.lvl", {} }));
    EXPECT_TRUE(parsed_as<SP::FileBytes>(WireBuilder(16).fixed_text("d", 16).u8(5)) == (SP::FileBytes { "d", { 5 } }));
    EXPECT_EQ(outcome(zeros(42, 16)), size_error_text(42));
    EXPECT_EQ(outcome(zeros(16, 16)), size_error_text(16));
    // 0xC3 followed by 'z' is a lead byte without its continuation, so it is reported as invalid
    // at index 0.
    EXPECT_EQ(outcome(WireBuilder(42).text("\xc3").pad_to(17, 'z')), "invalid utf-8 sequence of 1 bytes from index 0");

    // Reads 16 bytes from offset 1. With no NUL, all 16 bytes are kept: "abc" followed by thirteen
    // 'z'.
    auto const text = read_fixed_text(WireBuilder(42).text("abc").pad_to(20, 'z').build(), 1, 16);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "abczzzzzzzzzzzzz");
    // Offset 10 plus 16 bytes ends past the 20-byte buffer, so it is refused with the size error
    // for the kind in byte 0.
    auto const past = read_fixed_text(zeros(42, 20), 10, 16);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error(), PacketError::invalid_game_size(42));
    // Offset plus length overflows size_t here, and the read is still refused.
    EXPECT_FALSE(read_fixed_text(zeros(42, 20), SIZE_MAX, 2).has_value());
}

TEST(ServerPacketParser, ArenaList)
{
    // Each record is a NUL-terminated name and a signed 16-bit count. A negative count is stored
    // as its magnitude with the flag set. An empty name is allowed, and the single trailing byte 7
    // is dropped.
    auto const list = WireBuilder(47).nul_text("public").i16(12).nul_text("duel").i16(-5).nul_text("").i16(0).u8(7);
    EXPECT_TRUE(parsed_as<SP::ArenaList>(list)
        == (SP::ArenaList { { { "public", 12, false }, { "duel", 5, true }, { "", 0, false } } }));
    EXPECT_TRUE(parsed_as<SP::ArenaList>(WireBuilder(47).nul_text("x").u16(0xFFFB))
        == (SP::ArenaList { { { "x", 5, true } } }));
    // -32768 becomes 32768 with the flag set, so the stored count holds values beyond 16 bits.
    EXPECT_TRUE(parsed_as<SP::ArenaList>(WireBuilder(47).nul_text("y").i16(-32768))
        == (SP::ArenaList { { { "y", 32768, true } } }));
    // With no NUL, the arena list reports a size error, unlike the text types above, which report
    // the missing NUL.
    EXPECT_EQ(outcome(WireBuilder(47).text("nonul")), size_error_text(47));
    // At least three bytes remain, so a record must be complete. A name followed by one count byte
    // is refused.
    EXPECT_EQ(outcome(WireBuilder(47).nul_text("ab").u8(1)), size_error_text(47));
    EXPECT_EQ(outcome(WireBuilder(47).nul_text("a\xff").i16(1)), "invalid utf-8 sequence of 1 bytes from index 1");
    // One or two bytes left over are dropped.
    EXPECT_EQ(parsed_as<SP::ArenaList>(WireBuilder(47).nul_text("a").i16(1).u8('b').u8('c')).arenas.size(), 1u);
}

TEST(ServerPacketParser, LvzModifyRecords)
{
    // Each record is 11 bytes: a change mask, a 16-bit word with the id shifted left by 1 and the
    // map flag in bit 0, x and y words, an image byte, a layer byte, and a word with the display
    // time in its low 12 bits and the mode in its top 4. The trailing 10 bytes are one short of a
    // record and are dropped.
    auto const modify = WireBuilder(54)
                            // a screen object: id 5, x anchor 3 with offset -2, y anchor 13 (kept as 0) with offset 7
                            .u8(0x0F)
                            .u16(5 << 1)
                            .u16(static_cast<uint16_t>((-2 << 4) | 3))
                            .u16(static_cast<uint16_t>((7 << 4) | 13))
                            .u8(4)
                            .u8(7)
                            .u16(0x6ABC)
                            // a map object at (-100, 2000)
                            .u8(0x01)
                            .u16((300 << 1) | 1)
                            .i16(-100)
                            .i16(2000)
                            .u8(9)
                            .u8(3)
                            .u16(0x4123)
                            .fill(10);
    auto const messages = parsed_as<SP::LvzModify>(modify).messages;
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].change_mask, 0x0F);
    // For screen objects, each coordinate word keeps its anchor in the low 4 bits and a signed
    // offset in the upper 12: (-2 << 4) | 3 reads back as x -2 with anchor 3.
    EXPECT_EQ(messages[0].object,
        (lvz::ObjectDefinition { .id = 5,
            .is_map_object = false,
            .x = -2,
            .y = 7,
            .horizontal_anchor = 3,
            .vertical_anchor = 0,
            .image = 4,
            .layer = base::Layer::Top,
            .display_time = 0xABC,
            .display_mode = lvz::LvzDisplayMode::ZoneOnly }));
    EXPECT_EQ(messages[1].change_mask, 0x01);
    // For map objects, x and y are plain signed words, and both anchors come out as 12.
    EXPECT_EQ(messages[1].object,
        (lvz::ObjectDefinition { .id = 300,
            .is_map_object = true,
            .x = -100,
            .y = 2000,
            .horizontal_anchor = 12,
            .vertical_anchor = 12,
            .image = 9,
            .layer = base::Layer::Balls,
            .display_time = 0x123,
            .display_mode = lvz::LvzDisplayMode::OwnDeath }));
}

// A batched record built field by field, the inverse of the layout the parser reads.
Bytes batched_record(bool large, uint16_t player, uint8_t status, uint16_t time10, uint8_t rotation, uint16_t x,
    uint16_t y, int16_t vx, int16_t vy)
{
    // The velocities are packed as 14-bit two's complement, so -1 becomes 0x3FFF.
    auto const vx_bits = static_cast<uint32_t>(vx) & 0x3FFF;
    auto const vy_bits = static_cast<uint32_t>(vy) & 0x3FFF;
    WireBuilder w;
    // A large record starts with a 16-bit word holding the player in its low 10 bits and the
    // status in its top 6. A small record uses one player byte and has no status, so records are
    // 11 and 10 bytes.
    if (large)
        w.u16(static_cast<uint16_t>(player | (status << 10)));
    else
        w.u8(static_cast<uint8_t>(player));
    // The time takes the low 10 bits and the rotation the top 6.
    w.u16(static_cast<uint16_t>(time10 | (rotation << 10)));
    // x takes bits 0..13 and y bits 14..27, and the x velocity's bits 0..3 fill bits 28..31.
    w.u32(x | (static_cast<uint32_t>(y) << 14) | ((vx_bits & 0xF) << 28));
    // The y velocity takes the low 14 bits, and the x velocity's bits 4..5 take the top two.
    w.u16(static_cast<uint16_t>(vy_bits | (((vx_bits >> 4) & 3) << 14)));
    // The last byte holds the x velocity's bits 6..13, which include its sign bit.
    w.u8(static_cast<uint8_t>(vx_bits >> 6));
    return w;
}

TEST(ServerPacketParser, BatchedPositions)
{
    using Form = BatchedPosition::Form;
    Bytes small { 57 };
    for (auto const& record : { batched_record(false, 0x5A, 0, 0x2AB, 39, 0x3ABC, 0x1234, -1234, 4321),
             batched_record(false, 0xFF, 0, 0x3FF, 63, 0x3FFF, 0x3FFF, 8191, -8192) })
        small.insert(small.end(), record.begin(), record.end());
    // Nine bytes are one short of a 10-byte small record.
    small.insert(small.end(), 9, 0xFF); // a partial record is dropped
    auto const batch = parsed_as<SP::BatchedSmall>(small).positions;
    ASSERT_EQ(batch.size(), 2u);
    // The field order is: form, status (always 0 in small records), player, time, x, y, x
    // velocity, y velocity, rotation. The values are the largest each field can carry, and the
    // 14-bit minimum -8192.
    EXPECT_EQ(batch[0], (BatchedPosition { Form::Small, 0, 0x5A, 0x2AB, 0x3ABC, 0x1234, -1234, 4321, 39 }));
    EXPECT_EQ(batch[1], (BatchedPosition { Form::Small, 0, 0xFF, 0x3FF, 0x3FFF, 0x3FFF, 8191, -8192, 63 }));

    Bytes large { 58 };
    // Player 1023 is the largest 10-bit value and must not spill into the status bits.
    auto const record = batched_record(true, 1023, 0x2A, 5, 1, 100, 200, -1, 1);
    large.insert(large.end(), record.begin(), record.end());
    EXPECT_EQ(parsed_as<SP::BatchedLarge>(large).positions,
        (std::vector<BatchedPosition> { { Form::Large, 0x2A, 1023, 5, 100, 200, -1, 1, 1 } }));

    // Known answers straight from the bytes: the top byte of the x velocity alone holds its sign.
    Bytes sign_only(11, 0);
    sign_only[0] = 57;
    sign_only[10] = 0xFF;
    // Byte 10 is the record's last byte. Its 0xFF sets x velocity bits 6..13, giving 0x3FC0, which
    // as a 14-bit signed value is -64.
    EXPECT_EQ(parsed_as<SP::BatchedSmall>(sign_only).positions.at(0).velocity_x, -64);
    Bytes low_bits(12, 0);
    low_bits[0] = 58;
    low_bits[8] = 0xF0; // x velocity bits 0-3
    low_bits[10] = 0xC0; // x velocity bits 4-5
    // Bits 0..3 and 4..5 together give 0x3F, which is 63 with the sign bit clear.
    EXPECT_EQ(parsed_as<SP::BatchedLarge>(low_bits).positions.at(0).velocity_x, 63);
}

TEST(ServerPacketParser, ArenaSettingsAreDecodedAndShared)
{
    // Every byte other than these two set fields comes from the builder.
    auto const record = test::ArenaSettingsBuilder()
                            .ship_i16(1, arena_settings::ship_offset::BOMB_SPEED, 2000)
                            .i16(arena_settings::record_offset::POSITION_SEND_DELAY, 250)
                            .bytes();
    auto const settings = parsed_as<SP::ArenaSettings>(record);
    // The decoded settings are held behind a pointer, and ship(1) returns a pointer as well.
    ASSERT_TRUE(settings.settings != nullptr);
    EXPECT_EQ(settings.settings->ship(1)->bomb_speed, 2000);
    EXPECT_EQ(settings.settings->position_send_delay, 250);

    // Bytes past the record are cut off.
    auto longer = record;
    longer.resize(1500, 0xAB);
    // Only the record's own bytes are decoded, so the 0xAB padding changes nothing.
    EXPECT_TRUE(parsed_as<SP::ArenaSettings>(longer) == settings);
    auto shorter = record;
    shorter.pop_back();
    // One byte under the record fails against the type 15 minimum.
    EXPECT_EQ(outcome(shorter), size_error_text(15));
}

TEST(ServerPacketParser, ExtensionTypesNeverFailOnTheirBodies)
{
    struct Case {
        char const* name;
        Bytes bytes;
        std::string expected;
    };
    // Problems in these bodies give "ignored" or still give a packet. The one error is the type 61
    // length minimum of 2. Wrong versions of 62, 64 and 66, a 62 under 12 bytes, an empty 65 and
    // an extra byte on 66 are ignored, while 60 without a NUL and 61 with a wrong version still
    // parse.
    Case const cases[] = {
        { "select box without NUL", WireBuilder(60).text("title"), "game 60" },
        { "rich HUD, type byte alone", zeros(61, 1), size_error_text(61) },
        { "rich HUD, wrong version", WireBuilder(61).u8(2).u8(4).u16(0), "game 61" },
        { "notification, 11 bytes", zeros(62, 11), "ignored" },
        { "notification, 12 bytes", WireBuilder(62).u8(1).pad_to(12), "game 62" },
        { "notification, wrong version", WireBuilder(62).u8(2).pad_to(20), "ignored" },
        { "upload target, wrong version", WireBuilder(64).u8(2).u8(0).u8(0), "ignored" },
        { "upload target cleared", WireBuilder(64).u8(1).u8(0).u8(0), "game 64" },
        { "player entries, empty body", zeros(65, 1), "ignored" },
        { "player entries, no records", WireBuilder(65).u8(1), "game 65" },
        { "cosmetics, trailing byte", WireBuilder(66).u8(1).u8(1).u8(0).u8(0).u8(0), "ignored" },
        { "cosmetics, unavailable", WireBuilder(66).u8(1).u8(1).u8(0).u8(0), "game 66" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.bytes), c.expected);
    }
    auto const rich = parsed_as<SP::RichHud>(WireBuilder(61).u8(1).u8(4).u16(0));
    // The bytes 1, 4 and a zero word parse to one RemoveAll command.
    EXPECT_EQ(rich.commands, (std::vector<RichHudCommand> { { RichHudCommand::RemoveAll {} } }));
    auto const card
        = parsed_as<SP::ServerNotification>(WireBuilder(62).u8(1).u16(7).u8(1).u8(0).u32(0).u16(0).text("hi"));
    EXPECT_EQ(card.text, "hi");
    EXPECT_EQ(card.id, 7);
}

}
}
