/*
 * Checks how the persisted config, saved session and policy records are parsed, migrated and
 * written. Text comes from fixture files or literals through parse_persisted_config, and
 * config_post_load then brings an older schema up to CURRENT_SCHEMA, rewriting bindings and
 * settings. config_text writes the result back for byte-exact comparison with the fixtures.
 * Expected migration results are built with defaults_of and concat in the order the migration
 * appends bindings. Parse errors are compared as text, position included, and the ignore-list
 * helpers are tested for case folding and their 64-name cap.
 */
#include "persistence/persisted_config.h"

#include "input/key_map.h"
#include "support/temp_dir.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quellix::persistence {
namespace {

using input::InputAction;
using input::Keybind;
using input::KeyCode;
using A = InputAction;
using K = KeyCode;

// The fixture folder path comes from a macro set outside these tests.
std::string fixture(char const* name)
{
    return test::read_text_file(std::filesystem::path(QUELLIX_PERSISTENCE_FIXTURES) / name);
}

PersistedConfig loaded(char const* name)
{
    // A failed parse is reported with its message and yields a default config, so the test goes on
    // to fail on its own expectations instead of dereferencing an empty result.
    auto config = parse_persisted_config(fixture(name));
    EXPECT_TRUE(config.has_value()) << name << ": " << json::to_string(config.error());
    if (!config.has_value())
        return {};
    // Migration and repair run only on a config that parsed.
    config_post_load(*config);
    return *config;
}

/// The default bindings of the actions, appended in the order the migration appends them.
std::vector<Keybind> defaults_of(std::initializer_list<InputAction> actions)
{
    // A fresh KeyMap filled with the default keys supplies each action's default combos, taken
    // action by action in the order given.
    input::KeyMap map;
    input::bind_default_keys(map);
    std::vector<Keybind> bindings;
    for (auto const action : actions) {
        for (auto const& combo : map.bindings_for_action(action))
            bindings.push_back({ action, combo.key, combo.modifiers });
    }
    return bindings;
}

std::vector<Keybind> concat(std::vector<Keybind> a, std::vector<Keybind> const& b)
{
    // The first vector is taken by value, so the caller's vector is left as it was.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PersistedConfig, TheFirstConfigWrittenIsTheGoldenFile)
{
    auto config = config_with_default_bindings();
    EXPECT_EQ(config.schema, 0u);
    EXPECT_EQ(config.keybinds.size(), input::DEFAULT_BINDING_COUNT);
    // config_with_default_bindings leaves the schema at 0, so it is set by hand to match the
    // fixture.
    config.schema = CURRENT_SCHEMA;
    auto const text = config_text(config);
    EXPECT_EQ(text, fixture("first_config.json"));
    // The written text has no trailing newline, so the golden fixture must not have one either.
    EXPECT_FALSE(text.ends_with("\n"));
}

TEST(PersistedConfig, ACurrentConfigReadAndWrittenBackIsUnchanged)
{
    for (char const* name : { "current_schema.json", "first_config.json", "schema8.json" }) {
        SCOPED_TRACE(name);
        auto const text = fixture(name);
        auto config = parse_persisted_config(text);
        ASSERT_TRUE(config.has_value()) << json::to_string(config.error());
        config_post_load(*config);
        // schema8.json is only required to parse and pass post-load here; its written text is not
        // compared.
        if (std::string_view(name) != "schema8.json") {
            EXPECT_EQ(config_text(*config), text);
        }
    }
    auto const current = loaded("current_schema.json");
    EXPECT_EQ(current.settings.position_interpolation, PositionInterpolation::Classic);
    EXPECT_EQ(current.identity.banner, (std::vector<uint8_t> { 0, 1, 127, 128, 255 }));
    // The macro holds raw control bytes and 0x7F, which must survive the escape and unescape round
    // trip.
    EXPECT_EQ(current.identity.macros[0], "quote \" backslash \\ tab \t one \x01 del \x7f");
    EXPECT_EQ(current.identity.ignored[1], "\xc3\x89lan");
    EXPECT_EQ(current.keybind_sets.size(), 2u);
    EXPECT_EQ(current.active_keybind_set, 1u);
    // A negative-zero opacity keeps its sign through reading and post-load.
    EXPECT_TRUE(std::signbit(current.settings.radar_opacity));
}

TEST(PersistedConfig, ASchemaAboveTheCurrentOneIsKept)
{
    // A schema above CURRENT_SCHEMA is left as read, and its bindings are not migrated or given
    // defaults.
    auto const config = loaded("schema8.json");
    EXPECT_EQ(config.schema, 8u);
    EXPECT_EQ(config.settings.position_interpolation, PositionInterpolation::Classic);
    EXPECT_EQ(config.keybinds, (std::vector<Keybind> { { A::Macro1, K::Digit1, 4 } }));
}

TEST(PersistedConfig, SchemaOneSplitsSidelessModifiers)
{
    auto const config = loaded("migrate_schema1.json");
    EXPECT_EQ(config.schema, CURRENT_SCHEMA);
    // Old Control and Shift: left Ctrl with left Shift, right Ctrl with left Shift, then the right Shift pair.
    // They stay on Digit1 (not exactly one Shift key), and every macro without a binding gets its defaults;
    // AcceptMatch existed at schema 1.
    auto const expected = concat({ { A::Macro1, K::Digit1, 5 }, { A::Macro1, K::Digit1, 6 },
                                     { A::Macro1, K::Digit1, 9 }, { A::Macro1, K::Digit1, 10 } },
        defaults_of(
            { A::Macro2, A::Macro3, A::Macro4, A::Macro5, A::Macro6, A::Macro7, A::Macro8, A::Macro9, A::Macro10 }));
    // The four modifier values are the products of the pairs {1,2} and {4,8} from the next test's
    // table, with the lower pair varying fastest: 1|4=5, 2|4=6, 1|8=9, 2|8=10.
    EXPECT_EQ(config.keybinds, expected);
}

TEST(PersistedConfig, SidelessModifiersExpandInto2PowerNBindings)
{
    struct Case {
        input::ModifierBits old;
        std::vector<input::ModifierBits> sided;
    };
    // Each of the low three old bits splits into a pair of new bits: bit 0 into 1 and 2, bit 1
    // into 4 and 8, bit 2 into 16 and 32. A value expands to one binding per choice of one bit
    // from each pair, so 5 gives 1|16=17, 2|16=18, 1|32=33 and 2|32=34. Higher bits are dropped,
    // so 0xF8 becomes 0, and 0 stays a single binding.
    Case const cases[] = {
        { 0, { 0 } },
        { 1, { 1, 2 } },
        { 2, { 4, 8 } },
        { 4, { 16, 32 } },
        { 5, { 17, 18, 33, 34 } },
        { 7, { 21, 22, 25, 26, 37, 38, 41, 42 } },
        { 0xF8, { 0 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(int(c.old));
        std::vector<Keybind> list { { A::Bomb, K::KeyB, c.old } };
        apply_config_fixups(list, 1);
        std::vector<Keybind> expected;
        for (auto const bits : c.sided)
            expected.push_back({ A::Bomb, K::KeyB, bits });
        // This cuts off anything the fixups appended after the expanded bindings, such as
        // defaults. A list shorter than expected stays short and fails the comparison.
        list.resize(std::min(list.size(), expected.size()));
        EXPECT_EQ(list, expected);
    }
}

TEST(PersistedConfig, SchemaTwoMergesTheScoreboardIntoTheStatboxCycle)
{
    auto const config = loaded("migrate_schema2.json");
    // The scoreboard binding becomes a StatboxCycle binding on Tab, and the macros, which schema 2
    // lacked, get their defaults after it.
    auto const expected = concat({ { A::StatboxCycle, K::Tab, 0 } },
        defaults_of({ A::Macro1, A::Macro2, A::Macro3, A::Macro4, A::Macro5, A::Macro6, A::Macro7, A::Macro8, A::Macro9,
            A::Macro10 }));
    EXPECT_EQ(config.keybinds, expected);
}

TEST(PersistedConfig, SchemaFiveMovesDigitDefaultsToFreeFunctionKeys)
{
    auto const taken = loaded("migrate_schema5_taken.json");
    // Schema 5 already had the macros, so no defaults are added.
    EXPECT_EQ(taken.keybinds, (std::vector<Keybind> { { A::Macro3, K::Digit3, 4 }, { A::Rocket, K::F3, 4 } }));

    auto const free = loaded("migrate_schema5_free.json");
    // Moved: Macro3 and Macro10 with exactly one Shift key, Attach on its old digit. Kept: Macro3 with Ctrl and
    // Shift, Attach on a digit that was never its default, and StatboxCycle, whose F2 is taken by Bullet.
    EXPECT_EQ(free.keybinds,
        (std::vector<Keybind> { { A::Macro3, K::F3, 4 }, { A::Macro10, K::F10, 8 }, { A::Attach, K::F7, 0 },
            { A::Macro3, K::Digit3, 5 }, { A::Attach, K::Digit8, 0 }, { A::StatboxCycle, K::Digit2, 0 },
            { A::Bullet, K::F2, 0 } }));
}

TEST(PersistedConfig, SchemaSixOnlyResetsTheInterpolation)
{
    auto const config = loaded("migrate_schema6.json");
    EXPECT_EQ(config.schema, CURRENT_SCHEMA);
    // Schema 6 gets the Predictive interpolation whatever it stored. Its bindings, including
    // ViewScoreboard on Tab, are left alone because the scoreboard merge belongs to an earlier
    // step.
    EXPECT_EQ(config.settings.position_interpolation, PositionInterpolation::Predictive);
    EXPECT_EQ(
        config.keybinds, (std::vector<Keybind> { { A::Macro3, K::Digit3, 4 }, { A::ViewScoreboard, K::Tab, 0 } }));
}

TEST(PersistedConfig, NoSchemaRunsEveryStepOnEveryList)
{
    // A missing schema reads as 0, as the empty-object case below shows, so every step runs on the
    // main list and on each saved set.
    auto const config = loaded("migrate_no_schema.json");
    EXPECT_EQ(config.schema, CURRENT_SCHEMA);
    EXPECT_EQ(config.settings.position_interpolation, PositionInterpolation::Predictive);
    EXPECT_EQ(config.settings.screen_shake_strength, 0.0f);
    EXPECT_TRUE(config.settings.screen_shake);

    auto const all_new = { A::AcceptMatch, A::Macro1, A::Macro2, A::Macro3, A::Macro4, A::Macro5, A::Macro6, A::Macro7,
        A::Macro8, A::Macro9, A::Macro10 };
    // Old Shift became both Shift keys; the scoreboard merged into the statbox cycle and the duplicate went;
    // the statbox cycle and rocket moved from their digits to F2 and F3.
    EXPECT_EQ(config.keybinds,
        concat(
            { { A::Mine, K::Tab, 4 }, { A::Mine, K::Tab, 8 }, { A::StatboxCycle, K::F2, 0 }, { A::Rocket, K::F3, 0 } },
            defaults_of(all_new)));
    ASSERT_EQ(config.keybind_sets.size(), 1u);
    // 17, 18, 33 and 34 are the expansion of old value 5 in the table above.
    EXPECT_EQ(config.keybind_sets[0].keybinds,
        concat({ { A::Thor, K::KeyQ, 17 }, { A::Thor, K::KeyQ, 18 }, { A::Thor, K::KeyQ, 33 }, { A::Thor, K::KeyQ, 34 },
                   { A::StatboxCycle, K::Tab, 0 } },
            defaults_of(all_new)));
}

TEST(PersistedConfig, TheScreenShakeRepairRunsAtEverySchema)
{
    auto const config = loaded("repair_screen_shake.json");
    EXPECT_EQ(config.settings.screen_shake_strength, 0.0f);
    EXPECT_TRUE(config.settings.screen_shake);
    // Schema 7: the interpolation the player chose stays.
    EXPECT_EQ(config.settings.position_interpolation, PositionInterpolation::Classic);
    // After the repair the screen_shake member is not written at all.
    EXPECT_EQ(config_text(config).find("\"screen_shake\""), std::string::npos);

    PersistedConfig shaking;
    shaking.schema = CURRENT_SCHEMA;
    shaking.settings.screen_shake_strength = 0.7f;
    // At the current schema, a strength that is not zero passes through the repair unchanged.
    config_post_load(shaking);
    EXPECT_EQ(shaking.settings.screen_shake_strength, 0.7f);
}

TEST(PersistedConfig, ReaderToleratesItsForms)
{
    struct Case {
        char const* name;
        char const* text;
        void (*check)(PersistedConfig const&);
    };
    // A record may be an array of its values in member order and may be shorter than its member
    // list, with missing members keeping their defaults; here the third element is the identity.
    // Unknown members of any shape are skipped, and trailing white space is allowed.
    Case const cases[] = {
        { "an empty object", "{}", [](PersistedConfig const& c) { EXPECT_EQ(c.schema, 0u); } },
        { "an empty array", "[]", [](PersistedConfig const& c) { EXPECT_TRUE(c.keybinds.empty()); } },
        { "a short array", "[{}, [], {\"chats\": [\"a\"]}]",
            [](PersistedConfig const& c) { EXPECT_EQ(c.identity.chats, std::vector<std::string> { "a" }); } },
        { "white space after the record", "{\"schema\": 7} \n\t\r\n ",
            [](PersistedConfig const& c) { EXPECT_EQ(c.schema, 7u); } },
        { "unknown members of every kind", R"({"future": {"a": [1, {"b": null}]}, "x": null, "schema": 3})",
            [](PersistedConfig const& c) { EXPECT_EQ(c.schema, 3u); } },
        { "an active set past the list", R"({"keybind_sets": [{"name": "a", "keybinds": []}, ["b", []]],
            "active_keybind_set": 5})",
            [](PersistedConfig const& c) {
                // An active index beyond the list of sets is kept as read, not clamped.
                EXPECT_EQ(c.active_keybind_set, 5u);
                EXPECT_EQ(c.keybind_sets[1].name, "b");
            } },
        { "bindings in array form", R"({"keybinds": [["KeyA", [4], "Bomb"], ["Tab", {"states": 0}, {"Mine": null}]]})",
            [](PersistedConfig const& c) {
                // A binding may be an array of key, modifiers and action. The modifiers may be
                // [states] or an object, and the action a bare name or an object holding the name
                // as its only key.
                EXPECT_EQ(c.keybinds, (std::vector<Keybind> { { A::Bomb, K::KeyA, 4 }, { A::Mine, K::Tab, 0 } }));
            } },
        { "a binding with extra members", R"({"keybinds": [{"action": "Bomb", "note": 1, "key": "F35",
            "modifiers": {"states": 255, "x": []}}]})",
            [](PersistedConfig const& c) {
                // Extra members are skipped inside both the binding and its modifiers, and 255 is
                // the top of the accepted states range.
                EXPECT_EQ(c.keybinds, (std::vector<Keybind> { { A::Bomb, K::F35, 255 } }));
            } },
        { "a banner of any length", R"({"identity": {"banner": [1, 2, 3]}})",
            [](PersistedConfig const& c) {
                EXPECT_EQ(c.identity.banner, (std::vector<uint8_t> { 1, 2, 3 }));
            } },
        { "no banner", R"({"identity": {"banner": null}})",
            [](PersistedConfig const& c) { EXPECT_EQ(c.identity.banner, std::nullopt); } },
        { "the largest active index", R"({"active_keybind_set": 18446744073709551615})",
            [](PersistedConfig const& c) { EXPECT_EQ(c.active_keybind_set, UINT64_MAX); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const config = parse_persisted_config(c.text);
        ASSERT_TRUE(config.has_value()) << json::to_string(config.error());
        c.check(*config);
    }
}

TEST(PersistedConfig, ReaderRefusesFaultyConfigs)
{
    struct Case {
        char const* name;
        char const* text;
        char const* message; // the start of the reader's text
    };
    // Each message is matched as a prefix and ends with the 1-based line and column where reading
    // stopped, e.g. column 4 after the last letter of null. Config and identity arrays may be
    // short but not long, while binding, modifier and set arrays must have exactly their element
    // count. Duplicates, fractions for integer fields, out-of-range integers, trailing commas and
    // a byte-order mark are all refused.
    Case const cases[] = {
        { "not a record", "null", "invalid type: null, expected struct PersistedConfig at line 1 column 4" },
        { "trailing text", "{}\n{}", "trailing characters at line 2 column 1" },
        { "a trailing comma", "{\"schema\": 7,}", "syntax error while parsing object key" },
        { "end of text", "{\"schema\": 7", "syntax error while parsing object - unexpected end of input" },
        { "an unknown action", R"({"keybinds": [{"key": "KeyA", "modifiers": {"states": 0}, "action": "Fly"}]})",
            "unknown variant \"Fly\", expected one of `MoveLeft`, `MoveRight`," },
        { "an unknown key", R"({"keybinds": [{"key": "keya", "modifiers": {"states": 0}, "action": "Bomb"}]})",
            "unknown variant \"keya\", expected one of `Backquote`, `Backslash`," },
        { "a binding without its key", R"({"keybinds": [{"modifiers": {"states": 0}, "action": "Bomb"}]})",
            "missing field `key` at line 1 column 60" },
        { "a binding without modifiers", R"({"keybinds": [{"key": "Tab", "action": "Bomb"}]})",
            "missing field `modifiers` at line 1 column 46" },
        { "modifiers without states", R"({"keybinds": [{"key": "Tab", "modifiers": {}, "action": "Bomb"}]})",
            "missing field `states` at line 1 column 44" },
        { "states above 255", R"({"keybinds": [{"key": "Tab", "modifiers": {"states": 256}, "action": "Bomb"}]})",
            "invalid value: integer `256`, expected u8 at line 1 column 56" },
        { "a short binding array", R"({"keybinds": [["Tab", [0]]]})",
            "invalid length 2, expected struct Keybind with 3 elements at line 1 column 26" },
        { "a long binding array", R"({"keybinds": [["Tab", [0], "Bomb", 1]]})",
            "invalid length 4, expected struct Keybind with 3 elements at line 1 column 37" },
        { "an empty modifier array", R"({"keybinds": [["Tab", [], "Bomb"]]})",
            "invalid length 0, expected struct InputModifierSet with 1 element at line 1 column 24" },
        { "a binding of the wrong kind", R"({"keybinds": [5]})",
            "invalid type: integer `5`, expected struct Keybind at line 1 column 15" },
        { "a set without bindings", R"({"keybind_sets": [{"name": "a"}]})",
            "missing field `keybinds` at line 1 column 31" },
        { "a short set array", R"({"keybind_sets": [["a"]]})",
            "invalid length 1, expected struct KeybindSet with 2 elements at line 1 column 23" },
        { "a banner byte above 255", R"({"identity": {"banner": [256]}})",
            "invalid value: integer `256`, expected u8 at line 1 column 28" },
        { "identity of the wrong kind", R"({"identity": "me"})",
            "invalid type: string \"me\", expected struct Identity at line 1 column 17" },
        { "identity too long", R"({"identity": [null, [], [], [], 5]})",
            "invalid length 5, expected struct Identity with 4 elements at line 1 column 34" },
        { "a negative schema", R"({"schema": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 13" },
        { "a schema beyond 32 bits", R"({"schema": 4294967296})",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 21" },
        { "a fractional schema", R"({"schema": 7.0})",
            "invalid type: floating point `7.0`, expected u32 at line 1 column 14" },
        { "a member twice", R"({"schema": 7, "schema": 7})", "duplicate field `schema` at line 1 column 22" },
        { "a settings fault", R"({"settings": {"chat_lines": 8.0}})",
            "invalid type: floating point `8.0`, expected u8 at line 1 column 31" },
        { "a settings duplicate", R"({"settings": {"show_fps": true, "show_perf": true}})",
            "duplicate field `show_perf` at line 1 column 43" },
        { "a chat that is no text", R"({"identity": {"chats": [1]}})",
            "invalid type: integer `1`, expected a string at line 1 column 25" },
        { "a config array too long", "[{}, [], {}, [], 0, 7, 1]",
            "invalid length 7, expected struct PersistedConfig with 6 elements at line 1 column 25" },
        { "a byte-order mark", "\xEF\xBB\xBF{}", "expected value, found a byte-order mark at line 1 column 1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const config = parse_persisted_config(c.text);
        ASSERT_FALSE(config.has_value());
        // Every case here has a message; a null one would only check that the parse failed.
        if (c.message) {
            EXPECT_TRUE(json::to_string(config.error()).starts_with(c.message)) << json::to_string(config.error());
        }
    }
}

TEST(PersistedConfig, AnUnknownNameListsEveryAcceptedOne)
{
    auto const config
        = parse_persisted_config(R"({"keybinds": [{"key": "Tab", "modifiers": {"states": 0}, "action": "Fly"}]})");
    ASSERT_FALSE(config.has_value());
    auto const text = json::to_string(config.error());
    // Each accepted action name must appear in backticks, and the list ends with Macro10 followed
    // by the position just after the bad value.
    for (auto const name : input::action_names())
        EXPECT_NE(text.find("`" + std::string(name) + "`"), std::string::npos) << name;
    EXPECT_TRUE(text.ends_with("`Macro10` at line 1 column 72")) << text;
}

TEST(PersistedConfig, KeybindWriters)
{
    json::PrettyWriter writer;
    // Members are written in the order key, modifiers, action, with the modifier bits wrapped in
    // an object under states.
    serialize_keybind({ A::Mine, K::Tab, 4 }, writer);
    EXPECT_EQ(writer.take(),
        "{\n  \"key\": \"Tab\",\n  \"modifiers\": {\n    \"states\": 4\n  },\n  \"action\": \"Mine\"\n}");

    json::PrettyWriter none;
    serialize_modifier_set(0, none);
    EXPECT_EQ(none.take(), "{\n  \"states\": 0\n}");

    json::PrettyWriter set;
    serialize_keybind_set({ "Empty", {} }, set);
    EXPECT_EQ(set.take(), "{\n  \"name\": \"Empty\",\n  \"keybinds\": []\n}");

    json::PrettyWriter identity;
    // A default identity writes all four members: a null banner and three empty lists.
    serialize_identity({}, identity);
    EXPECT_EQ(identity.take(), "{\n  \"banner\": null,\n  \"chats\": [],\n  \"macros\": [],\n  \"ignored\": []\n}");
}

TEST(SavedSession, WrittenInOrderAndReadWithDefaults)
{
    // Members are written in the order email, name, token, and the quote inside the token is
    // escaped.
    EXPECT_EQ(session_text({ "p@example.com", "Pilot", "t0k\"n" }),
        "{\n  \"email\": \"p@example.com\",\n  \"name\": \"Pilot\",\n  \"token\": \"t0k\\\"n\"\n}");
    auto const only_name = parse_saved_session(R"({"name": "Pilot"})");
    ASSERT_TRUE(only_name.has_value());
    EXPECT_EQ(*only_name, (SavedSession { "", "Pilot", "" }));
    // The array form is positional: one element fills the email, and the other members stay empty.
    auto const array = parse_saved_session(R"(["e"])");
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(*array, (SavedSession { "e", "", "" }));
    auto const refused = parse_saved_session(R"({"token": 5})");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(json::to_string(refused.error()), "invalid type: integer `5`, expected a string at line 1 column 11");
    // Four elements exceed the three members and are refused.
    EXPECT_FALSE(parse_saved_session("[\"a\", \"b\", \"c\", \"d\"]").has_value());
}

TEST(Policy, TheMinimumVersionIsRequired)
{
    auto const policy = parse_policy(R"({"minimum_version": "0.1.5", "note": "x"})");
    ASSERT_TRUE(policy.has_value());
    EXPECT_EQ(policy->minimum_version, "0.1.5");
    EXPECT_EQ(policy->feed_serial, 0u);
    // minimum_version is required, feed_serial defaults to 0, and unknown members such as note are
    // skipped.
    EXPECT_EQ(json::to_string(parse_policy("{}").error()), "missing field `minimum_version` at line 1 column 2");
    EXPECT_EQ(json::to_string(parse_policy("{\"minimum_version\": \"1\"} x").error()),
        "trailing characters at line 1 column 26");
}

TEST(Policy, TheFeedSerialIsAnOptionalUnsignedNumber)
{
    auto const policy = parse_policy(R"({"feed_serial": 18446744073709551615, "minimum_version": "0.1.5"})");
    ASSERT_TRUE(policy.has_value());
    EXPECT_EQ(policy->minimum_version, "0.1.5");
    EXPECT_EQ(policy->feed_serial, UINT64_MAX);
    EXPECT_EQ(json::to_string(parse_policy(R"({"minimum_version": "1", "feed_serial": -1})").error()),
        "invalid value: integer `-1`, expected u64 at line 1 column 42");
    // A repeated member is refused, with the position at the second occurrence.
    EXPECT_EQ(json::to_string(parse_policy(R"({"minimum_version": "1", "feed_serial": 1, "feed_serial": 2})").error()),
        "duplicate field `feed_serial` at line 1 column 56");
}

TEST(Policy, OnlyAnObjectIsAPolicy)
{
    // The other records also read from an array of their values; the policy is a signed file of the update feed,
    // which is always an object, so a second spelling of it is refused.
    struct Case {
        char const* text;
        char const* error;
    };
    Case const cases[] = {
        { R"(["0.2"])", "invalid type: sequence, expected struct Policy at line 1 column 1" },
        { "[]", "invalid type: sequence, expected struct Policy at line 1 column 1" },
        { R"("0.2")", "invalid type: string \"0.2\", expected struct Policy at line 1 column 5" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(json::to_string(parse_policy(test.text).error()), test.error);
    }
}

TEST(IgnoreList, ComparesAsciiLettersWithoutCase)
{
    Identity identity;
    // toggle_ignored returns true when it adds a name and false when it removes one; matching
    // folds ASCII case, but a trailing space makes a different name.
    EXPECT_TRUE(toggle_ignored(identity, "Spammer"));
    EXPECT_TRUE(is_ignored(identity, "SPAMMER"));
    EXPECT_TRUE(is_ignored(identity, "spammer"));
    EXPECT_FALSE(is_ignored(identity, "spammer "));
    EXPECT_FALSE(toggle_ignored(identity, "sPaMmEr"));
    EXPECT_TRUE(identity.ignored.empty());

    // Non-ASCII letters compare exactly.
    EXPECT_TRUE(toggle_ignored(identity, "\xc3\x89lan"));
    EXPECT_FALSE(is_ignored(identity, "\xc3\xa9lan"));
    // Bytes outside ASCII must match exactly, while the ASCII letters after them still fold.
    EXPECT_TRUE(is_ignored(identity, "\xc3\x89LAN"));
}

TEST(IgnoreList, GrowsToSixtyFourDroppingTheOldest)
{
    Identity identity;
    for (int i = 0; i < 64; ++i)
        identity.ignored.push_back("p" + std::to_string(i));
    // At 64 names an addition drops the front, oldest entry, here p0, and appends the new name at
    // the back.
    EXPECT_TRUE(toggle_ignored(identity, "newcomer"));
    ASSERT_EQ(identity.ignored.size(), 64u);
    EXPECT_EQ(identity.ignored.front(), "p1");
    EXPECT_EQ(identity.ignored.back(), "newcomer");

    // Removing keeps the order of the rest.
    EXPECT_FALSE(toggle_ignored(identity, "P10"));
    EXPECT_EQ(identity.ignored.size(), 63u);
    // Trace: after the addition p1 sits at index 0, so p9 is at 8 and p10 at 9. Removing P10,
    // matched without case, shifts p11 down into index 9.
    EXPECT_EQ(identity.ignored[8], "p9");
    EXPECT_EQ(identity.ignored[9], "p11");

    // A list stored longer than the cap loses one name per addition.
    Identity long_list;
    long_list.ignored.assign(70, "x");
    // One name is dropped per addition, so a 70-name list stays at 70 instead of being cut to 64.
    EXPECT_TRUE(toggle_ignored(long_list, "y"));
    EXPECT_EQ(long_list.ignored.size(), 70u);
}

}
}
