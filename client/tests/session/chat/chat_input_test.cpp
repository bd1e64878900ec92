#include "chat/chat_input.h"

#include "base/font_text.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <vector>

namespace quellix::chat {
namespace {

using Kind = ChatCommand::Kind;

/// A chat packet as the connection was given it.
struct SentChat {
    bool reliable { true };
    uint8_t type { 0 };
    uint16_t target { 0 };
    std::string text;
    bool operator==(SentChat const&) const = default;
};

class RecordingConnection final : public ChatConnection {
public:
    base::Result<void, net::packet::SendError> send_reliable(net::packet::OutgoingPacket const& packet) override
    {
        return record(packet, true);
    }
    base::Result<void, net::packet::SendError> send_unreliable(net::packet::OutgoingPacket const& packet) override
    {
        return record(packet, false);
    }
    std::string_view login_name() const override { return "Me"; }

    std::vector<SentChat> sent;
    bool fail { false };

private:
    base::Result<void, net::packet::SendError> record(net::packet::OutgoingPacket const& packet, bool reliable)
    {
        auto const bytes = packet.bytes();
        EXPECT_GE(bytes.size(), 6u);
        EXPECT_EQ(bytes[0], 0x06);
        EXPECT_EQ(bytes[2], 0);
        EXPECT_EQ(bytes.back(), 0);
        sent.push_back({ reliable, bytes[1], static_cast<uint16_t>(bytes[3] | bytes[4] << 8),
            std::string(bytes.begin() + 5, bytes.end() - 1) });
        if (fail)
            return base::Unexpected(net::packet::SendError { net::packet::SendErrorKind::InvalidPacketSize, {} });
        return {};
    }
};

class ChatInput : public testing::Test {
protected:
    ChatInput()
    {
        (void)players.add_player(player::new_player(4, "bob", "", 1, 0, 0, 0, false));
        (void)players.add_player(player::new_player(6, "Bobby", "", 1, 1, 0, 0, false));
        macros.own_name = "Me";
        macros.energy = 1200;
    }

    ChatCommand submit(std::string_view line, player::PlayerId selected = player::NO_PLAYER)
    {
        chat.input_line = base::to_cp1252(line);
        auto command = submit_chat_line(chat, connection, selected, players, macros, 500);
        EXPECT_TRUE(chat.input_line.empty());
        return command;
    }

    void type(std::string_view keys)
    {
        for (char const key : keys)
            EXPECT_FALSE(chat_input_key(chat, static_cast<uint8_t>(key), false));
    }

    ChatState chat;
    RecordingConnection connection;
    player::PlayerTable players;
    ChatMacroContext macros;
};

TEST_F(ChatInput, LineEditing)
{
    type("ab");
    EXPECT_TRUE(chat_input_key(chat, 0x0D, false));
    EXPECT_EQ(chat.input_line, "ab");
    EXPECT_FALSE(chat_input_key(chat, 0x08, false));
    EXPECT_EQ(chat.input_line, "a");
    type("bc");
    EXPECT_FALSE(chat_input_key(chat, 0x08, true));
    EXPECT_EQ(chat.input_line, "");
    EXPECT_FALSE(chat_input_key(chat, 0x08, false));
    EXPECT_FALSE(chat_input_key(chat, 0x0D, false));

    // Only bytes the font draws are kept.
    for (uint8_t const byte : { 0x7F, 0x80, 0x8B, 0xA0, 0xBF, 0x09, 0x0A })
        EXPECT_FALSE(chat_input_key(chat, byte, false));
    EXPECT_EQ(chat.input_line, "");
    for (uint8_t const byte : { 0x20, 0x7E, 0x8A, 0x8E, 0x9A, 0x9E, 0x9F, 0xC0, 0xD7, 0xFF })
        EXPECT_FALSE(chat_input_key(chat, byte, false));
    EXPECT_EQ(chat.input_line, "\x20\x7E\x8A\x8E\x9A\x9E\x9F\xC0\xD7\xFF");
}

TEST_F(ChatInput, LineStopsAt249Bytes)
{
    type(std::string(250, 'x'));
    EXPECT_EQ(chat.input_line.size(), 249u);
    chat.input_line = std::string(240, 'x');
    chat_type_text(chat, "0123456789abc", 0);
    EXPECT_EQ(chat.input_line, std::string(240, 'x') + "012345678");

    // Typed text is converted; characters the code page lacks are transliterated or left out.
    chat.input_line.clear();
    chat_type_text(chat, "caf\xC3\xA9 \xE2\x84\xA2\t\xF0\x9F\x98\x80!", 0);
    EXPECT_EQ(chat.input_line, "caf\xE9 (tm)!");
}

// A character the line cannot take (no glyph, no stand-in) is left out with a notice in the chat that says how many
// were, typed or pasted; while that notice is the newest message it counts on; what the fonts draw or spell
// otherwise, and control characters, which have nothing to show, pass without one.
TEST_F(ChatInput, CharactersTheLineLeavesOutAreCounted)
{
    struct Case {
        char const* name;
        bool pasted;
        std::string text;
        std::string line;
        char const* notice;
    };
    Case const cases[] = {
        { "a check mark", false, "\xE2\x9C\x93", "", "A character the chat cannot show or send was left out." },
        { "Japanese, pasted", true, "ok \xE6\x97\xA5\xE6\x9C\xAC", "ok ",
            "2 characters the chat cannot show or send were left out." },
        { "three among letters", false,
            "a\xE2\x9C\x93"
            "b\xE2\x9C\x93\xE6\x97\xA5"
            "c",
            "abc", "3 characters the chat cannot show or send were left out." },
        { "the euro sign, which has a byte but no glyph", false, "\xE2\x82\xAC", "",
            "A character the chat cannot show or send was left out." },
        { "an accented letter", false, "\xC3\xA9", "\xE9", nullptr },
        { "the trade mark sign, spelt out", false, "\xE2\x84\xA2", "(tm)", nullptr },
        { "a pasted line break and tab", true, "a\nb\tc", "abc", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        chat = chat_new();
        if (c.pasted)
            chat_type_text(chat, c.text, 7);
        else
            chat_type_keys(chat, c.text, false, 7);
        EXPECT_EQ(chat.input_line, c.line);
        ASSERT_EQ(chat.messages.size(), c.notice != nullptr ? 1u : 0u);
        if (c.notice != nullptr) {
            EXPECT_EQ(chat.messages.newest(0).text, c.notice);
            EXPECT_EQ(chat.messages.newest(0).type, CHAT_TYPE_NOTICE);
        }
    }

    // More of it while the notice is the newest line counts on in that line, stamped anew; after another line a new
    // notice counts from the start.
    chat = chat_new();
    chat_type_keys(chat, "\xE6\x97\xA5", false, 1);
    chat_type_keys(chat, "\xE6\x9C\xAC", false, 2);
    chat_type_text(chat, "\xE2\x9C\x93\xE2\x9C\x93", 3);
    ASSERT_EQ(chat.messages.size(), 1u);
    EXPECT_EQ(chat.messages.newest(0).text, "4 characters the chat cannot show or send were left out.");
    EXPECT_EQ(chat.messages.newest(0).stamp, 3u);
    add_chat_message(chat, CHAT_TYPE_PUBLIC, "bob", "hi", 4);
    chat_type_keys(chat, "\xE2\x9C\x93", false, 5);
    ASSERT_EQ(chat.messages.size(), 3u);
    EXPECT_EQ(chat.messages.newest(0).text, left_out_notice(1));
    EXPECT_EQ(chat.messages.newest(1).text, "hi");
    EXPECT_EQ(chat.messages.newest(2).text, left_out_notice(4));
}

TEST_F(ChatInput, ColonsCompleteRecentPartners)
{
    type(":");
    EXPECT_EQ(chat.input_line, ":");
    type(":");
    EXPECT_EQ(chat.input_line, ":");

    chat.recent_partners = { "A", "B", "C" };
    std::vector<std::string> lines;
    for (int press = 0; press < 4; ++press) {
        type(":");
        lines.push_back(chat.input_line);
    }
    EXPECT_EQ(lines, (std::vector<std::string> { ":C:", ":B:", ":A:", ":C:" }));

    // Once text follows, a colon is text.
    type("hi:");
    EXPECT_EQ(chat.input_line, ":C:hi:");
    chat.input_line = ":Zed";
    type(":");
    EXPECT_EQ(chat.input_line, ":Zed:");
    // An unknown name completes the newest partner; names are converted to the line's code page.
    type(":");
    EXPECT_EQ(chat.input_line, ":C:");
    chat.recent_partners = { "Ren\xC3\xA9" };
    chat.input_line = ":";
    type(":");
    EXPECT_EQ(chat.input_line, ":Ren\xE9:");
    // A partner name too long for the line is cut to it.
    chat.recent_partners = { std::string(300, 'n') };
    chat.input_line = ":";
    type(":");
    EXPECT_EQ(chat.input_line.size(), 249u);
}

TEST_F(ChatInput, FrequencyAndLocalCommands)
{
    struct Case {
        std::string_view line;
        ChatCommand command;
    };
    Case const cases[] = {
        { "=123", { Kind::SetFrequency, 123, {}, {} } },
        { "  =123  ", { Kind::SetFrequency, 123, {}, {} } },
        { "=+7", { Kind::SetFrequency, 7, {}, {} } },
        { "=0042", { Kind::SetFrequency, 42, {}, {} } },
        { "=65535", { Kind::SetFrequency, 65535, {}, {} } },
        { "=65536", { Kind::SetFrequency, INVALID_FREQUENCY, {}, {} } },
        { "= 5", { Kind::SetFrequency, INVALID_FREQUENCY, {}, {} } },
        { "=-1", { Kind::SetFrequency, INVALID_FREQUENCY, {}, {} } },
        { "=+", { Kind::SetFrequency, INVALID_FREQUENCY, {}, {} } },
        { "=12a", { Kind::SetFrequency, INVALID_FREQUENCY, {}, {} } },
        { "?go", { Kind::GoArena, 0, {}, "" } },
        { "?gofoo", { Kind::GoArena, 0, {}, "foo" } },
        { "?go  duel 2 ", { Kind::GoArena, 0, {}, "duel 2" } },
        { "?LINES 5", { Kind::Lines, 0, {}, "5" } },
        { "?lines=5", { Kind::Lines, 0, {}, "5" } },
        { "?lines", { Kind::Lines, 0, {}, "" } },
        { "?sound = 5", { Kind::Sound, 0, {}, "5" } },
        { "?NoPubChat", { Kind::NoPubChat, 0, {}, "" } },
        { "?scale 2x", { Kind::Scale, 0, {}, "2x" } },
        { "?ignore  Bob Smith", { Kind::Ignore, 0, {}, "Bob Smith" } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.line);
        EXPECT_EQ(submit(test.line), test.command);
    }
    EXPECT_TRUE(connection.sent.empty());
    EXPECT_TRUE(chat.messages.empty());
}

TEST_F(ChatInput, MessagesAreSentAndEchoed)
{
    struct Case {
        std::string_view line;
        player::PlayerId selected;
        SentChat sent;
        std::optional<uint8_t> echo_type;
        std::string_view partner;
    };
    Case const cases[] = {
        { "hello", 0xFFFF, { true, 2, 0, "hello" }, 2, "" },
        { "=", 0xFFFF, { true, 2, 0, "=" }, 2, "" },
        { "   ", 0xFFFF, { true, 2, 0, "   " }, 2, "" },
        { "?linesfoo", 0xFFFF, { true, 2, 0, "?linesfoo" }, 2, "" },
        { "?GO duel", 0xFFFF, { true, 2, 0, "?GO duel" }, 2, "" },
        { "?arena", 0xFFFF, { true, 2, 0, "?arena" }, 2, "" },
        { ":BOB:hi", 0xFFFF, { true, 5, 4, "hi" }, 5, "bob" },
        { ":Zed:hi", 0xFFFF, { true, 7, 0, ":Zed:hi" }, 7, "zed" },
        { ":bo:hi", 0xFFFF, { true, 7, 0, ":bo:hi" }, 7, "bo" },
        { "::x:", 0xFFFF, { true, 7, 0, "::x:" }, 7, "" },
        { ":", 0xFFFF, { true, 2, 0, ":" }, 2, "" },
        { "/hi", 0xFFFF, { true, 5, 0xFFFF, "hi" }, 5, "" },
        { "/hi", 6, { true, 5, 6, "hi" }, 5, "bobby" },
        { "/", 6, { true, 5, 6, "" }, 5, "bobby" },
        { "'team", 0xFFFF, { true, 3, 0, "team" }, 3, "" },
        { "//team", 0xFFFF, { true, 3, 0, "team" }, 3, "" },
        { "\"theirs", 6, { true, 4, 6, "theirs" }, 4, "" },
        { ";hello", 0xFFFF, { true, 9, 0, "hello" }, std::nullopt, "" },
        { "%selfname has %energy", 0xFFFF, { true, 2, 0, "Me has 1200" }, 2, "" },
        { "caf\xC3\xA9", 0xFFFF, { true, 2, 0, "caf\xE9" }, 2, "" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.line);
        chat = ChatState {};
        connection.sent.clear();
        EXPECT_EQ(submit(test.line, test.selected), ChatCommand {});
        EXPECT_EQ(connection.sent, (std::vector<SentChat> { test.sent }));
        if (test.echo_type) {
            ASSERT_EQ(chat.messages.size(), 1u);
            auto const& echo = chat.messages.newest(0);
            EXPECT_EQ(echo.type, *test.echo_type);
            EXPECT_EQ(echo.sender, "Me");
            EXPECT_EQ(echo.stamp, 500u);
        } else {
            EXPECT_TRUE(chat.messages.empty());
        }
        if (test.partner.empty()) {
            EXPECT_TRUE(chat.partner_times.empty());
        } else {
            PartnerTimes only_partner;
            only_partner.stamp(std::string(test.partner), 500);
            EXPECT_EQ(chat.partner_times, only_partner);
            ASSERT_NE(chat.partner_times.find(test.partner), nullptr);
            EXPECT_EQ(*chat.partner_times.find(test.partner), 500u);
        }
    }
    // The echo carries the text as it was sent (the whole line for a remote private line).
    chat = ChatState {};
    (void)submit(":BOB:hi");
    (void)submit(":Zed:hi");
    EXPECT_EQ(chat.messages.newest(1).text, "hi");
    EXPECT_EQ(chat.messages.newest(0).text, ":Zed:hi");
}

TEST_F(ChatInput, ChannelLinesAreSentAndAnswered)
{
    struct Case {
        std::string_view line;
        ChatCommand command;
    };
    Case const cases[] = {
        { "?chat=a,b,,a,1,s,-x", { Kind::Channels, 0, { "a", "b" }, {} } },
        { "?chat=-", { Kind::Channels, 0, {}, {} } },
        { "?chat=", {} },
        { "*CHAT= one , Two ,ONE", { Kind::Channels, 0, { "one", "Two" }, {} } },
        { "?Chat=a", {} },
        { "?chat a", {} },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.line);
        connection.sent.clear();
        EXPECT_EQ(submit(test.line), test.command);
        ASSERT_EQ(connection.sent.size(), 1u);
        EXPECT_EQ(connection.sent[0].type, 2);
        EXPECT_EQ(connection.sent[0].text, test.line);
    }
    auto const many = parse_chat_channels("?chat=a,b,c,d,e,f,g,h,i,j,k,l");
    ASSERT_TRUE(many);
    EXPECT_EQ(many->size(), MAX_CHAT_CHANNELS);
    EXPECT_EQ(many->back(), "j");
    std::vector<std::string> const names { "a", "b" };
    EXPECT_EQ(channel_subscription_line(names), "?chat=a,b");
    EXPECT_EQ(channel_subscription_line({}), "?chat=-");
}

TEST_F(ChatInput, SendFailuresAreLoggedAndTheEchoStays)
{
    test::LogCapture log;
    connection.fail = true;
    EXPECT_EQ(submit("?chat=a"), (ChatCommand { Kind::Channels, 0, { "a" }, {} }));
    EXPECT_EQ(chat.messages.size(), 1u);
    EXPECT_EQ(log.count("quellix::chat", "invalid packet send size"), 1u);

    connection.sent.clear();
    send_public_chat(connection, "?arena");
    EXPECT_EQ(connection.sent, (std::vector<SentChat> { { false, 2, 0, "?arena" } }));
    EXPECT_EQ(chat.messages.size(), 1u);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(ChatCommands, Matching)
{
    struct Case {
        std::string_view text;
        std::string_view name;
        std::optional<std::string> argument;
    };
    Case const cases[] = {
        { "lines", "lines", "" },
        { "LiNeS  ", "lines", "" },
        { "lines 5", "lines", "5" },
        { "lines\t5 ", "lines", "5" },
        { "lines=5", "lines", "5" },
        { "lines = 5", "lines", "5" },
        { "lines=", "lines", "" },
        { "linesx", "lines", std::nullopt },
        { "line", "lines", std::nullopt },
        { "lines\xC2\xA0"
          "5",
            "lines", std::nullopt },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(match_chat_command(test.text, test.name), test.argument);
    }
}

TEST(ChatCommands, ChannelNames)
{
    struct Case {
        std::string_view name;
        std::optional<std::string_view> error;
    };
    Case const cases[] = {
        { "squad", std::nullopt },
        { "a1", std::nullopt },
        { "", "A name cannot be empty" },
        { "abcdefghijklmnopqrstuvwxyz01234", std::nullopt },
        { "abcdefghijklmnopqrstuvwxyz012345", "A name is too long" },
        { "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
            "A name must be plain ASCII" },
        { "-x", "A name cannot start with -" },
        { "a,b", "A name cannot contain , or ;" },
        { "a;b", "A name cannot contain , or ;" },
        { "caf\xC3\xA9", "A name must be plain ASCII" },
        { "a\tb", "A name must be plain ASCII" },
        { "123", "A name cannot be only digits" },
        { "s", "s is reserved for squad chat" },
        { "S", "s is reserved for squad chat" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(validate_channel_name(test.name), test.error);
    }
}

TEST(ChatCommands, KindsByFirstCharacters)
{
    struct Case {
        std::string_view text;
        ChatKind kind;
    };
    Case const cases[] = {
        { "hi", ChatKind::Public },
        { ":", ChatKind::Public },
        { "::", ChatKind::Public },
        { ":a", ChatKind::Public },
        { ":a:", ChatKind::Private },
        { "::x:", ChatKind::Private },
        { "/", ChatKind::Private },
        { "/x", ChatKind::Private },
        { "//x", ChatKind::Team },
        { "'x", ChatKind::Team },
        { "\"x", ChatKind::TargetTeam },
        { ";x", ChatKind::Channel },
        { "", ChatKind::Public },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(chat_kind_of(test.text), test.kind);
    }
}

TEST(ChatCommands, NextPrivatePartner)
{
    std::vector<std::string> const partners { "Ann", "Bob", "Cy" };
    EXPECT_EQ(next_private_partner(partners, ""), "Cy");
    EXPECT_EQ(next_private_partner(partners, "cy"), "Bob");
    EXPECT_EQ(next_private_partner(partners, "BOB"), "Ann");
    EXPECT_EQ(next_private_partner(partners, "ann"), "Cy");
    EXPECT_EQ(next_private_partner(partners, "zed"), "Cy");
    EXPECT_EQ(next_private_partner({}, "zed"), std::nullopt);
}

}
}
