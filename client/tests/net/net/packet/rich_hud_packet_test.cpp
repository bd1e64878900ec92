// The rich HUD packet body: records, element kinds and the checks that skip a record or end the list.
#include "net/packet/rich_hud_packet.h"

#include "support/wire_builder.h"

#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace quellix::net::packet {
namespace {

using Bytes = std::vector<uint8_t>;
using test::WireBuilder;
using Upsert = RichHudCommand::Upsert;

// A record: type, payload length, payload.
WireBuilder& record(WireBuilder& body, uint8_t type, Bytes const& payload)
{
    // The length field is taken from the payload itself, so a record is consistent unless a case
    // writes its header by hand.
    return body.u8(type).u16(static_cast<uint16_t>(payload.size())).bytes(payload);
}

// An element payload's 13-byte header.
WireBuilder element_header(uint16_t id, uint8_t kind, uint8_t anchor = 4)
{
    WireBuilder header;
    // The field order is id, group, anchor, x, y, level, flags, lifetime, kind, as the
    // expectations for the first record in ReadsEveryKind confirm. 2+1+1+2+2+1+1+2+1 makes 13
    // bytes.
    header.u16(id).u8(2).u8(anchor).i16(-60).i16(30).u8(10).u8(3).u16(400).u8(kind);
    return header;
}

Bytes text_payload(uint16_t id, std::string_view text, std::size_t declared, std::size_t extra = 0)
{
    auto w = element_header(id, 1);
    // After the header come a byte, four colour bytes, a byte, the declared text length and the
    // text. `extra` adds bytes after the text that the parse must ignore, while a declared length
    // beyond the payload makes the record bad.
    w.u8(64).u8(255).u8(208).u8(64).u8(255).u8(1).u8(static_cast<uint8_t>(declared)).text(text).fill(extra, '#');
    return w;
}

TEST(RichHudPacket, ReadsEveryKind)
{
    // The leading byte 1 is the version. With any other value the parse returns nothing.
    WireBuilder body(1);
    record(body, 1, text_payload(10, "GO!", 3, 2));
    // Colours are read as little-endian u32s, so 0x28FFFFFF comes out as FF, FF, FF, 28 in the
    // expected panel.
    record(body, 1, element_header(1, 2).u16(280).u16(96).u8(12).u8(14).u8(22).u8(190).u32(0x28FFFFFF).u8(1).u8(10));
    record(body, 1, element_header(5, 3).u32(9000).u8(20).u32(0xFFFFFFFF).u8(2).u8(5).u16(1000));
    record(body, 1, element_header(3, 4).u16(17).u8(14).u32(0).u8(1));
    record(body, 1, element_header(2, 5).u16(3).u16(2).u8(30).u32(0xFF60AA60).u32(0xFF6E6EFF));
    record(body, 1, element_header(24, 6).u8(64).u16(26).u32(0x6EB4DC50).u32(0xFFFFFFFF).u8(2).u8(21));
    auto const commands = parse_rich_hud_packet(body.build());
    ASSERT_EQ(commands.size(), 6u);

    auto const& text = std::get<Upsert>(commands[0].value).element;
    EXPECT_EQ(text.id, 10);
    EXPECT_EQ(text.group, 2);
    EXPECT_EQ(text.anchor, 4);
    EXPECT_EQ(text.x, -60);
    EXPECT_EQ(text.y, 30);
    EXPECT_EQ(text.level, 10);
    EXPECT_EQ(text.flags, 3);
    EXPECT_EQ(text.lifetime, 400);
    ASSERT_TRUE(std::holds_alternative<RichHudText>(text.fields)) << "kind 1 is a text";
    EXPECT_EQ(std::get<RichHudText>(text.fields), (RichHudText { 64, { 255, 208, 64, 255 }, 1, "GO!" }));
    EXPECT_FALSE(text.fading);

    EXPECT_EQ(std::get<RichHudPanel>(std::get<Upsert>(commands[1].value).element.fields),
        (RichHudPanel { 280, 96, { 12, 14, 22, 190 }, { 0xFF, 0xFF, 0xFF, 0x28 }, 1, 10 }));
    EXPECT_EQ(std::get<RichHudTimer>(std::get<Upsert>(commands[2].value).element.fields),
        (RichHudTimer { 9000, 20, { 255, 255, 255, 255 }, 2, 5, 1000 }));
    EXPECT_EQ(std::get<RichHudPlayer>(std::get<Upsert>(commands[3].value).element.fields),
        (RichHudPlayer { 17, 14, { 0, 0, 0, 0 }, 1 }));
    EXPECT_EQ(std::get<RichHudPips>(std::get<Upsert>(commands[4].value).element.fields),
        (RichHudPips { 3, 2, 30, { 0x60, 0xAA, 0x60, 0xFF }, { 0xFF, 0x6E, 0x6E, 0xFF } }));
    EXPECT_EQ(std::get<RichHudIcon>(std::get<Upsert>(commands[5].value).element.fields),
        (RichHudIcon { 64, 26, { 0x50, 0xDC, 0xB4, 0x6E }, { 255, 255, 255, 255 }, 2, 21 }));
}

TEST(RichHudPacket, RemovalCommands)
{
    WireBuilder body(1);
    // The payload is read as little-endian u16 ids: bytes 1,0 give 1 and bytes 2,0 give 2.
    record(body, 2, Bytes { 1, 0, 2, 0, 9 }); // the odd last byte is ignored
    // A group removal takes its first byte as the group, so 99 is surplus.
    record(body, 3, Bytes { 7, 99 });
    // A removal of every element carries no data, so these three bytes are not read.
    record(body, 4, Bytes { 1, 2, 3 });
    record(body, 3, Bytes {}); // a group removal needs its byte
    EXPECT_EQ(parse_rich_hud_packet(body.build()),
        (std::vector<RichHudCommand> { { RichHudCommand::RemoveIds { { 1, 2 } } },
            { RichHudCommand::RemoveGroup { 7 } }, { RichHudCommand::RemoveAll {} } }));
}

TEST(RichHudPacket, BadRecordsAreSkippedAndAnOverrunEndsTheList)
{
    // A RemoveAll placed after each bad record shows that parsing went on past the skipped record.
    auto const remove_all = [](WireBuilder& body) { record(body, 4, Bytes {}); };
    struct Case {
        char const* name;
        Bytes payload;
        uint8_t type;
    };
    Case const skipped[] = {
        { "unknown record type", Bytes { 1, 2, 3 }, 5 },
        { "text longer than its payload", text_payload(1, "GO!", 4), 1 },
        { "anchor above 8",
            [] {
                // Anchor 9 sits in an otherwise valid kind-4 payload (u16, u8, u32, u8), so only
                // the anchor check can reject it.
                auto w = element_header(1, 4, 9);
                w.u16(1).u8(0).u32(0).u8(0);
                return Bytes(w);
            }(),
            1 },
        { "kind 0", element_header(1, 0).fill(20), 1 },
        { "kind 7", element_header(1, 7).fill(20), 1 },
        { "header too short", Bytes(12, 0), 1 },
        { "kind 2 one byte short", element_header(1, 2).fill(13), 1 },
        { "kind 3 mode 3", element_header(1, 3).u32(0).u8(0).u32(0).u8(3).u8(0).u16(0), 1 },
        { "kind 6 value 65", element_header(1, 6).u8(65).fill(12), 1 },
    };
    for (auto const& c : skipped) {
        SCOPED_TRACE(c.name);
        WireBuilder body(1);
        record(body, c.type, c.payload);
        remove_all(body);
        EXPECT_EQ(
            parse_rich_hud_packet(body.build()), (std::vector<RichHudCommand> { { RichHudCommand::RemoveAll {} } }));
    }

    // A record whose payload runs past the end drops itself and everything after it.
    WireBuilder overrun(1);
    remove_all(overrun);
    // Type 4 declares 5 payload bytes but only 1 follows, so the parse stops there and keeps the
    // RemoveAll before it.
    overrun.u8(4).u16(5).u8(0);
    EXPECT_EQ(parse_rich_hud_packet(overrun.build()).size(), 1u);

    // Another version yields nothing; fewer than 3 bytes left end the list.
    WireBuilder version_two(2);
    remove_all(version_two);
    EXPECT_TRUE(parse_rich_hud_packet(version_two.build()).empty());
    EXPECT_TRUE(parse_rich_hud_packet(Bytes {}).empty());
    // After version 1 only two bytes remain, fewer than a record header needs, so no command comes
    // out.
    EXPECT_TRUE(parse_rich_hud_packet(Bytes { 1, 4, 0 }).empty());
}

TEST(RichHudPacket, TextIsUtf8WithFaultsReplaced)
{
    WireBuilder body(1);
    // The declared length 5 covers a, 0xFF, b and the cut sequence E2 82. Each bad part must
    // become one U+FFFD, encoded EF BF BD.
    record(body, 1,
        text_payload(1,
            "a\xff"
            "b\xe2\x82",
            5));
    auto const commands = parse_rich_hud_packet(body.build());
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(std::get<RichHudText>(std::get<Upsert>(commands[0].value).element.fields).text,
        "a\xef\xbf\xbd"
        "b\xef\xbf\xbd");
}

}
}
