/*
 * Pins the JSON form of GameSettings. read_settings runs deserialize_game_settings and then
 * expect_end over one text, and written serializes a record through a PrettyWriter. The tests
 * check the exact default output, a write-then-read round trip of edge values, the object and
 * array forms the reader accepts, the array length limit, and the exact message for each refused
 * value. Each message ends with a line and column, which these cases show to be the last character
 * of the bad value or the closing quote of the bad key.
 */
#include "persistence/game_settings.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace quellix::persistence {
namespace {

// Each TRY returns the error at once, so a refused settings value is reported before any trailing
// text is looked at; expect_end then turns text after the record into an error.
json::ReadResult<GameSettings> read_settings(std::string_view text)
{
    auto reader = json::Reader::from_text(text);
    auto settings = TRY(deserialize_game_settings(reader));
    TRY(json::expect_end(reader));
    return settings;
}

// The text is built through the pretty writer, whose two-space indent and one member per line the
// output checks below depend on.
std::string written(GameSettings const& settings)
{
    json::PrettyWriter writer;
    serialize_game_settings(settings, writer);
    return writer.take();
}

// Only the defaults are written here, so each expected fragment shows both a default value and the
// exact number formatting the writer uses for it.
TEST(GameSettingsJson, TheDefaultRecordWritesFiftyTwoMembersInOrder)
{
    auto const text = written(GameSettings {});
    EXPECT_TRUE(text.starts_with("{\n  \"kill_notifications\": true,\n  \"enter_notify_area\": \"Center\",\n"));
    EXPECT_TRUE(text.ends_with(",\n  \"initial_view_y\": 512\n}"));
    // Fifty-two members on their own lines give 53 newlines: one after the opening brace and one
    // after each member, the last of them before the closing brace.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 53);
    // screen_shake is absent from the default output although the reader accepts it, which is why
    // the object form has fifty-two members and the array form fifty-three values.
    EXPECT_EQ(text.find("screen_shake\""), std::string::npos);
    EXPECT_NE(text.find("\n  \"radar_opacity\": 0.65,\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"hitbox_opacity\": 0.4,\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"sound_volume\": 0.6,\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"classic_hud_scale\": 0.0,\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"statbox_visible_count\": 20,\n"), std::string::npos);
}

TEST(GameSettingsJson, EveryFieldSurvivesAWriteAndRead)
{
    // Values sit at the edges of their types: the byte and 16-bit maxima, the full 64-bit and
    // 32-bit ranges, infinity, a negative zero, a tiny float, and enumerations moved off their
    // defaults, so the round trip must carry each of them exactly.
    GameSettings changed;
    changed.kill_notifications = false;
    changed.enter_notify_area = NotifyArea::Chat;
    changed.leave_notify_area = NotifyArea::Off;
    changed.match_prompt_placement = MatchPromptPlacement::Subtle;
    changed.statbox_opacity = -0.0f;
    changed.chat_font_kind = ChatFontKind::Huge;
    changed.name_length = 255;
    changed.statbox_visible_count = std::numeric_limits<uint64_t>::max();
    changed.radar_target_bounty = 65535;
    changed.radar_opacity = 3.5f;
    changed.radar_size = std::numeric_limits<float>::infinity();
    changed.render_name_mode = RenderNameMode::Others;
    changed.hitboxes = HitboxMode::ProxWeapons;
    changed.hitbox_style = HitboxStyle::Solid;
    changed.hud_scale = -2.0f;
    changed.classic_hud_scale = 1e-30f;
    changed.energy_bar = EnergyBarMode::Off;
    changed.frame_pacing = FramePacing::LowestLatency;
    changed.position_interpolation = PositionInterpolation::Classic;
    changed.repel_behavior = RepelBehavior::Smooth;
    changed.initial_view_x = std::numeric_limits<int32_t>::min();
    changed.initial_view_y = std::numeric_limits<int32_t>::max();

    auto const text = written(changed);
    auto const read = read_settings(text);
    ASSERT_TRUE(read.has_value()) << json::to_string(read.error()) << "\n" << text;
    EXPECT_TRUE(settings_equal(*read, changed));
    // settings_equal treats 0.0 and -0.0 as equal, so the sign of statbox_opacity is checked
    // separately to show that the text keeps it.
    EXPECT_TRUE(std::signbit(read->statbox_opacity));
    // Writing the read record again must give the same bytes, so the output is stable after one
    // round trip.
    EXPECT_EQ(written(*read), text);
}

TEST(GameSettingsJson, TheReaderAcceptsItsForms)
{
    // Each case pairs a text with a capture-free lambda that turns the defaults into the expected
    // record; only capture-free lambdas convert to the plain function pointer in expect.
    struct Case {
        char const* name;
        char const* text;
        void (*expect)(GameSettings&);
    };
    Case const cases[] = {
        { "an empty object is the defaults", "{}", [](GameSettings&) {} },
        { "an empty array is the defaults", "[]", [](GameSettings&) {} },
        { "show_fps stands for show_perf", R"({"show_fps": true})", [](GameSettings& s) { s.show_perf = true; } },
        { "screen_shake is read", R"({"screen_shake": false})", [](GameSettings& s) { s.screen_shake = false; } },
        { "unknown members are skipped", R"({"a": {}, "b": [1], "c": null, "chat_lines": 3})",
            [](GameSettings& s) { s.chat_lines = 3; } },
        { "255 fits a byte", R"({"chat_lines": 255})", [](GameSettings& s) { s.chat_lines = 255; } },
        { "an integer for a float", R"({"radar_opacity": 1})", [](GameSettings& s) { s.radar_opacity = 1.0f; } },
        { "a variant by name", R"({"hitboxes": "ProxWeapons"})",
            [](GameSettings& s) { s.hitboxes = HitboxMode::ProxWeapons; } },
        { "a variant as an object", R"({"hitboxes": {"ProxWeapons": null}})",
            [](GameSettings& s) { s.hitboxes = HitboxMode::ProxWeapons; } },
        { "a short array", "[false]", [](GameSettings& s) { s.kill_notifications = false; } },
        { "nothing is clamped", R"({"hud_scale": -4, "sound_volume": 7.5})",
            [](GameSettings& s) {
                s.hud_scale = -4.0f;
                s.sound_volume = 7.5f;
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GameSettings expected;
        c.expect(expected);
        auto const read = read_settings(c.text);
        ASSERT_TRUE(read.has_value()) << json::to_string(read.error());
        EXPECT_TRUE(settings_equal(*read, expected));
    }

    // show_fps is accepted on reading only: once written back, the value appears under show_perf
    // and the old key is gone.
    auto const shown = read_settings(R"({"show_fps": true})");
    EXPECT_NE(written(*shown).find("\"show_perf\": true"), std::string::npos);
    EXPECT_EQ(written(*shown).find("show_fps"), std::string::npos);
}

TEST(GameSettingsJson, TheArrayFormHoldsAllFiftyThreeFields)
{
    std::string full = "[true, \"Center\", \"Center\", true, \"Center\", 1.0, true, \"Normal\", 10, 8, 20, 100, false, "
                       "0.65, 1.0, true, true, true, true, true, true, 1.0, \"All\", false, false, \"Off\", "
                       "\"Dashed\", 0.4, false, 0.5, true, 1.0, false, false, 1.0, 1.0, 1.0, 0.0, false, 1.0, "
                       "\"Full\", 50, false, true, true, 0.6, true, false, \"Standard\", \"Predictive\", "
                       "\"Classic\", 512, 77]";
    // The values follow declaration order: index 32 (false) is screen_shake and the last, 77, is
    // initial_view_y, so only those two differ from the defaults.
    auto const read = read_settings(full);
    ASSERT_TRUE(read.has_value()) << json::to_string(read.error());
    GameSettings expected;
    expected.screen_shake = false;
    expected.initial_view_y = 77;
    EXPECT_TRUE(settings_equal(*read, expected));

    // Inserting ", 1" before the closing bracket makes 54 values; the message gives both the
    // counted length and the expected 53.
    full.insert(full.size() - 1, ", 1");
    auto const too_long = read_settings(full);
    ASSERT_FALSE(too_long.has_value());
    EXPECT_TRUE(json::to_string(too_long.error())
                    .starts_with("invalid length 54, expected struct GameSettings with 53 elements at line 1"))
        << json::to_string(too_long.error());
}

TEST(GameSettingsJson, TheReaderRefusesWrongValues)
{
    struct Case {
        char const* text;
        char const* message;
    };
    // For {"chat_lines": 256} the digits take columns 16 to 18, so 18 is reported, and for -1 the
    // last digit is at 17. A duplicate is reported under show_perf whichever of the two keys comes
    // second, at that key's closing quote, which falls at column 30 in both texts. Variant names
    // match exactly, so a lower-case spelling or a prefix is an unknown variant.
    Case const cases[] = {
        { R"({"chat_lines": 256})", "invalid value: integer `256`, expected u8 at line 1 column 18" },
        { R"({"chat_lines": -1})", "invalid value: integer `-1`, expected u8 at line 1 column 17" },
        { R"({"chat_lines": 8.0})", "invalid type: floating point `8.0`, expected u8 at line 1 column 18" },
        { R"({"show_perf": true, "show_fps": false})", "duplicate field `show_perf` at line 1 column 30" },
        { R"({"show_fps": true, "show_perf": false})", "duplicate field `show_perf` at line 1 column 30" },
        { R"({"bilinear": true, "bilinear": true})", "duplicate field `bilinear` at line 1 column 29" },
        { R"({"hitboxes": "proxweapons"})",
            "unknown variant \"proxweapons\", expected one of `Off`, `ProxWeapons`, `Ships`, `All` at line 1 column "
            "26" },
        { R"({"hitboxes": "Prox"})",
            "unknown variant \"Prox\", expected one of `Off`, `ProxWeapons`, `Ships`, `All` at line 1 column 19" },
        { R"({"bilinear": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 14" },
        { R"({"initial_view_x": 2147483648})",
            "invalid value: integer `2147483648`, expected i32 at line 1 column 29" },
        { R"({"radar_target_bounty": 65536})", "invalid value: integer `65536`, expected u16 at line 1 column 29" },
        { R"({"frame_pacing": null})", "invalid type: null, expected enum FramePacing at line 1 column 21" },
        { "\"settings\"", "invalid type: string \"settings\", expected struct GameSettings at line 1 column 10" },
        { "7", "invalid type: integer `7`, expected struct GameSettings at line 1 column 1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const read = read_settings(c.text);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(json::to_string(read.error()), c.message);
    }
}

}
}
