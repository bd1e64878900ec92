/*
 * Exercises the chat state through its free functions. Messages enter a 512-slot ring through add,
 * receive or restate calls, and each call also keeps the scroll offset, selection, recent-partner
 * list and partner times in step with the new line. Copies of a ChatState share ring storage until
 * the next write detaches the writer. Pure helpers that parse sender prefixes, judge zone chat
 * against the ignore list and pick a style per type are checked with case tables, each run under
 * SCOPED_TRACE so a failure names its case.
 */
#include "chat/chat_state.h"

#include <algorithm>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quellix::chat {
namespace {

using simulation::TextColour;
using sound::SoundId;

/// A chat without a log.
ChatState quiet_chat()
{
    // Only own_name is set, so a line from this name counts as one's own; every other field keeps
    // its default.
    ChatState chat;
    chat.own_name = "Me";
    return chat;
}

/// Partner times holding these case-folded names with their stamps, given in this order.
PartnerTimes stamped(std::initializer_list<std::pair<char const*, uint32_t>> stamps)
{
    // Builds an expected PartnerTimes to compare against; callers pass names already case-folded,
    // as the "Ann" to "ann" checks below require.
    PartnerTimes times;
    for (auto const& [name, stamp] : stamps)
        times.stamp(name, stamp);
    return times;
}

TEST(ChatState, RingKeepsTheNewest512)
{
    auto chat = quiet_chat();
    // Each stamp equals the message number, so a slot's stamp tells which message it holds.
    for (int index = 1; index <= 512; ++index)
        add_chat_message(chat, 0, "", fmt::format("m{}", index), static_cast<uint32_t>(index));
    EXPECT_EQ(chat.messages.size(), 512u);
    // With exactly 512 messages no slot has been reused yet, so head still points at slot 0.
    EXPECT_EQ(chat.messages.head(), 0u);
    EXPECT_EQ(chat.messages.newest(0).text, "m512");

    add_chat_message(chat, 0, "", "m513", 513);
    EXPECT_EQ(chat.messages.size(), 512u);
    // The 513th message overwrites slot 0, which held the oldest, and head moves to slot 1, now
    // the oldest survivor m2; newest(511) reaches back to that same message.
    EXPECT_EQ(chat.messages.head(), 1u);
    EXPECT_EQ(chat.messages.slot(0).text, "m513");
    EXPECT_EQ(chat.messages.slot(1).text, "m2");
    EXPECT_EQ(chat.messages.newest(0).text, "m513");
    EXPECT_EQ(chat.messages.newest(511).text, "m2");
    EXPECT_EQ(chat.messages.newest(0).stamp, 513u);
}

TEST(ChatState, ASnapshotNeverSeesTheRingChange)
{
    auto chat = quiet_chat();
    add_chat_message(chat, 2, "Bob", "one", 1);
    // Copying the chat copies the ring handle, not its slots: both copies share storage until one
    // of them is written.
    auto const snapshot = chat;
    EXPECT_TRUE(snapshot.messages.shares_storage_with(chat.messages));
    // Writing to a shared ring detaches the writer, so the snapshot keeps its single message.
    add_chat_message(chat, 2, "Bob", "two", 2);
    EXPECT_FALSE(snapshot.messages.shares_storage_with(chat.messages));
    EXPECT_EQ(snapshot.messages.size(), 1u);
    EXPECT_EQ(chat.messages.size(), 2u);
    // Unshared, the ring is changed in place.
    auto const before = chat;
    add_chat_message(chat, 2, "Bob", "three", 3);
    EXPECT_EQ(before.messages.size(), 2u);
    // Two writes later the snapshot still reads only the first message.
    EXPECT_EQ(snapshot.messages.newest(0).text, "one");
}

TEST(ChatState, PublicLinesHiddenUnlessOwn)
{
    struct Case {
        bool hide_public;
        std::string own_name;
        uint8_t type;
        std::string sender;
        bool hidden;
    };
    // With hide_public set, types 2 and 1 hide unless the sender matches own_name regardless of
    // case; an empty own name matches nothing, not even an empty sender; types 3 and 0 stay shown.
    Case const cases[] = {
        { false, "Me", 2, "Bob", false },
        { true, "Me", 2, "Bob", true },
        { true, "Me", 1, "Bob", true },
        { true, "Me", 2, "ME", false },
        { true, "", 2, "", true },
        { true, "Me", 3, "Bob", false },
        { true, "Me", 0, "", false },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(testing::Message() << int(test.type) << " from " << test.sender);
        ChatState chat;
        chat.hide_public = test.hide_public;
        chat.own_name = test.own_name;
        // The braced message is sender, text, stamp and type, in that order.
        EXPECT_EQ(chat_message_hidden(chat, { test.sender, "x", 0, test.type }), test.hidden);
    }
}

TEST(ChatState, ScrolledBackViewKeepsItsLines)
{
    auto chat = quiet_chat();
    chat.wrap_width = 10;
    chat.available_lines = 100;
    add_chat_message(chat, 2, "Bob", "a long line of words that wraps", 1);
    // At the bottom, offset 0, a new message leaves the offset alone so the view follows the
    // newest line.
    EXPECT_EQ(chat.scroll_offset, 0u);

    // Scrolled back five lines, each new visible message adds its wrapped line count to the offset
    // so the same lines stay on screen.
    chat_scroll_to(chat, 5);
    add_chat_message(chat, 2, "Bob", "a long line of words that wraps", 2);
    EXPECT_EQ(chat.scroll_offset, 5u + wrap_chat_text("a long line of words that wraps", 10).size());

    // A hidden line takes no lines; with no wrap width a message counts one.
    chat.scroll_offset = 5;
    chat.hide_public = true;
    add_chat_message(chat, 2, "Bob", "hidden", 3);
    EXPECT_EQ(chat.scroll_offset, 5u);
    chat.wrap_width = 0;
    add_chat_message(chat, 3, "Bob", "a long line of words that wraps", 4);
    // Here that gives 5 + 1 = 6.
    EXPECT_EQ(chat.scroll_offset, 6u);
    // The offset is capped: a line added at MAX_SCROLL_LINES leaves it there.
    chat.scroll_offset = MAX_SCROLL_LINES;
    add_chat_message(chat, 3, "Bob", "x", 5);
    EXPECT_EQ(chat.scroll_offset, MAX_SCROLL_LINES);
}

// The newest message said again (a notice counting on): its type and sender stay, a snapshot keeps the old text,
// and a scrolled-back view stays on its lines whether the new text wraps to more lines or to fewer.
TEST(ChatState, ARestatedNewestMessage)
{
    auto chat = quiet_chat();
    // Restating with an empty ring adds nothing.
    restate_newest_chat_message(chat, "nothing to restate", 1);
    EXPECT_TRUE(chat.messages.empty());

    chat.wrap_width = 10;
    chat.available_lines = 100;
    add_chat_message(chat, 2, "Bob", "first", 1);
    add_chat_message(chat, 0, "", "one line", 2);
    // At width 10, "one line" is eight bytes and wraps to a single line, so the newest message
    // starts out taking one line.
    chat_scroll_to(chat, 5);
    auto const snapshot = chat;
    std::string const longer = "now it takes more lines";
    ASSERT_GT(wrap_chat_text(longer, 10).size(), 1u);
    // The offset grows by the change in line count, the new text's lines minus the one the old
    // text took, so the view keeps its place.
    restate_newest_chat_message(chat, longer, 3);
    EXPECT_EQ(chat.scroll_offset, 5u + wrap_chat_text(longer, 10).size() - 1u);
    ASSERT_EQ(chat.messages.size(), 2u);
    // The restated message keeps its empty sender and type 0 but takes the new text and stamp 3.
    EXPECT_EQ(chat.messages.newest(0), (ChatMessage { "", longer, 3, 0 }));
    EXPECT_EQ(chat.messages.newest(1).text, "first");
    // Restating writes the shared ring, so the chat detaches first and the snapshot keeps the old
    // text.
    EXPECT_EQ(snapshot.messages.newest(0).text, "one line");
    // Shrinking back to one line takes the extra lines off again, returning the offset to 5.
    restate_newest_chat_message(chat, "short", 4);
    EXPECT_EQ(chat.scroll_offset, 5u);
    EXPECT_EQ(chat.messages.newest(0).stamp, 4u);
}

TEST(ChatState, HistoryKeysStayWithinTheChatArea)
{
    auto chat = quiet_chat();
    // With 30 lines available: PageDown at 0 stays at 0, two PageUps reach 24 and a third clamps
    // to 30 rather than 36, PageDown goes back 12 to 18, End returns to 0 and Home jumps to 30.
    chat.available_lines = 30;
    struct Step {
        ChatHistoryKey key;
        uint32_t offset;
    };
    Step const steps[] = {
        { ChatHistoryKey::PageDown, 0 },
        { ChatHistoryKey::PageUp, 12 },
        { ChatHistoryKey::PageUp, 24 },
        { ChatHistoryKey::PageUp, 30 },
        { ChatHistoryKey::PageDown, 18 },
        { ChatHistoryKey::End, 0 },
        { ChatHistoryKey::Home, 30 },
    };
    for (auto const& step : steps) {
        chat_history_key(chat, step.key);
        EXPECT_EQ(chat.scroll_offset, step.offset);
    }
    // Home is also capped by MAX_SCROLL_LINES when the available lines exceed it.
    chat.available_lines = 100000;
    chat_history_key(chat, ChatHistoryKey::Home);
    EXPECT_EQ(chat.scroll_offset, MAX_SCROLL_LINES);
}

TEST(ChatState, SelectionEndsWithANewMessageOrAViewModeChange)
{
    auto chat = quiet_chat();
    chat_set_selection(chat, { { 1, 10 }, { 3, 10 } }, "ab");
    // Reapplying the current normal mode keeps the selection; a change to expanded clears it.
    chat_apply_view_mode(chat, CHAT_VIEW_NORMAL, false);
    EXPECT_TRUE(chat.selection);
    chat_apply_view_mode(chat, CHAT_VIEW_EXPANDED, false);
    EXPECT_FALSE(chat.selection);
    EXPECT_EQ(chat.view_mode, CHAT_VIEW_EXPANDED);
    // With the last argument true, asking for normal mode yields hidden.
    chat_apply_view_mode(chat, CHAT_VIEW_NORMAL, true);
    EXPECT_EQ(chat.view_mode, CHAT_VIEW_HIDDEN);

    chat_set_selection(chat, { { 1, 10 }, { 3, 10 } }, "ab");
    // A new message also drops the selection and its copied text.
    add_chat_message(chat, 0, "", "news", 1);
    EXPECT_FALSE(chat.selection);
    EXPECT_EQ(chat.selection_text, "");
}

TEST(ChatState, PrivateSendersBecomeRecentPartners)
{
    auto chat = quiet_chat();
    // Type 5 lines from five senders fill the partner list, oldest first.
    for (std::string name : { "A", "B", "C", "D", "E" })
        (void)receive_chat_message(chat, 5, name, "hi", 100);
    EXPECT_EQ(chat.recent_partners, (std::vector<std::string> { "A", "B", "C", "D", "E" }));
    (void)receive_chat_message(chat, 5, "b", "again", 100);
    EXPECT_EQ(chat.recent_partners, (std::vector<std::string> { "A", "C", "D", "E", "b" }));
    (void)receive_chat_message(chat, 5, "F", "sixth", 100);
    EXPECT_EQ(chat.recent_partners, (std::vector<std::string> { "C", "D", "E", "b", "F" }));
    // Public lines and senderless private lines make no partner.
    (void)receive_chat_message(chat, 2, "G", "x", 100);
    (void)receive_chat_message(chat, 5, "", "x", 100);
    EXPECT_EQ(chat.recent_partners.back(), "F");
    // Every call still stores its message: seven partner lines plus the two others make 9.
    EXPECT_EQ(chat.messages.size(), 9u);
}

TEST(ChatState, ReceivedPrivateLinesNotify)
{
    struct Case {
        uint8_t type;
        std::string sender;
        std::string text;
        std::optional<ChatNotification> notification;
    };
    using NoticeKind = ChatNotification::Kind;
    // For type 7 the (name)> prefix, with or without a (#n) part, and the spaces after it are cut
    // from the notice text; type 5 text passes whole; a type 7 line without a sender becomes a
    // match prompt with the full text; public and senderless private lines give no notice.
    Case const cases[] = {
        { 7, "Bob", "(Bob)>   hi there", ChatNotification { NoticeKind::PrivateMessage, "Bob", "hi there" } },
        { 7, "Bob", "(#3)(Bob)> hi", ChatNotification { NoticeKind::PrivateMessage, "Bob", "hi" } },
        { 5, "Bob", "plain text", ChatNotification { NoticeKind::PrivateMessage, "Bob", "plain text" } },
        { 7, "", "Your match is ready", ChatNotification { NoticeKind::MatchPrompt, "", "Your match is ready" } },
        { 2, "Bob", "public", std::nullopt },
        { 5, "", "no sender", std::nullopt },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        auto chat = quiet_chat();
        EXPECT_EQ(receive_chat_message(chat, test.type, test.sender, test.text, 10), test.notification);
        ASSERT_EQ(chat.messages.size(), 1u);
        // Whatever the notice, the ring stores the line as received, prefix included.
        EXPECT_EQ(chat.messages.newest(0), (ChatMessage { test.sender, test.text, 10, test.type }));
    }
}

TEST(ChatState, PartnerTimesLastAMinute)
{
    auto chat = quiet_chat();
    (void)receive_chat_message(chat, 5, "Bob", "hi", 1000);
    // Lookup folds case and holds while the stamp is under 6000 centiseconds old: 6999 - 1000 =
    // 5999 passes, 7000 - 1000 = 6000 fails.
    EXPECT_TRUE(lookup_name_value(chat.partner_times, "BOB", 1000));
    EXPECT_TRUE(lookup_name_value(chat.partner_times, "bob", 6999));
    EXPECT_FALSE(lookup_name_value(chat.partner_times, "bob", 7000));
    EXPECT_FALSE(lookup_name_value(chat.partner_times, "ann", 1000));

    // Stamping drops the times older than 5999 centiseconds.
    stamp_partner_time(chat.partner_times, "Ann", 6999);
    EXPECT_EQ(chat.partner_times, stamped({ { "bob", 1000 }, { "ann", 6999 } }));
    // Bob, 5999 old, survived Ann's stamp; Cy's stamp at 7000 finds him 6000 old and drops him.
    stamp_partner_time(chat.partner_times, "Cy", 7000);
    EXPECT_EQ(chat.partner_times, stamped({ { "ann", 6999 }, { "cy", 7000 } }));
    EXPECT_EQ(chat.partner_times.find("bob"), nullptr);
    // Across the wrap of the 31-bit clock.
    stamp_partner_time(chat.partner_times, "Dee", 0x7FFF'FFF0u);
    // The age is taken modulo 2^31: from 0x7FFFFFF0 to 0x100 is 0x110 centiseconds, well inside
    // the minute.
    EXPECT_TRUE(lookup_name_value(chat.partner_times, "dee", 0x100));
}

TEST(ChatState, APrivateLineFindsItsKnownPartnerAndEndlessNamesStayBounded)
{
    auto chat = quiet_chat();
    // Every name this test ever stamps, case-folded: how many of them the map finds is all it holds.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < MAX_PARTNER_TIMES; ++i)
        names.push_back("pilot " + std::to_string(i));
    names.push_back("stranger");
    names.push_back("late");
    auto const held = [&] {
        return static_cast<std::size_t>(std::count_if(names.begin(), names.end(),
            [&](std::string const& name) { return chat.partner_times.find(name) != nullptr; }));
    };
    // Every slot is filled with the same stamp, 1000.
    for (std::size_t i = 0; i < MAX_PARTNER_TIMES; ++i)
        stamp_partner_time(chat.partner_times, "Pilot " + std::to_string(i), 1000);
    ASSERT_EQ(held(), MAX_PARTNER_TIMES);

    // A line from a known partner restamps that partner and no other.
    (void)receive_chat_message(chat, CHAT_TYPE_PRIVATE, "PILOT 5", "hi", 1100);
    EXPECT_EQ(held(), MAX_PARTNER_TIMES);
    // The stored key is folded, so "PILOT 5" lands on "pilot 5".
    EXPECT_EQ(*chat.partner_times.find("pilot 5"), 1100u);
    EXPECT_EQ(*chat.partner_times.find("pilot 6"), 1000u);

    // A new name makes room by dropping the one silent longest: the first, not the one just restamped.
    (void)receive_chat_message(chat, CHAT_TYPE_REMOTE_PRIVATE, "Stranger", "(Stranger)> hello", 1200);
    EXPECT_EQ(held(), MAX_PARTNER_TIMES);
    // Among the entries tied at 1000, pilot 0 goes, while pilot 5 at 1100 stays.
    EXPECT_EQ(chat.partner_times.find("pilot 0"), nullptr);
    EXPECT_NE(chat.partner_times.find("pilot 5"), nullptr);
    EXPECT_TRUE(lookup_name_value(chat.partner_times, "Stranger", 1200));

    // A minute on, one more line leaves only the names of the last minute.
    stamp_partner_time(chat.partner_times, "Late", 1150 + PARTNER_RECENT_CS);
    // At 1150 + PARTNER_RECENT_CS every pilot, stamped at 1000 or 1100, is older than the window,
    // while Stranger at 1200 is PARTNER_RECENT_CS - 50 old and stays.
    EXPECT_EQ(held(), 2u);
    EXPECT_NE(chat.partner_times.find("stranger"), nullptr);
    EXPECT_NE(chat.partner_times.find("late"), nullptr);

    // The same name again and again keeps one entry, and the others still leave on time.
    for (uint32_t line = 0; line < 3 * MAX_PARTNER_TIMES; ++line)
        stamp_partner_time(chat.partner_times, "Late", 8000 + line / 1000);
    EXPECT_EQ(held(), 1u);
    EXPECT_NE(chat.partner_times.find("late"), nullptr);
}

TEST(ChatState, SenderForms)
{
    // A remote sender is the nonempty name in (name)> at the start, optionally after a (#n) part;
    // without the > or the name there is none.
    EXPECT_EQ(remote_sender_name("(Bob)> hi"), "Bob");
    EXPECT_EQ(remote_sender_name("(#3)(Bob)> hi"), "Bob");
    EXPECT_EQ(remote_sender_name("(Bob) hi"), std::nullopt);
    EXPECT_EQ(remote_sender_name("()> hi"), std::nullopt);
    EXPECT_EQ(remote_sender_name("(#3"), std::nullopt);
    EXPECT_EQ(remote_sender_name("(#3)"), std::nullopt);
    EXPECT_EQ(remote_sender_name("Bob> hi"), std::nullopt);

    // A prefix is digits or s, a colon and a nonempty name, ended by the first "> " with its
    // space; the rest, later "> " included, is the message.
    EXPECT_EQ(split_sender_prefix("2:Bob> hi"), (SenderPrefix { "2:Bob", "hi" }));
    EXPECT_EQ(split_sender_prefix("s:Bob> hi"), (SenderPrefix { "s:Bob", "hi" }));
    EXPECT_EQ(split_sender_prefix("12:a:b> x> y"), (SenderPrefix { "12:a:b", "x> y" }));
    EXPECT_EQ(split_sender_prefix("x:Bob> hi"), std::nullopt);
    EXPECT_EQ(split_sender_prefix(":Bob> hi"), std::nullopt);
    EXPECT_EQ(split_sender_prefix("2:> hi"), std::nullopt);
    EXPECT_EQ(split_sender_prefix("2:Bob>hi"), std::nullopt);

    // Type 2 returns the given sender, type 7 reads the (name)> form, type 9 reads the name after
    // the prefix colon, and type 6 yields nothing even with a sender.
    EXPECT_EQ(note_remote_sender(2, "Bob", "x"), "Bob");
    EXPECT_EQ(note_remote_sender(2, "", "x"), std::nullopt);
    EXPECT_EQ(note_remote_sender(7, "", "(Bob)> x"), "Bob");
    EXPECT_EQ(note_remote_sender(9, "", "1:Bob> hi"), "Bob");
    EXPECT_EQ(note_remote_sender(9, "", "hi"), std::nullopt);
    EXPECT_EQ(note_remote_sender(6, "Bob", "x"), std::nullopt);
}

TEST(ChatState, ZoneChatIntakeAppliesTheIgnoreList)
{
    player::PlayerTable players;
    (void)players.add_player(player::new_player(4, "Bob", "", 1, 0, 0, 0, false));
    (void)players.add_player(player::new_player(5, "Ann", "", 1, 0, 0, 0, false));
    persistence::Identity identity;
    // Players 4 and 5 are Bob and Ann; the ignore list holds the folded name bob.
    identity.ignored = { "bob" };
    struct Case {
        uint8_t type;
        uint8_t sound;
        player::PlayerId sender_id;
        std::string_view text;
        ZoneChatIntake intake;
    };
    // Each intake is name, ignored flag and sound. An ignored sender gets no sound even when one
    // is asked for; types 2 and 5 take the name from the sender id, an unknown id giving an empty
    // name; type 7 takes it from the text and matches the ignore list regardless of case; types 5
    // and 7 with sound 0 get the alarm; type 9 reports no name and judges the name in its text,
    // not the sender id.
    Case const cases[] = {
        { 2, 0, 4, "hi", { "Bob", true, SoundId::None } },
        { 2, 2, 5, "hi", { "Ann", false, SoundId::Bong2 } },
        { 2, 0, 99, "hi", { "", false, SoundId::None } },
        { 5, 0, 5, "hi", { "Ann", false, SoundId::Alarm } },
        { 5, 104, 5, "hi", { "Ann", false, SoundId::Goal } },
        { 5, 2, 4, "hi", { "Bob", true, SoundId::None } },
        { 7, 0, 0, "(BOB)> hi", { "BOB", true, SoundId::None } },
        { 7, 0, 0, "(Cy)> hi", { "Cy", false, SoundId::Alarm } },
        { 7, 0, 0, "match ready", { "", false, SoundId::Alarm } },
        { 9, 0, 0, "1:Bob> hi", { "", true, SoundId::None } },
        { 9, 0, 4, "s:Ann> hi", { "", false, SoundId::None } },
        { 0, 103, 4, "arena notice", { "", false, SoundId::Victory } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(testing::Message() << int(test.type) << ' ' << test.text);
        EXPECT_EQ(examine_zone_chat(test.type, test.sound, test.sender_id, test.text, players, identity), test.intake);
    }
}

TEST(ChatState, TypeStyles)
{
    // Types as high as 200 still get a style; among those checked, only 2 and 4 set the first flag
    // and only 9 sets the second.
    EXPECT_EQ(chat_type_style(0), (ChatTypeStyle { false, false, TextColour::Grey, TextColour::Green }));
    EXPECT_EQ(chat_type_style(2), (ChatTypeStyle { true, false, TextColour::Blue, TextColour::Blue }));
    EXPECT_EQ(chat_type_style(4), (ChatTypeStyle { true, false, TextColour::Green, TextColour::Blue }));
    EXPECT_EQ(chat_type_style(8), (ChatTypeStyle { false, false, TextColour::Grey, TextColour::Red }));
    EXPECT_EQ(chat_type_style(9), (ChatTypeStyle { false, true, TextColour::Orange, TextColour::Orange }));
    EXPECT_EQ(chat_type_style(79), (ChatTypeStyle { false, false, TextColour::Grey, TextColour::Purple }));
    EXPECT_EQ(chat_type_style(200), (ChatTypeStyle { false, false, TextColour::Grey, TextColour::Blue }));
}

}
}
