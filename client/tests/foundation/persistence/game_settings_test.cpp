/*
 * Checks GameSettings as a plain record. for_each_game_settings_field walks the fields as a key
 * and a member pointer, settings_equal compares two records under IEEE float rules, the default
 * constructor gives the first-start values, and two environment parsers turn loose text into an
 * enumeration or nothing. The field walk drives the equality test, so a walked field that
 * settings_equal ignores makes that test fail.
 */
#include "persistence/game_settings.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <type_traits>
#include <vector>

namespace quellix::persistence {
namespace {

TEST(GameSettings, ListsEveryFieldOnceInDeclarationOrder)
{
    std::vector<std::string> keys;
    // The member pointer is ignored here; only the keys are collected, in the order the walk
    // yields them.
    for_each_game_settings_field([&](std::string_view key, auto) { keys.emplace_back(key); });
    ASSERT_EQ(keys.size(), GAME_SETTINGS_FIELD_COUNT);
    EXPECT_EQ(keys.front(), "kill_notifications");
    // Indexes 32 and 42 are also the positions of screen_shake and show_perf in the array form
    // read by the JSON tests.
    EXPECT_EQ(keys[32], "screen_shake");
    EXPECT_EQ(keys[42], "show_perf");
    EXPECT_EQ(keys.back(), "initial_view_y");
}

TEST(GameSettings, EqualityNoticesAChangeInAnyListedField)
{
    GameSettings const defaults;
    for_each_game_settings_field([&](std::string_view key, auto member) {
        SCOPED_TRACE(std::string(key));
        GameSettings changed;
        // changed.*member binds a reference to the field the pointer names, so writing through it
        // alters that one field and no other.
        auto& field = changed.*member;
        using Field = std::remove_reference_t<decltype(field)>;
        // Each kind moves by one step so it always differs from the default: a bool is negated, an
        // enumeration takes the next underlying value, and a number adds one, for example 512
        // becomes 513 and 0.65 becomes 1.65.
        if constexpr (std::is_same_v<Field, bool>)
            field = !field;
        else if constexpr (std::is_enum_v<Field>)
            field = static_cast<Field>(static_cast<std::underlying_type_t<Field>>(field) + 1);
        else
            field = static_cast<Field>(field + 1);
        EXPECT_FALSE(settings_equal(defaults, changed));
    });
}

TEST(GameSettings, DefaultsAreTheFirstStartValues)
{
    GameSettings const settings;
    EXPECT_TRUE(settings.kill_notifications);
    EXPECT_EQ(settings.enter_notify_area, NotifyArea::Center);
    EXPECT_EQ(settings.chat_font_kind, ChatFontKind::Normal);
    EXPECT_EQ(settings.name_length, 10);
    EXPECT_EQ(settings.chat_lines, 8);
    EXPECT_EQ(settings.statbox_visible_count, 20u);
    EXPECT_EQ(settings.radar_target_bounty, 100);
    EXPECT_EQ(settings.radar_opacity, 0.65f);
    EXPECT_EQ(settings.hitbox_opacity, 0.4f);
    EXPECT_EQ(settings.sound_volume, 0.6f);
    EXPECT_EQ(settings.classic_hud_scale, 0.0f);
    EXPECT_EQ(settings.render_name_mode, RenderNameMode::All);
    EXPECT_EQ(settings.hitboxes, HitboxMode::Off);
    EXPECT_EQ(settings.energy_bar, EnergyBarMode::Full);
    EXPECT_EQ(settings.ship_energy_threshold, 50);
    EXPECT_EQ(settings.frame_pacing, FramePacing::Standard);
    EXPECT_EQ(settings.position_interpolation, PositionInterpolation::Predictive);
    EXPECT_EQ(settings.repel_behavior, RepelBehavior::Classic);
    EXPECT_EQ(settings.initial_view_x, 512);
    EXPECT_EQ(settings.initial_view_y, 512);
    // These pin the underlying numbers of two enumerations: ProxWeapons is 1 and LowestLatency is
    // 2.
    EXPECT_EQ(static_cast<int>(HitboxMode::ProxWeapons), 1);
    EXPECT_EQ(static_cast<int>(FramePacing::LowestLatency), 2);
}

TEST(GameSettings, EqualityComparesEveryFieldAsIeeeValues)
{
    GameSettings const defaults;
    EXPECT_TRUE(settings_equal(defaults, defaults));

    struct Case {
        char const* name;
        void (*change)(GameSettings&);
        bool equal;
    };
    Case const cases[] = {
        { "screen_shake alone differs", [](GameSettings& s) { s.screen_shake = false; }, false },
        { "the last field differs", [](GameSettings& s) { s.initial_view_y = 0; }, false },
        { "an enumeration differs", [](GameSettings& s) { s.hitboxes = HitboxMode::ProxWeapons; }, false },
        { "the 64-bit count differs", [](GameSettings& s) { s.statbox_visible_count = 21; }, false },
        { "0.0 equals -0.0", [](GameSettings& s) { s.classic_hud_scale = -0.0f; }, true },
        { "NaN equals nothing", [](GameSettings& s) { s.radar_size = std::nanf(""); }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GameSettings changed;
        c.change(changed);
        EXPECT_EQ(settings_equal(defaults, changed), c.equal);
        // A record equals itself except when radar_size is NaN, since a NaN compares unequal to
        // everything, itself included.
        EXPECT_EQ(settings_equal(changed, changed), std::isnan(changed.radar_size) ? false : true);
    }
}

TEST(GameSettings, EnvironmentParsersTrimAndIgnoreAsciiCase)
{
    // Leading and trailing blanks are trimmed and ASCII case is folded, but a blank inside the
    // word, an extra character, or empty or all-blank text gives nullopt.
    EXPECT_EQ(parse_repel_behavior("  SMOOTH\n"), RepelBehavior::Smooth);
    EXPECT_EQ(parse_repel_behavior("Precise"), RepelBehavior::Precise);
    // The expected value shows that the multi-byte sequences around "classic" are trimmed in the
    // same way as ASCII blanks.
    EXPECT_EQ(parse_repel_behavior("\xe3\x80\x80"
                                   "classic\xc2\xa0"),
        RepelBehavior::Classic);
    EXPECT_EQ(parse_repel_behavior("smooth!"), std::nullopt);
    EXPECT_EQ(parse_repel_behavior(""), std::nullopt);
    EXPECT_EQ(parse_repel_behavior(" \t "), std::nullopt);
    EXPECT_EQ(parse_repel_behavior("s mooth"), std::nullopt);

    EXPECT_EQ(parse_position_interpolation("Predictive "), PositionInterpolation::Predictive);
    EXPECT_EQ(parse_position_interpolation("CLASSIC"), PositionInterpolation::Classic);
    EXPECT_EQ(parse_position_interpolation("precise"), std::nullopt);
    // Only ASCII letters are lowered: a Kelvin sign is not a K.
    EXPECT_EQ(parse_position_interpolation("classic\xe2\x84\xaa"), std::nullopt);
}

}
}
