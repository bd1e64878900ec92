#include "chat/chat_macros.h"

#include <gtest/gtest.h>
#include <vector>

namespace quellix::chat {
namespace {

constexpr int32_t TILE = 16000;

ChatMacroContext full_context()
{
    ChatMacroContext context;
    context.selected_name = "Bob";
    context.sector = "J10";
    context.own_name = "Me";
    context.own_squad = "Sq";
    context.last_killed = "K1";
    context.last_killer = "K2";
    context.red_name = "Red";
    context.red_flags = 3;
    context.red_bounty = 40;
    context.area = "center";
    context.energy = 1200;
    context.shield = 3;
    context.super = 0;
    context.frequency = 7;
    context.bounty = 25;
    return context;
}

TEST(ChatMacros, Expansion)
{
    struct Case {
        std::string_view text;
        std::string expanded;
    };
    Case const cases[] = {
        { "100%", "100%" },
        { "%%energy", "%energy" },
        { "%energy left", "1200 left" },
        { "%ENERGY", "1200" },
        { "%freqs", "7s" },
        { "%red", "Red(3:40)" },
        { "%redflags/%redbounty", "3/40" },
        { "%tickname %selfname", "Bob Me" },
        { "%squad %coord %area", "Sq J10 center" },
        { "%killed %killer", "K1 K2" },
        { "%shield %super %bounty", "3 0 25" },
        { "%x % %", "%x % %" },
        { "%%%freq", "%7" },
    };
    auto const context = full_context();
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(expand_chat_macros(test.text, context), test.expanded);
    }
    ChatMacroContext empty;
    EXPECT_EQ(expand_chat_macros("[%red][%redflags][%redbounty][%tickname]", empty), "[][][][]");
}

TEST(ChatMacros, ExpansionIsCutTo249Bytes)
{
    auto context = full_context();
    context.own_squad = "Squadron";
    std::string line;
    while (line.size() + 6 <= 249)
        line += "%squad";
    auto const expanded = expand_chat_macros(line, context);
    EXPECT_EQ(expanded.size(), 249u);
    EXPECT_TRUE(expanded.starts_with("SquadronSquadron"));

    // The cut never splits a character.
    context.own_squad = "\xC3\x89\xC3\x89\xC3\x89\xC3\x89";
    EXPECT_EQ(expand_chat_macros(line, context).size(), 248u);
    // A text without "%" stays as long as it is.
    EXPECT_EQ(expand_chat_macros(std::string(300, 'a'), context).size(), 300u);
}

TEST(ChatMacros, AreaAndSectorOfTheViewPosition)
{
    struct Case {
        float x;
        float y;
        std::string_view area;
        std::string_view sector;
    };
    Case const cases[] = {
        { 0, 0, "upper left", "A1" },
        { 1023, 1023, "lower right", "T20" },
        { 512, 512, "center", "K11" },
        { 400, 100, "upper", "H2" },
        { 100, 700, "lower left", "B14" },
        { -5, 2000, "lower left", "A20" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(testing::Message() << test.x << ", " << test.y);
        player::PlayerTable players;
        ChatMacroSources sources;
        sources.players = &players;
        sources.view_x_tiles = test.x;
        sources.view_y_tiles = test.y;
        auto const context = build_macro_context(sources);
        EXPECT_EQ(context.area, test.area);
        EXPECT_EQ(context.sector, test.sector);
        EXPECT_EQ(macro_area_name(test.x, test.y), test.area);
    }
}

player::Player& add(player::PlayerTable& table, player::PlayerId id, std::string name, uint16_t frequency)
{
    (void)table.add_player(player::new_player(id, std::move(name), "Sq", 1, frequency, 0, 0, false));
    return *table.find_player_mut(id);
}

void place(player::Player& player, int32_t x_tiles, int32_t y_tiles, uint32_t tick, uint16_t flags)
{
    player.position = { x_tiles * TILE, y_tiles * TILE };
    player.position_valid = 1;
    player.last_update_tick = tick;
    player.flags_carried = flags;
    player.bounty = static_cast<uint16_t>(flags * 10);
}

TEST(ChatMacros, OwnShipAndNames)
{
    player::PlayerTable players;
    place(add(players, 1, "Me", 0), 100, 200, 1000, 0);
    add(players, 2, "Bob", 0);
    players.set_own_id(1);

    ChatMacroSources sources;
    sources.players = &players;
    sources.selected_id = 2;
    sources.ship = MacroShipState { 1999, 101, 100, 9, 0 };
    sources.view_x_tiles = 900;
    sources.view_y_tiles = 900;
    sources.last_killed = "K1";
    sources.last_killer = "K2";
    auto context = build_macro_context(sources);
    EXPECT_EQ(context.own_name, "Me");
    EXPECT_EQ(context.own_squad, "Sq");
    EXPECT_EQ(context.selected_name, "Bob");
    EXPECT_EQ(context.energy, 1u);
    EXPECT_EQ(context.shield, 2u);
    EXPECT_EQ(context.super, 1u);
    EXPECT_EQ(context.bounty, 9);
    EXPECT_EQ(context.last_killed, "K1");
    EXPECT_EQ(context.last_killer, "K2");
    // The own position wins over the view position.
    EXPECT_EQ(context.area, "upper left");
    EXPECT_EQ(context.sector, "B4");

    // Spectating: no ship figures, the view position; an unknown selection names nobody.
    sources.ship.reset();
    sources.spectator = MacroSpectatorState {};
    sources.selected_id = 77;
    players.find_player_mut(1)->position_valid = 0;
    context = build_macro_context(sources);
    EXPECT_EQ(context.energy, 0u);
    EXPECT_EQ(context.shield, 0u);
    EXPECT_EQ(context.bounty, 0);
    EXPECT_EQ(context.selected_name, "");
    EXPECT_EQ(context.area, "lower right");

    // Without an own record.
    players.set_own_id(50);
    context = build_macro_context(sources);
    EXPECT_EQ(context.own_name, "");
    EXPECT_EQ(context.frequency, 0);
}

constexpr uint32_t NOW = 5000;

void hidden_near_and_open_far(player::PlayerTable& table)
{
    auto& hidden = add(table, 5, "Cloaked", 1);
    place(hidden, 100, 200, NOW, 1);
    hidden.status = player::STATUS_STEALTH;
    place(add(table, 6, "Open", 1), 900, 900, NOW, 1);
}

TEST(ChatMacros, RedPlayerIsTheNearestFreshVisibleEnemyCarrier)
{
    struct Case {
        std::string_view what;
        void (*setup)(player::PlayerTable&);
        bool x_radar;
        std::optional<std::string> red;
    };
    Case const cases[] = {
        { "none", [](player::PlayerTable&) {}, false, std::nullopt },
        { "nearer of two",
            [](player::PlayerTable& table) {
                place(add(table, 5, "Far", 1), 300, 300, NOW, 2);
                place(add(table, 6, "Near", 2), 110, 210, NOW, 1);
            },
            false, "Near(1:10)" },
        { "equal distance keeps table order",
            [](player::PlayerTable& table) {
                place(add(table, 5, "First", 1), 90, 200, NOW, 2);
                place(add(table, 6, "Second", 1), 110, 200, NOW, 1);
            },
            false, "First(2:20)" },
        { "team mates, spectators, turrets and players without flags are no red",
            [](player::PlayerTable& table) {
                place(add(table, 5, "Mate", 0), 100, 200, NOW, 1);
                auto& spectator = add(table, 6, "Spec", 1);
                place(spectator, 100, 200, NOW, 1);
                spectator.ship = arena_settings::SPECTATOR_SHIP;
                auto& turret = add(table, 7, "Turret", 1);
                place(turret, 100, 200, NOW, 1);
                turret.attached_to = 5;
                place(add(table, 8, "Empty", 1), 100, 200, NOW, 0);
                place(add(table, 9, "Far", 1), 900, 900, NOW, 1);
            },
            false, "Far(1:10)" },
        { "a stale position is no red",
            [](player::PlayerTable& table) {
                place(add(table, 5, "Stale", 1), 100, 200, NOW - 200, 1);
                place(add(table, 6, "Ahead", 1), 100, 200, NOW + 199, 1);
            },
            false, "Ahead(1:10)" },
        { "a hidden carrier shows only with X-radar", hidden_near_and_open_far, false, "Open(1:10)" },
        { "X-radar sees the hidden carrier", hidden_near_and_open_far, true, "Cloaked(1:10)" },
        { "no position",
            [](player::PlayerTable& table) {
                auto& lost = add(table, 5, "Lost", 1);
                place(lost, 100, 200, NOW, 1);
                lost.position_valid = 0;
            },
            false, std::nullopt },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.what);
        player::PlayerTable players;
        place(add(players, 1, "Me", 0), 100, 200, NOW, 0);
        players.set_own_id(1);
        test.setup(players);
        ChatMacroSources sources;
        sources.players = &players;
        sources.tick = NOW;
        sources.ship = MacroShipState { 0, 0, 0, 0, static_cast<uint8_t>(test.x_radar ? player::STATUS_XRADAR : 0) };
        auto const context = build_macro_context(sources);
        EXPECT_EQ(context.red_name ? expand_chat_macros("%red", context) : std::optional<std::string>(), test.red);
    }
}

TEST(ChatMacros, SpectatorViewsTheChosenOrFollowedFrequency)
{
    player::PlayerTable players;
    add(players, 1, "Me", 0);
    players.set_own_id(1);
    place(add(players, 5, "OnOne", 1), 100, 100, 0, 1);
    place(add(players, 6, "OnTwo", 2), 900, 900, 0, 1);
    ChatMacroSources sources;
    sources.players = &players;
    sources.spectator = MacroSpectatorState { 1, player::NO_PLAYER, false };
    EXPECT_EQ(build_macro_context(sources).red_name, "OnTwo");
    sources.spectator = MacroSpectatorState { std::nullopt, 6, false };
    EXPECT_EQ(build_macro_context(sources).red_name, "OnOne");
    // Following nobody known: every carrier is an enemy.
    sources.spectator = MacroSpectatorState { std::nullopt, 99, false };
    EXPECT_EQ(build_macro_context(sources).red_name, "OnOne");
}

}
}
