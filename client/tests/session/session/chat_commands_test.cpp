// The chat line's commands and the change requests: each setting command's replies and refusals, the ignore
// list, the frequency, arena, ship and cosmetics requests with what they send or refuse, and the compact number
// form of the replies.
#include "session/chat_commands.h"

#include "session/client.h"
#include "simulation/ship_control_test_support.h"
#include "support/session_harness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quellix::session {
namespace {

using Bytes = std::vector<uint8_t>;
using chat::ChatCommand;
using Kind = ChatCommand::Kind;

// These are the first bytes of the outgoing packet types these tests pick out of the harness's
// sent log; every expected packet below starts with one of them.
constexpr uint8_t ARENA_LOGIN_PACKET = 0x01;
constexpr uint8_t FREQUENCY_PACKET = 0x0F;
constexpr uint8_t SHIP_PACKET = 0x18;
constexpr uint8_t COSMETIC_PACKET = 0x3F;
using simulation::testing_support::OWN_POSITION;

// Builds a command from its kind and text argument. An empty argument is the query form, which
// only replies with the current value.
ChatCommand command(Kind kind, std::string argument = {})
{
    ChatCommand result;
    result.kind = kind;
    result.argument = std::move(argument);
    return result;
}

// The frequency travels in its own numeric field rather than in the text argument, so SetFrequency
// commands are built here.
ChatCommand frequency(uint32_t value)
{
    ChatCommand result;
    result.kind = Kind::SetFrequency;
    result.frequency = value;
    return result;
}

// Gives a client on the offline transport with default options. It needs no harness, so tests that
// only read replies and pending settings use a fresh one for each case.
std::unique_ptr<Client> offline_client() { return client_new(net::Transport::offline(), ClientOptions {}); }

// Reads the newest chat message, which is where each command's reply lands.
chat::ChatMessage const& last_reply(Client const& client)
{
    EXPECT_FALSE(client.world.chat.messages.empty());
    return client.world.chat.messages.newest(0);
}

// Refusals of change requests appear in timed message slot 0. The tests expect empty text there
// when a request is sent or silently dropped.
std::string const& first_timed_message(Client const& client) { return client.world.timed_messages.slots[0].text; }

using simulation::testing_support::ship_settings;

// 1.005f prints as 1, so the value is rounded before trailing zeros are dropped, while 10 and 100
// keep the zeros before the point.
TEST(FormatCompactNumber, DropsTrailingZerosAndThenThePoint)
{
    struct Case {
        float value;
        char const* text;
    };
    Case const cases[] = { { 1.5f, "1.5" }, { 2.0f, "2" }, { 0.25f, "0.25" }, { 8.0f, "8" }, { 0.2f, "0.2" },
        { 1.005f, "1" }, { 10.0f, "10" }, { 100.0f, "100" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_compact_number(c.value), c.text);
    }
}

// The setting commands, each case run on a fresh client whose mirrored settings are the defaults (8 chat lines,
// sound 0, public chat shown, zoom 1).
TEST(RunChatCommand, SettingCommandsReplyAndSetWhatTheyAskFor)
{
    // type is 0 for an accepted command and 8 for a refusal. An empty optional means the command
    // must leave that pending setting unrequested.
    struct Case {
        ChatCommand command;
        char const* reply;
        uint8_t type;
        std::optional<uint8_t> lines;
        std::optional<uint8_t> sound;
        std::optional<float> zoom;
    };
    // Lines clamps 25 down to 20 but refuses 256 and -1, while Sound refuses 11 instead of
    // clamping it. A single leading + is accepted, but a bare or doubled one is not. Scale takes a
    // trailing x or X but refuses nan, inf and values outside 0.25 to 8.
    Case const cases[] = {
        { command(Kind::Lines), "Chat lines: 8. Use ?lines=N (0-20) to change it.", 0, {}, {}, {} },
        { command(Kind::Lines, "25"), "Chat lines: 20.", 0, 20, {}, {} },
        { command(Kind::Lines, "+7"), "Chat lines: 7.", 0, 7, {}, {} },
        { command(Kind::Lines, "0"), "Chat lines: 0.", 0, 0, {}, {} },
        { command(Kind::Lines, "256"), "?lines takes a number from 0 to 20.", 8, {}, {}, {} },
        { command(Kind::Lines, "-1"), "?lines takes a number from 0 to 20.", 8, {}, {}, {} },
        { command(Kind::Lines, "+"), "?lines takes a number from 0 to 20.", 8, {}, {}, {} },
        { command(Kind::Lines, "++3"), "?lines takes a number from 0 to 20.", 8, {}, {}, {} },
        { command(Kind::Lines, "3x"), "?lines takes a number from 0 to 20.", 8, {}, {}, {} },
        { command(Kind::Sound), "Sound: 0/10. Use ?sound=N (0-10) to change it.", 0, {}, {}, {} },
        { command(Kind::Sound, "0"), "Sound: 0/10 (off).", 0, {}, 0, {} },
        { command(Kind::Sound, "10"), "Sound: 10/10.", 0, {}, 10, {} },
        { command(Kind::Sound, "+4"), "Sound: 4/10.", 0, {}, 4, {} },
        { command(Kind::Sound, "11"), "?sound takes a whole number from 0 to 10.", 8, {}, {}, {} },
        { command(Kind::Sound, "2.5"), "?sound takes a whole number from 0 to 10.", 8, {}, {}, {} },
        { command(Kind::Scale), "Game zoom: 1x. Use ?scale=N (0.25-8) to change it.", 0, {}, {}, {} },
        { command(Kind::Scale, "2x"), "Game zoom: 2x.", 0, {}, {}, 2.0f },
        { command(Kind::Scale, "1.5"), "Game zoom: 1.5x.", 0, {}, {}, 1.5f },
        { command(Kind::Scale, "0.25X"), "Game zoom: 0.25x.", 0, {}, {}, 0.25f },
        { command(Kind::Scale, "8"), "Game zoom: 8x.", 0, {}, {}, 8.0f },
        { command(Kind::Scale, "0.2"), "?scale takes a number from 0.25 to 8.", 8, {}, {}, {} },
        { command(Kind::Scale, "8.01"), "?scale takes a number from 0.25 to 8.", 8, {}, {}, {} },
        { command(Kind::Scale, "nan"), "?scale takes a number from 0.25 to 8.", 8, {}, {}, {} },
        { command(Kind::Scale, "inf"), "?scale takes a number from 0.25 to 8.", 8, {}, {}, {} },
        { command(Kind::Scale, "2xx"), "?scale takes a number from 0.25 to 8.", 8, {}, {}, {} },
        { command(Kind::Scale, "x"), "?scale takes a number from 0.25 to 8.", 8, {}, {}, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.reply);
        SCOPED_TRACE(c.command.argument);
        // A new client for each case keeps the defaults that the reply texts assume, and the size
        // check shows that each command adds exactly one message.
        auto client = offline_client();
        run_chat_command(*client, c.command);
        auto const& reply = last_reply(*client);
        EXPECT_EQ(reply.text, c.reply);
        EXPECT_EQ(reply.type, c.type);
        EXPECT_EQ(reply.sender, "");
        EXPECT_EQ(client->setting_requests.pending_chat_lines, c.lines);
        EXPECT_EQ(client->setting_requests.pending_sound_level, c.sound);
        EXPECT_EQ(client->setting_requests.pending_zoom, c.zoom);
        EXPECT_EQ(client->world.chat.messages.size(), 1u);
    }
}

TEST(RunChatCommand, RepliesShowAPendingValueBeforeTheMirroredOne)
{
    auto client = offline_client();
    // Only the mirrored values are set here, so the first three replies show them. The later
    // commands add pending values, which the replies then prefer over the mirrored 12, 6 and 0.5.
    client->setting_requests.chat_lines = 12;
    client->setting_requests.sound_level = 6;
    client->setting_requests.render_scale = 0.5f;
    run_chat_command(*client, command(Kind::Lines));
    EXPECT_EQ(last_reply(*client).text, "Chat lines: 12. Use ?lines=N (0-20) to change it.");
    run_chat_command(*client, command(Kind::Sound));
    EXPECT_EQ(last_reply(*client).text, "Sound: 6/10. Use ?sound=N (0-10) to change it.");
    run_chat_command(*client, command(Kind::Scale));
    EXPECT_EQ(last_reply(*client).text, "Game zoom: 0.5x. Use ?scale=N (0.25-8) to change it.");

    run_chat_command(*client, command(Kind::Lines, "3"));
    run_chat_command(*client, command(Kind::Sound, "2"));
    run_chat_command(*client, command(Kind::Scale, "4"));
    run_chat_command(*client, command(Kind::Lines));
    EXPECT_EQ(last_reply(*client).text, "Chat lines: 3. Use ?lines=N (0-20) to change it.");
    run_chat_command(*client, command(Kind::Sound));
    EXPECT_EQ(last_reply(*client).text, "Sound: 2/10. Use ?sound=N (0-10) to change it.");
    run_chat_command(*client, command(Kind::Scale));
    EXPECT_EQ(last_reply(*client).text, "Game zoom: 4x. Use ?scale=N (0.25-8) to change it.");
}

TEST(RunChatCommand, NoPubChatSetsTogglesOrRefuses)
{
    struct Case {
        char const* argument;
        bool mirrored;
        std::optional<bool> pending;
        char const* reply;
    };
    // An empty argument toggles. 1, on and yes hide public chat; 0, no and off show it. The words
    // are matched case-sensitively, so YES is refused just as 2 is.
    Case const cases[] = {
        { "", false, true, "Public chat hidden. ?nopubchat=0 to show it again." },
        { "", true, false, "Public chat shown." },
        { "1", false, true, "Public chat hidden. ?nopubchat=0 to show it again." },
        { "on", false, true, "Public chat hidden. ?nopubchat=0 to show it again." },
        { "yes", false, true, "Public chat hidden. ?nopubchat=0 to show it again." },
        { "0", true, false, "Public chat shown." },
        { "no", true, false, "Public chat shown." },
        { "off", true, false, "Public chat shown." },
        { "YES", false, std::nullopt, "?nopubchat takes 0 or 1, or nothing at all to toggle." },
        { "2", false, std::nullopt, "?nopubchat takes 0 or 1, or nothing at all to toggle." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.argument);
        auto client = offline_client();
        client->setting_requests.hide_public_chat = c.mirrored;
        run_chat_command(*client, command(Kind::NoPubChat, c.argument));
        EXPECT_EQ(client->setting_requests.pending_hide_public_chat, c.pending);
        EXPECT_EQ(last_reply(*client).text, c.reply);
        // Accepted forms reply with type 0 and refusals with type 8, so the expected type follows
        // from whether a pending value was set.
        EXPECT_EQ(last_reply(*client).type, c.pending ? 0 : 8);
    }

    auto client = offline_client();
    // The first toggle reads the mirrored false and requests true. The second reads that pending
    // true, not the mirrored value, and requests false.
    run_chat_command(*client, command(Kind::NoPubChat));
    run_chat_command(*client, command(Kind::NoPubChat));
    EXPECT_EQ(client->setting_requests.pending_hide_public_chat, false)
        << "two toggles come back to where they started";
}

TEST(RunChatCommand, IgnoreTogglesThePlayersOwnSpellingAndNeverTheOwnName)
{
    auto client = offline_client();
    auto& players = client->world.players;
    (void)players.add_player(player::new_player(1, "Pilot", "", 1, 0, 0, 0, false));
    (void)players.add_player(player::new_player(2, "DarkStar", "", 1, 1, 0, 0, false));
    // Player 1, Pilot, is the own player, so any spelling of Pilot must be refused.
    players.set_own_id(1);

    struct Step {
        ChatCommand command;
        char const* reply;
        uint8_t type;
        std::vector<std::string> ignored;
    };
    // Names are matched case-insensitively and stored with the player's own spelling, so darkSTAR
    // is stored as DarkStar. A name that matches no player, such as Gone Pilot, is stored as
    // typed. Ignoring a listed name again removes it.
    Step const steps[] = {
        { command(Kind::Ignore), "You are not ignoring anyone. Use ?ignore <name> to silence someone.", 0, {} },
        { command(Kind::Ignore, "darkSTAR"), "Ignoring DarkStar. Type ?ignore DarkStar to undo.", 0, { "DarkStar" } },
        { command(Kind::Ignore, "Gone Pilot"), "Ignoring Gone Pilot. Type ?ignore Gone Pilot to undo.", 0,
            { "DarkStar", "Gone Pilot" } },
        { command(Kind::Ignore), "Ignoring (2): DarkStar, Gone Pilot. Use ?ignore <name> again to undo.", 0,
            { "DarkStar", "Gone Pilot" } },
        { command(Kind::Ignore, "PILOT"), "You cannot ignore yourself.", 8, { "DarkStar", "Gone Pilot" } },
        { command(Kind::Ignore, "darkstar"), "No longer ignoring DarkStar.", 0, { "Gone Pilot" } },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.reply);
        run_chat_command(*client, step.command);
        EXPECT_EQ(last_reply(*client).text, step.reply);
        EXPECT_EQ(last_reply(*client).type, step.type);
        EXPECT_EQ(client->world.identity.ignored, step.ignored);
    }
}

TEST(RunChatCommand, ChannelsReplaceTheSubscribedListWithoutSendingAgain)
{
    test::SessionHarness session;
    ASSERT_TRUE(session.connect());
    auto& client = session.client();
    // Starting the search at this count skips the packets already sent while connecting.
    std::size_t const mark = session.sent().size();
    ChatCommand channels;
    channels.kind = Kind::Channels;
    channels.channels = { "alpha", "beta" };
    run_chat_command(client, channels);
    // After one step, finding no chat packet past the mark shows that the command itself sent
    // none.
    ASSERT_TRUE(session.step());
    EXPECT_EQ(client.world.subscribed_channels, channels.channels);
    EXPECT_TRUE(session.sent_of_type(0x06, mark).empty()) << "the typed line went out when it was submitted";
}

// A session in the playing phase whose own player (frequency 0) flies ship `ship`, or spectates with
// arena_settings::SPECTATOR_SHIP.
struct Playing {
    // Logs in and enters the playing phase in the given ship. With low_energy, the own ship is
    // left one unit below maximum energy, which is enough to trip the full-energy refusals.
    explicit Playing(uint8_t ship, bool low_energy = false)
    {
        EXPECT_TRUE(session.log_in());
        session.enter_playing(ship, ship_settings(), OWN_POSITION);
        if (low_energy) {
            auto* controller = own_ship_controller(client().world);
            EXPECT_NE(controller, nullptr);
            if (controller != nullptr)
                controller->stats.energy = controller->stats.maximum_energy - 1;
        }
        // The mark is recorded after login and entry, so sent_after_step sees only the packets
        // caused by the request under test.
        mark = session.sent().size();
    }

    Client& client() { return session.client(); }

    // Runs one harness step, then returns the packets of the given type sent since the mark.
    std::vector<Bytes> sent_after_step(uint8_t type)
    {
        EXPECT_TRUE(session.step(0.0));
        return session.sent_of_type(type, mark);
    }

    test::SessionHarness session;
    std::size_t mark { 0 };
};

TEST(ChangeRequests, Frequency)
{
    struct Case {
        char const* what;
        uint8_t ship;
        uint32_t frequency;
        bool low_energy;
        std::optional<uint16_t> sent;
        char const* message;
    };
    // Frequencies up to 65535 are sent. 65536 and INVALID_FREQUENCY send nothing and show no
    // message. The own frequency 0 is refused with a message, even when spectating. A ship one
    // unit short of maximum energy is refused.
    Case const cases[] = {
        { "a new frequency", 1, 3, false, 3, "" },
        { "the highest frequency", 1, 65535, false, 65535, "" },
        { "not a frequency: nothing at all", 1, chat::INVALID_FREQUENCY, false, {}, "" },
        { "one past the highest: nothing at all", 1, 65536, false, {}, "" },
        { "the own frequency", 1, 0, false, {}, "You are already on that frequency." },
        { "the own frequency while spectating", arena_settings::SPECTATOR_SHIP, 0, false, {},
            "You are already on that frequency." },
        { "without full energy", 1, 3, true, {}, "Not enough energy to change frequencies." },
        { "a spectator has no energy to lack", arena_settings::SPECTATOR_SHIP, 3, false, 3, "" },
    };
    // Each case builds its own Playing session, so one request's packets or energy never carry
    // into the next case.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Playing playing(c.ship, c.low_energy);
        run_chat_command(playing.client(), frequency(c.frequency));
        auto const sent = playing.sent_after_step(FREQUENCY_PACKET);
        if (c.sent) {
            ASSERT_EQ(sent.size(), 1u);
            // The frequency follows the type as two bytes, low byte first: 65535 goes out as 0xFF
            // 0xFF, and 3 goes out as 3 then 0.
            EXPECT_EQ(sent[0], (Bytes { FREQUENCY_PACKET, uint8_t(*c.sent & 0xFF), uint8_t(*c.sent >> 8) }));
        } else {
            EXPECT_TRUE(sent.empty());
        }
        EXPECT_EQ(first_timed_message(playing.client()), c.message);
    }
}

TEST(ChangeRequests, Arena)
{
    struct Case {
        char const* what;
        char const* argument;
        bool low_energy;
        bool sent;
        uint16_t arena_word;
        char const* message;
        /// The arena a new connection would ask for afterwards (the pilot was in "home").
        std::optional<std::string> kept;
    };
    // An empty argument sends arena word 0xFFFF and clears the remembered arena name. A number
    // sends that number and keeps its text. A name sends 0xFFFD and keeps the name. A refusal
    // sends nothing and leaves home.
    Case const cases[] = {
        { "any public arena", "", false, true, 0xFFFF, "", std::nullopt },
        { "an arena by number", "3", false, true, 3, "", "3" },
        { "an arena by name", "duel", false, true, 0xFFFD, "", "duel" },
        { "without full energy", "duel", true, false, 0, "Must have full energy to change arenas.", "home" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Playing playing(1, c.low_energy);
        // A 2560 by 600 view lets the packet show that the width goes out as set while the height
        // is raised to 1080.
        playing.client().hud_layout.view_width = 2560;
        playing.client().hud_layout.view_height = 600;
        playing.client().login.arena_name = "home";
        run_chat_command(playing.client(), command(Kind::GoArena, c.argument));
        // This is checked before stepping, because the remembered arena name changes when the
        // command runs, not when the packet is sent.
        EXPECT_EQ(playing.client().login.arena_name, c.kept);
        auto const sent = playing.sent_after_step(ARENA_LOGIN_PACKET);
        EXPECT_EQ(first_timed_message(playing.client()), c.message);
        if (!c.sent) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].size(), 27u);
        // The arena word after the ship and the audio switch, then the view size (raised to at least 1080 high).
        EXPECT_EQ(sent[0][1], 8) << "a spectator's seat";
        // Words are little-endian: 2560 is 0x0A00, sent as 0x00 then 0x0A in bytes 4 and 5.
        EXPECT_EQ(sent[0][4] | (sent[0][5] << 8), 2560);
        EXPECT_EQ(sent[0][6] | (sent[0][7] << 8), 1080);
        EXPECT_EQ(sent[0][8] | (sent[0][9] << 8), c.arena_word);
    }
}

TEST(ChangeRequests, Ship)
{
    struct Case {
        char const* what;
        uint8_t own_ship;
        uint8_t ship;
        bool low_energy;
        std::optional<uint8_t> sent;
        char const* message;
    };
    // On the wire, a ship is one less than its number, so 3 goes as 2 and 8 goes as 7. The
    // spectator seat goes as SHIP_REQUEST_SPECTATOR. Ships 0 and 10, spectating again and a
    // refusal all send nothing.
    Case const cases[] = {
        { "another ship", 1, 3, false, 2, "" },
        { "the spectator's seat", 1, arena_settings::SPECTATOR_SHIP, false, net::packet::SHIP_REQUEST_SPECTATOR, "" },
        { "the ship already flown", 1, 1, false, {}, "You are already in that type of ship." },
        { "spectating while spectating: not a word", arena_settings::SPECTATOR_SHIP, arena_settings::SPECTATOR_SHIP,
            false, {}, "" },
        { "a ship from the seat", arena_settings::SPECTATOR_SHIP, 8, false, 7, "" },
        { "without full energy", 1, 3, true, {}, "Must have full energy to change ship types." },
        { "no such ship", 1, 10, false, {}, "" },
        { "ship 0", 1, 0, false, {}, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Playing playing(c.own_ship, c.low_energy);
        auto const result = request_ship_change(playing.client(), c.ship);
        // Every case, refused or not, expects a value rather than an error, so refusals are
        // reported through the timed message alone.
        EXPECT_TRUE(result.has_value());
        auto const sent = playing.sent_after_step(SHIP_PACKET);
        if (c.sent) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], (Bytes { SHIP_PACKET, *c.sent }));
        } else {
            EXPECT_TRUE(sent.empty());
        }
        EXPECT_EQ(first_timed_message(playing.client()), c.message);
    }
}

TEST(ChangeRequests, CosmeticsAreAskedForOnlyInThePlayingPhaseOfAFullSession)
{
    using net::packet::CosmeticsState;
    struct Case {
        char const* what;
        CosmeticAction action;
        uint32_t id;
        bool holds_list;
        std::optional<Bytes> sent;
        bool pending_after;
    };
    // The packet is the type, then 1, then the action (0 for the list, 1 to choose, 2 to take
    // off), then the id as four bytes, low byte first. So 0x01020304 goes as 4, 3, 2, 1, and the
    // list request sends zeros whatever id it was given.
    Case const cases[] = {
        { "the list", CosmeticAction::FetchList, 77, false, Bytes { COSMETIC_PACKET, 1, 0, 0, 0, 0, 0 }, true },
        { "the list drops the one held", CosmeticAction::FetchList, 77, true,
            Bytes { COSMETIC_PACKET, 1, 0, 0, 0, 0, 0 }, true },
        { "choose", CosmeticAction::Equip, 0x01020304, false, Bytes { COSMETIC_PACKET, 1, 1, 4, 3, 2, 1 }, true },
        { "choose keeps the list held", CosmeticAction::Equip, 5, true, Bytes { COSMETIC_PACKET, 1, 1, 5, 0, 0, 0 },
            false },
        { "taking off is sent as 2", CosmeticAction::Unequip, 5, false, Bytes { COSMETIC_PACKET, 1, 2, 5, 0, 0, 0 },
            true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Playing playing(arena_settings::SPECTATOR_SHIP);
        // state is a reference, so the checks below see what the request did to the client's
        // cosmetics.
        auto& state = playing.client().world.cosmetics;
        CosmeticsState::Owned const owned { { net::packet::CosmeticEntry { 5, 1, false, {}, "Flame", {} } }, 3 };
        if (c.holds_list)
            state.value = owned;
        ASSERT_TRUE(request_cosmetic(playing.client(), { c.action, c.id }).has_value());
        auto const sent = playing.sent_after_step(COSMETIC_PACKET);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], *c.sent);
        // Every request leaves the state Pending, except choosing while a list is held, which
        // keeps the held list unchanged.
        if (c.pending_after)
            EXPECT_EQ(state, CosmeticsState { CosmeticsState::Pending {} });
        else
            EXPECT_EQ(state, CosmeticsState { owned });
    }

    {
        SCOPED_TRACE("spectate-only");
        Playing playing(arena_settings::SPECTATOR_SHIP);
        // A spectate-only session sends nothing, and its state becomes SignInNeeded even though a
        // list is held.
        playing.client().world.spectate_only = true;
        playing.client().world.cosmetics.value = CosmeticsState::Owned {};
        ASSERT_TRUE(request_cosmetic(playing.client(), { CosmeticAction::Equip, 5 }).has_value());
        EXPECT_TRUE(playing.sent_after_step(COSMETIC_PACKET).empty());
        EXPECT_EQ(playing.client().world.cosmetics, CosmeticsState { CosmeticsState::SignInNeeded {} });
    }
    {
        SCOPED_TRACE("not playing yet");
        // This client never reached the playing phase, so the request replaces the held list with
        // Unavailable.
        auto client = offline_client();
        client->world.cosmetics.value = CosmeticsState::Owned {};
        ASSERT_TRUE(request_cosmetic(*client, { CosmeticAction::FetchList, 0 }).has_value());
        EXPECT_EQ(client->world.cosmetics, CosmeticsState { CosmeticsState::Unavailable {} });
    }
}

}
}
