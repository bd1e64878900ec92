#include "statbox/statbox.h"

#include "input/input_action.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

namespace quellix::statbox {
namespace {

using input::InputAction;

struct PlayerSpec {
    PlayerId id;
    std::string name;
    uint16_t frequency;
    int32_t points { 0 };
    /// The zone's bot flag.
    bool bot { false };
};

PlayerTable table_of(std::initializer_list<PlayerSpec> players, PlayerId own = NO_PLAYER)
{
    PlayerTable table;
    for (auto const& entry : players) {
        auto record = player::new_player(entry.id, entry.name, "", 1, entry.frequency, 0, 0, false);
        record.kill_points = static_cast<uint32_t>(entry.points);
        record.bot = entry.bot;
        (void)table.add_player(std::move(record));
    }
    table.set_own_id(own);
    return table;
}

// Own player 1 on frequency 0 with two team mates; three players on two other frequencies.
PlayerTable arena(PlayerId own = 1)
{
    return table_of(
        {
            { 4, "zed", 1, 50 },
            { 2, "bob", 0, 10 },
            { 1, "Me", 0, 30 },
            { 5, "carl", 2, 50 },
            { 3, "Alice", 0, -5 },
            { 6, "Bea", 1, 70 },
        },
        own);
}

TEST(Statbox, RowsOfEachMode)
{
    struct Case {
        StatboxMode mode;
        PlayerId own;
        std::vector<PlayerId> rows;
    };
    Case const cases[] = {
        { StatboxMode::Names, 1, { 1, 3, 2, 6, 5, 4 } },
        { StatboxMode::Points, 1, { 1, 3, 2, 6, 5, 4 } },
        { StatboxMode::Full, 1, { 1, 3, 2, 6, 5, 4 } },
        { StatboxMode::TeamSort, 1, { 1, 3, 2, 6, 4, 5 } },
        { StatboxMode::Frequency, 1, { 1, 3, 2, 6, 4, 5 } },
        // Ties (zed and carl at 50) keep table order.
        { StatboxMode::PointSort, 1, { 6, 4, 5, 1, 2, 3 } },
        { StatboxMode::Off, 1, {} },
        // The own player first even when its team mates sort before it.
        { StatboxMode::TeamSort, 4, { 4, 6, 3, 2, 1, 5 } },
        // Without an own player only the point sort has rows.
        { StatboxMode::Names, NO_PLAYER, {} },
        { StatboxMode::Frequency, NO_PLAYER, {} },
        { StatboxMode::PointSort, NO_PLAYER, { 6, 4, 5, 1, 2, 3 } },
        // An own id without a record is no own player.
        { StatboxMode::Names, 99, {} },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(testing::Message() << statbox_mode_label(test.mode) << " own " << test.own);
        EXPECT_EQ(statbox_collect_rows(arena(test.own), test.mode), test.rows);
    }
    std::vector<PlayerId> rows;
    // The others stay in table order; each mode sorts them its way.
    EXPECT_EQ(statbox_team_split(rows, arena()), 3u);
    EXPECT_EQ(rows, (std::vector<PlayerId> { 1, 3, 2, 4, 5, 6 }));
}

TEST(Statbox, NameOrderFoldsCaseAndPutsPrefixesFirst)
{
    auto const table = table_of({ { 1, "Me", 0 }, { 2, "bobby", 1 }, { 3, "\xC3\x89mile", 1 }, { 4, "Bob", 1 },
                                    { 5, "zed", 1 }, { 6, "\xC3\xA9mila", 1 } },
        1);
    // "É" folds to "é", whose bytes sort after every ASCII letter.
    EXPECT_EQ(statbox_collect_rows(table, StatboxMode::Names), (std::vector<PlayerId> { 1, 4, 2, 5, 6, 3 }));
    auto const key = [&table](PlayerId id) { return statbox_sort_key(*table.find_player(id)); };
    EXPECT_TRUE(statbox_less_by_name(key(4), key(2)));
    EXPECT_FALSE(statbox_less_by_name(key(2), key(4)));
    EXPECT_FALSE(statbox_less_by_points(key(1), key(2)));
    EXPECT_TRUE(statbox_less_by_freq_name(key(1), key(4)));
}

TEST(Statbox, PointsWrapAround)
{
    auto record = player::new_player(1, "a", "", 1, 0, 0x7FFF'FFFFu, 1, false);
    EXPECT_EQ(player_points(record), INT32_MIN);
}

TEST(Statbox, BotsShareOneRow)
{
    auto const table = table_of({ { 1, "Me", 0 }, { 12, "botC", 0, 0, true }, { 8, "botB", 1, 0, true },
                                    { 10, "botA", 1, 0, true }, { 3, "ann", 1 } },
        1);
    EXPECT_EQ(statbox_collect_rows(table, StatboxMode::Names), (std::vector<PlayerId> { 1, 3, 8 }));
    EXPECT_EQ(statbox_collect_rows(table, StatboxMode::PointSort), (std::vector<PlayerId> { 1, 8, 3 }));
    EXPECT_EQ(statbox_row_text(*table.find_player(8), find_bots(table)), "botB (x3)");
    EXPECT_EQ(statbox_row_text(*table.find_player(10), find_bots(table)), "botA");

    // One bot shows its plain name; an own player that is a bot is always listed and not counted.
    auto const single = table_of({ { 1, "botMe", 0, 0, true }, { 8, "botB", 0, 0, true }, { 3, "ann", 0 } }, 1);
    EXPECT_EQ(statbox_collect_rows(single, StatboxMode::Names), (std::vector<PlayerId> { 1, 3, 8 }));
    EXPECT_EQ(statbox_row_text(*single.find_player(8), find_bots(single)), "botB");

    // Before arena entry the point sort lists the bots as one row too.
    auto const no_own = table_of({ { 12, "botC", 0, 0, true }, { 8, "botB", 1, 0, true }, { 3, "ann", 1 } });
    EXPECT_EQ(statbox_collect_rows(no_own, StatboxMode::PointSort), (std::vector<PlayerId> { 8, 3 }));

    // The flag makes a bot, not the name: players whose names end in "[Bot]" but who lack the flag keep a row each.
    auto const named = table_of({ { 1, "Me", 0 }, { 8, "Guard[Bot]", 0 }, { 9, "Scout[Bot]", 0 } }, 1);
    EXPECT_EQ(statbox_collect_rows(named, StatboxMode::Names), (std::vector<PlayerId> { 1, 8, 9 }));
    EXPECT_EQ(statbox_row_text(*named.find_player(8), find_bots(named)), "Guard[Bot]");
}

class StatboxSelection : public testing::Test {
protected:
    void SetUp() override { statbox_reset(box, table); }

    PlayerTable table = arena();
    Statbox box;
};

TEST_F(StatboxSelection, FirstRebuildOnlySelectsTheOwnPlayer)
{
    EXPECT_TRUE(box.rows.empty());
    EXPECT_EQ(box.selected_id, 1);
    statbox_rebuild(box, table);
    EXPECT_EQ(box.rows, (std::vector<PlayerId> { 1, 3, 2, 6, 5, 4 }));
    EXPECT_EQ(box.selected_row, 0u);
}

TEST_F(StatboxSelection, SelectionFollowsItsPlayerAndStaysAtTheRowWhenItLeaves)
{
    statbox_rebuild(box, table);
    statbox_move_selection(box, table, 1, false, 20);
    statbox_move_selection(box, table, 1, false, 20);
    EXPECT_EQ(box.selected_id, 2);
    // Another player arrives before bob: the selection follows bob.
    (void)table.add_player(player::new_player(7, "Al", "", 1, 0, 0, 0, false));
    statbox_rebuild(box, table);
    EXPECT_EQ(box.selected_row, 3u);
    EXPECT_EQ(box.selected_id, 2);
    // Bob leaves: the row index stays and selects whoever is there now.
    (void)table.remove_player(2);
    statbox_rebuild(box, table);
    EXPECT_EQ(box.selected_row, 3u);
    EXPECT_EQ(box.selected_id, 6);
    // Everyone after row 1 leaves: the row is clamped to the last.
    for (PlayerId id : { 3, 4, 5, 6, 7 })
        (void)table.remove_player(id);
    statbox_rebuild(box, table);
    EXPECT_EQ(box.selected_row, 0u);
    EXPECT_EQ(box.selected_id, 1);
}

TEST_F(StatboxSelection, CyclingAndTheFrequencyMode)
{
    statbox_rebuild(box, table);
    statbox_move_selection(box, table, 1, false, 20);
    statbox_move_selection(box, table, 1, false, 20);
    ASSERT_EQ(box.selected_id, 2);
    struct Step {
        StatboxMode mode;
        std::size_t selected_row;
    };
    // Modes 1 to 6 and back to 0: the Frequency mode starts at the first group and leaving it restores the row.
    Step const steps[] = {
        { StatboxMode::Points, 2 },
        { StatboxMode::PointSort, 4 },
        { StatboxMode::TeamSort, 2 },
        { StatboxMode::Full, 2 },
        { StatboxMode::Frequency, 0 },
        { StatboxMode::Off, 2 },
        { StatboxMode::Names, 2 },
    };
    for (auto const& step : steps) {
        statbox_cycle_mode(box, table);
        SCOPED_TRACE(statbox_mode_label(step.mode));
        EXPECT_EQ(box.mode, step.mode);
        EXPECT_EQ(box.selected_row, step.selected_row);
        EXPECT_EQ(box.rows.empty(), step.mode == StatboxMode::Off);
    }
    EXPECT_EQ(box.selected_id, 2);

    // In the Frequency mode the selection walks the three frequency groups.
    statbox_set_mode(box, table, StatboxMode::Frequency);
    EXPECT_EQ(box.saved_row, 2u);
    for (int press = 0; press < 5; ++press)
        statbox_move_selection(box, table, 1, false, 20);
    EXPECT_EQ(box.selected_row, 2u);
    statbox_move_selection(box, table, 1, true, 20);
    EXPECT_EQ(box.selected_row, 2u);
    EXPECT_EQ(box.selected_id, 2);
    statbox_set_mode(box, table, StatboxMode::Names);
    EXPECT_EQ(box.selected_row, 2u);
    EXPECT_EQ(box.selected_id, 2);
}

TEST(Statbox, PagingClampsToTheRows)
{
    std::initializer_list<PlayerSpec> const players { { 1, "p01", 0 }, { 2, "p02", 0 }, { 3, "p03", 0 },
        { 4, "p04", 0 }, { 5, "p05", 0 }, { 6, "p06", 0 }, { 7, "p07", 0 }, { 8, "p08", 0 }, { 9, "p09", 0 },
        { 10, "p10", 0 }, { 11, "p11", 0 }, { 12, "p12", 0 } };
    auto const table = table_of(players, 1);
    Statbox box;
    statbox_reset(box, table);
    statbox_rebuild(box, table);
    ASSERT_EQ(box.rows.size(), 12u);
    struct Step {
        std::size_t from;
        int direction;
        bool page;
        uint64_t page_size;
        std::size_t to;
    };
    Step const steps[] = {
        { 5, 1, true, 20, 11 },
        { 3, -1, true, 20, 0 },
        { 3, 1, true, 4, 7 },
        { 8, 1, true, 4, 11 },
        { 7, -1, true, 4, 3 },
        { 0, -1, false, 20, 0 },
        { 11, 1, false, 20, 11 },
        { 5, 1, true, UINT64_MAX, 11 },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(testing::Message() << step.from << " by " << step.direction << " page " << step.page);
        box.selected_row = step.from;
        statbox_move_selection(box, table, step.direction, step.page, step.page_size);
        EXPECT_EQ(box.selected_row, step.to);
        EXPECT_EQ(box.selected_id, box.rows[step.to]);
    }
}

TEST_F(StatboxSelection, KeysShowAHiddenBoxFirst)
{
    persistence::GameSettings settings;
    statbox_rebuild(box, table);
    StatboxInput const cycle { input::action_bit(InputAction::StatboxCycle), 0 };
    StatboxInput const down { input::action_bit(InputAction::StatboxDown), 0 };
    StatboxInput const up_and_down {
        input::action_bit(InputAction::StatboxUp) | input::action_bit(InputAction::StatboxDown), 0
    };

    box.hidden = true;
    statbox_handle_input(box, cycle, table, settings, 100);
    EXPECT_FALSE(box.hidden);
    EXPECT_EQ(box.hide_at, 1100u);
    EXPECT_EQ(box.mode, StatboxMode::Names);
    statbox_handle_input(box, StatboxInput { input::action_bit(InputAction::ViewScoreboard), 0 }, table, settings, 200);
    EXPECT_EQ(box.mode, StatboxMode::Points);

    box.hidden = true;
    statbox_handle_input(box, down, table, settings, 300);
    EXPECT_FALSE(box.hidden);
    EXPECT_EQ(box.selected_row, 0u);
    statbox_handle_input(box, down, table, settings, 300);
    EXPECT_EQ(box.selected_row, 1u);
    // Up wins over down.
    statbox_handle_input(box, up_and_down, table, settings, 300);
    EXPECT_EQ(box.selected_row, 0u);

    // Up from the Off mode turns the box on in mode 0 without moving the selection.
    statbox_handle_input(box, down, table, settings, 400);
    statbox_handle_input(box, down, table, settings, 400);
    ASSERT_EQ(box.selected_id, 2);
    statbox_set_mode(box, table, StatboxMode::Off);
    statbox_handle_input(box, StatboxInput { input::action_bit(InputAction::StatboxUp), 0 }, table, settings, 400);
    EXPECT_EQ(box.mode, StatboxMode::Names);
    EXPECT_EQ(box.selected_row, 2u);
    EXPECT_EQ(box.selected_id, 2);

    // With auto-hide off no hiding time is set.
    settings.statbox_auto_hide = false;
    statbox_handle_input(box, cycle, table, settings, 500);
    EXPECT_FALSE(box.hide_at);
}

TEST_F(StatboxSelection, ASelectBoxTakesTheKeys)
{
    persistence::GameSettings settings;
    statbox_rebuild(box, table);
    box.select_box = select_box::init_select_box("t", std::vector<select_box::SelectBoxRow>(40));
    box.hidden = true;
    StatboxInput const shift_down { input::action_bit(InputAction::StatboxDown), input::MODIFIER_RSHIFT };
    statbox_handle_input(box, shift_down, table, settings, 0);
    EXPECT_EQ(box.select_box->cursor, 15u);
    EXPECT_EQ(box.selected_row, 0u);
    EXPECT_TRUE(box.hidden);
}

TEST(Statbox, AutoHide)
{
    struct Step {
        bool auto_hide;
        uint32_t now;
        bool hidden;
        std::optional<uint32_t> hide_at;
    };
    // Shown at 0x7FFF'FF00 (hiding time wraps to 0x2E8); the clock passed in is not cut to 31 bits.
    Step const steps[] = {
        { true, 0x7FFF'FF00u, false, 0x2E8u },
        { true, 0x8000'02E7u, false, 0x2E8u },
        { true, 0x8000'02E8u, true, std::nullopt },
        { true, 0x8000'0400u, true, std::nullopt },
        { false, 0x8000'0500u, false, std::nullopt },
        { true, 0x8000'0600u, false, 0x9E8u },
        // Shown again before the 31-bit clock wraps.
        { false, 100, false, std::nullopt },
        { true, 100, false, 1100u },
        { true, 1099, false, 1100u },
        { true, 1100, true, std::nullopt },
    };
    Statbox box;
    for (auto const& step : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << step.now);
        statbox_auto_hide_step(box, step.auto_hide, step.now);
        EXPECT_EQ(box.hidden, step.hidden);
        EXPECT_EQ(box.hide_at, step.hide_at);
    }
}

TEST_F(StatboxSelection, ArenaEntryResetsToModeZero)
{
    statbox_rebuild(box, table);
    statbox_set_mode(box, table, StatboxMode::TeamSort);
    statbox_move_selection(box, table, 1, false, 20);
    statbox_reset(box, table);
    EXPECT_EQ(box.mode, StatboxMode::Names);
    EXPECT_TRUE(box.rows.empty());
    EXPECT_EQ(box.selected_row, 0u);
    EXPECT_EQ(box.selected_id, 1);
}

}
}
