// The extension packet bodies: select box, upload target, per-player entries, cosmetics and their state.
#include "net/packet/s2c_extension.h"

#include "support/wire_builder.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quellix::net::packet {
namespace {

using Bytes = std::vector<uint8_t>;
using test::WireBuilder;

TEST(SelectBoxPacket, TitleAndRows)
{
    struct Case {
        char const* name;
        Bytes body;
        SelectBox expected;
    };
    // A body is a NUL-ended title followed by rows, each a u16 value and a NUL-ended text. A row
    // without its NUL, or fewer than three bytes after a row, ends the list without an error, and
    // with no NUL at all even the title is empty. Text is read as Windows-1252: 0x80 becomes the
    // euro sign, 0xE9 becomes é, and 0x9D, which has no character there, becomes a question mark.
    Case const cases[] = {
        { "title and two rows", WireBuilder().nul_text("Pick").u16(3).nul_text("duel").u16(0xFFFF).nul_text("").build(),
            { "Pick", { { "duel", 3 }, { "", 0xFFFF } } } },
        { "title alone", WireBuilder().nul_text("Only").build(), { "Only", {} } },
        { "no NUL at all", WireBuilder().text("Pick").build(), { "", {} } },
        { "empty body", Bytes {}, { "", {} } },
        { "a row without NUL is dropped", WireBuilder().nul_text("T").u16(1).nul_text("a").u16(2).text("bc").build(),
            { "T", { { "a", 1 } } } },
        { "one or two bytes left over", WireBuilder().nul_text("T").u16(1).nul_text("a").u8(2).u8(0).build(),
            { "T", { { "a", 1 } } } },
        { "Windows-1252", WireBuilder().u8(0x80).u8(0x9D).u8(0).u16(9).u8(0xE9).u8(0).build(),
            { "\u20ac?", { { "\u00e9", 9 } } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_select_box_packet(c.body), c.expected);
    }
}

Bytes upload_body(uint8_t version, uint8_t flags, std::string const& url, std::string const& token)
{
    // The layout is version, flags, address length byte, address, and then the token as every byte
    // that is left.
    return WireBuilder().u8(version).u8(flags).u8(static_cast<uint8_t>(url.size())).text(url).text(token);
}

TEST(UploadTargetPacket, AddressAndToken)
{
    using Set = UploadTarget::Set;
    struct Case {
        char const* name;
        Bytes body;
        std::optional<UploadTarget> expected;
    };
    // Flags 0x81 set the target just as 1 does, and flags 0 clear it whatever follows, down to a
    // three-byte body. When setting, the address must start with the lower-case https scheme and
    // two slashes, and both parts must be UTF-8 with a token present; otherwise the result is
    // nullopt.
    Case const cases[] = {
        { "https target", upload_body(1, 1, "https://clips.example/up", "t0k3n"),
            UploadTarget { Set { "https://clips.example/up", "t0k3n" } } },
        { "one-byte token", upload_body(1, 0x81, "https://a", "x"), UploadTarget { Set { "https://a", "x" } } },
        { "cleared, even with more bytes", upload_body(1, 0, "https://a", "x"),
            UploadTarget { UploadTarget::Clear {} } },
        { "cleared, shortest", Bytes { 1, 0, 0 }, UploadTarget { UploadTarget::Clear {} } },
        // The bearer token must not cross the network readable: a plain http address is refused, and the token
        // is not kept.
        { "plain http refused", upload_body(1, 1, "http://clips.example/up", "t0k3n"),
            UploadTarget { UploadTarget::RefusedInsecure { "http://clips.example/up" } } },
        { "short body", Bytes { 1, 1 }, std::nullopt },
        { "version 2", upload_body(2, 1, "https://a", "x"), std::nullopt },
        { "no token", upload_body(1, 1, "https://a", ""), std::nullopt },
        { "length past the end", WireBuilder().u8(1).u8(1).u8(40).text("https://a").build(), std::nullopt },
        { "other scheme", upload_body(1, 1, "ftp://a", "x"), std::nullopt },
        { "scheme in capitals", upload_body(1, 1, "HTTPS://a", "x"), std::nullopt },
        { "no slashes", upload_body(1, 1, "https:a", "x"), std::nullopt },
        { "address not UTF-8", upload_body(1, 1, "https://\xff", "x"), std::nullopt },
        { "token not UTF-8", upload_body(1, 1, "https://a", "\xc3"), std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_upload_target_packet(c.body), c.expected);
    }
}

// `w` with a record appended: its header and its entries, each (key, data).
WireBuilder player_record(WireBuilder w, uint16_t player, std::vector<std::pair<uint16_t, Bytes>> const& entries)
{
    // A record is a u16 player id and a u8 entry count, then for each entry a u16 key, a u8 data
    // length and the data.
    w.u16(player).u8(static_cast<uint8_t>(entries.size()));
    for (auto const& [key, data] : entries)
        w.u16(key).u8(static_cast<uint8_t>(data.size())).bytes(data);
    return w;
}

TEST(PlayerBitsPacket, RecordsWithSharedEntryLists)
{
    // Key 0x7FFF and 32 data bytes are the largest values here, since bit 15 and 33 bytes are
    // refused in the fault test.
    auto const body
        = player_record(player_record(WireBuilder(1), 7, { { 1, { 0xAA } }, { 0x7FFF, Bytes(32, 0x55) } }), 8, {});
    auto const bits = parse_player_bits_packet(body.build());
    ASSERT_TRUE(bits.has_value());
    ASSERT_EQ(bits->records.size(), 2u);
    EXPECT_EQ(bits->records[0].player_id, 7);
    // The entry list is held behind a pointer, so it is checked against nullptr before it is
    // dereferenced.
    ASSERT_NE(bits->records[0].entries, nullptr);
    EXPECT_EQ(*bits->records[0].entries, (std::vector<PlayerEntry> { { 1, { 0xAA } }, { 0x7FFF, Bytes(32, 0x55) } }));
    // A record without entries has no list: the player's list is cleared.
    EXPECT_EQ(bits->records[1].player_id, 8);
    EXPECT_EQ(bits->records[1].entries, nullptr);

    // A body holding only version 1 is a valid packet with no records.
    auto const none = parse_player_bits_packet(Bytes { 1 });
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->records.empty());
}

TEST(PlayerBitsPacket, AnyFaultRefusesTheWholePacket)
{
    // Each fault follows a valid first record, so a fault must refuse a packet that starts well,
    // not only one that is bad from its first byte.
    auto const valid = [] { return player_record(WireBuilder(1), 1, { { 2, { 3 } } }); };
    // Nine empty entries with keys 1 to 9, so only the entry count can cause the refusal.
    std::vector<std::pair<uint16_t, Bytes>> nine;
    for (uint16_t key = 1; key <= 9; ++key)
        nine.push_back({ key, {} });
    struct Case {
        char const* name;
        Bytes body;
    };
    // The three cut cases each stop one field early: after the player id, after an entry key, and
    // after a data length of 4 with one data byte present.
    Case const cases[] = {
        { "empty body", Bytes {} },
        { "version 2", WireBuilder(2).build() },
        { "key 0", player_record(valid(), 2, { { 0, {} } }).build() },
        { "key with bit 15", player_record(valid(), 2, { { 0x8001, {} } }).build() },
        { "9 entries", player_record(valid(), 2, nine).build() },
        { "33 data bytes", player_record(valid(), 2, { { 1, Bytes(33, 0) } }).build() },
        { "record header cut", valid().u16(4).build() },
        { "entry header cut", valid().u16(4).u8(1).u16(1).build() },
        { "data cut", valid().u16(4).u8(1).u16(1).u8(4).u8(0).build() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse_player_bits_packet(c.body).has_value());
    }
    EXPECT_TRUE(parse_player_bits_packet(valid().build()).has_value());
}

// One cosmetic entry: id, key, flags, expiry, data, name.
WireBuilder& cosmetic(
    WireBuilder& w, uint32_t id, uint16_t key, uint8_t flags, uint32_t expiry, Bytes const& data, Bytes const& name)
{
    // An entry is a u32 id, u16 key, u8 flags, u32 expiry, a u8 length with the data, and a u8
    // length with the name. With no data and a 5-byte name that totals 4+2+1+4+1+1+5 = 18 bytes.
    return w.u32(id)
        .u16(key)
        .u8(flags)
        .u32(expiry)
        .u8(static_cast<uint8_t>(data.size()))
        .bytes(data)
        .u8(static_cast<uint8_t>(name.size()))
        .bytes(name);
}

Bytes owned_list(std::size_t count, std::size_t name_length = 5)
{
    WireBuilder w(1);
    // After the version come kind 0, which yields state code 3 with entries, a zero byte, and the
    // entry count.
    w.u8(0).u8(0).u8(static_cast<uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        cosmetic(w, static_cast<uint32_t>(100 + i), 3, 0, 0, {}, Bytes(name_length, 'n'));
    return w;
}

TEST(CosmeticsPacket, OwnedListAndStateCodes)
{
    WireBuilder list(1);
    list.u8(0).u8(0).u8(2);
    // Flags 0x03 and 0x02 show that bit 0 gives the true in the expected entry. Expiry 0 reads
    // back as no expiry, and the name byte 0x80 is read as Windows-1252, the euro sign.
    cosmetic(list, 0xDEADBEEF, 0x7FFF, 0x03, 0, { 1, 2 }, { 'T', 'r', 'a', 'i', 'l', 0x80 });
    cosmetic(list, 1, 1, 0x02, 1700000000, Bytes(32, 9), Bytes(48, 'x'));
    auto const owned = parse_cosmetics_packet(list.build());
    ASSERT_TRUE(owned.has_value());
    EXPECT_EQ(owned->state_code, 3);
    ASSERT_EQ(owned->entries.size(), 2u);
    EXPECT_EQ(owned->entries[0], (CosmeticEntry { 0xDEADBEEF, 0x7FFF, true, std::nullopt, "Trail\u20ac", { 1, 2 } }));
    // A 48-byte name and 32 data bytes are the limits, since 49 and 33 are refused below.
    EXPECT_EQ(owned->entries[1], (CosmeticEntry { 1, 1, false, 1700000000u, std::string(48, 'x'), Bytes(32, 9) }));

    struct Code {
        Bytes body;
        uint8_t state_code;
    };
    // Status bodies have four bytes and a zero count. Kind 1 gives 4 and kind 3 gives 6. Kind 2
    // maps its third byte 1 to 0, 2 to 1, and 7 or 0 to 2. Kind 0 with no entries gives 3.
    Code const codes[] = {
        { { 1, 1, 0, 0 }, 4 },
        { { 1, 2, 1, 0 }, 0 },
        { { 1, 2, 2, 0 }, 1 },
        { { 1, 2, 7, 0 }, 2 },
        { { 1, 2, 0, 0 }, 2 },
        { { 1, 3, 0, 0 }, 6 },
        { { 1, 0, 0, 0 }, 3 },
    };
    for (auto const& c : codes) {
        SCOPED_TRACE(testing::PrintToString(c.body));
        auto const update = parse_cosmetics_packet(c.body);
        ASSERT_TRUE(update.has_value());
        EXPECT_EQ(update->state_code, c.state_code);
        EXPECT_TRUE(update->entries.empty());
    }
    // 32 entries is the most these tests show accepted, and 33 is refused below.
    EXPECT_EQ(parse_cosmetics_packet(owned_list(32))->entries.size(), 32u);
}

TEST(CosmeticsPacket, AnyFaultRefusesTheWholePacket)
{
    auto with_entry = [](uint32_t id, uint16_t key, Bytes const& data, Bytes const& name) {
        WireBuilder w(1);
        w.u8(0).u8(0).u8(1);
        return cosmetic(w, id, key, 0, 0, data, name).build();
    };
    // One byte after the last entry refuses the packet instead of being ignored.
    auto trailing = owned_list(1);
    trailing.push_back(0);
    auto cut = owned_list(2);
    cut.pop_back();
    // Each entry of `owned_list` takes 18 bytes.
    auto missing = owned_list(2);
    // This keeps 4 header bytes plus one 18-byte entry while the count still says 2.
    missing.resize(4 + 18);
    struct Case {
        char const* name;
        Bytes body;
    };
    // Kinds 1 to 3 are only accepted as four bytes with a zero count. A kind-0 list must end
    // exactly where its counted entries end.
    Case const cases[] = {
        { "three bytes", Bytes { 1, 1, 0 } },
        { "version 0", Bytes { 0, 1, 0, 0 } },
        { "kind 4", Bytes { 1, 4, 0, 0 } },
        { "kind 1 of 5 bytes", Bytes { 1, 1, 0, 0, 0 } },
        { "kind 2 with a count", Bytes { 1, 2, 1, 1 } },
        { "kind 3 with a count", Bytes { 1, 3, 0, 1 } },
        { "33 owned", owned_list(33) },
        { "trailing byte", trailing },
        { "last entry cut", cut },
        { "count above what follows", missing },
        { "id 0", with_entry(0, 1, {}, {}) },
        { "key 0", with_entry(1, 0, {}, {}) },
        { "key with bit 15", with_entry(1, 0x8000, {}, {}) },
        { "33 data bytes", with_entry(1, 1, Bytes(33, 0), {}) },
        { "name of 49 bytes", owned_list(1, 49) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse_cosmetics_packet(c.body).has_value());
    }
    // 48 is accepted where 49 is refused, which fixes the name limit from both sides.
    EXPECT_TRUE(parse_cosmetics_packet(owned_list(1, 48)).has_value());
}

TEST(CosmeticsState, UpdatesReplaceTheState)
{
    using S = CosmeticsState;
    std::vector<CosmeticEntry> const list { { 5, 2, false, std::nullopt, "Glow", {} } };
    std::vector<CosmeticEntry> const other { { 6, 3, true, 99u, "Spark", { 1 } } };
    struct Case {
        char const* name;
        CosmeticsState before;
        Cosmetics update;
        CosmeticsState after;
    };
    // An update carrying entries replaces the list. A status update without entries keeps an Owned
    // list and changes only its status, or starts an empty Owned from another state. Code 4 gives
    // Unavailable and 6 gives SignInNeeded, and both drop any list.
    Case const cases[] = {
        { "owned list", { S::NoneYet {} }, { 3, list }, { S::Owned { list, 3 } } },
        { "new owned list replaces the old", { S::Owned { list, 1 } }, { 3, other }, { S::Owned { other, 3 } } },
        { "status keeps the list", { S::Owned { list, 3 } }, { 2, {} }, { S::Owned { list, 2 } } },
        { "status without a list", { S::Pending {} }, { 0, {} }, { S::Owned { {}, 0 } } },
        { "status after sign-in needed", { S::SignInNeeded {} }, { 1, {} }, { S::Owned { {}, 1 } } },
        { "unavailable", { S::Owned { list, 3 } }, { 4, {} }, { S::Unavailable {} } },
        { "sign-in needed", { S::Owned { list, 3 } }, { 6, {} }, { S::SignInNeeded {} } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = c.before;
        apply_cosmetics_update(state, c.update);
        EXPECT_EQ(state, c.after);
    }

    // Straight from the wire: a status packet keeps the owned list.
    CosmeticsState state { S::NoneYet {} };
    // owned_list(2) parses to code 3 with two entries. The status body that follows yields code 2
    // with none, which must keep those two.
    apply_cosmetics_update(state, *parse_cosmetics_packet(owned_list(2)));
    apply_cosmetics_update(state, *parse_cosmetics_packet(Bytes { 1, 2, 7, 0 }));
    // get_if returns null unless the state holds Owned, so the assertion below also checks the
    // variant.
    auto const* owned = std::get_if<S::Owned>(&state.value);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->status, 2);
    EXPECT_EQ(owned->entries.size(), 2u);
}

}
}
