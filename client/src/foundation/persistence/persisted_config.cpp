// The persisted records' JSON form, the post-load repairs and schema migrations, and the ignore list.
#include "persistence/persisted_config.h"

#include "base/unicode.h"
#include "input/key_map.h"

#include <algorithm>
#include <array>
#include <set>
#include <tuple>

namespace quellix::persistence {

using input::InputAction;
using input::Keybind;
using input::KeyCode;

namespace {

using namespace std::string_view_literals;

// Record shapes: member names in declaration order (the written order) and which members are required.
constexpr std::array MODIFIER_SET_KEYS { "states"sv };
// The last number is a bit mask over the keys in order, bit 0 for the first: 0b1 makes "states"
// required.
constexpr json::RecordShape MODIFIER_SET_SHAPE { "struct InputModifierSet", MODIFIER_SET_KEYS, {}, 0b1 };

constexpr std::array KEYBIND_KEYS { "key"sv, "modifiers"sv, "action"sv };
// 0b111 makes all three members required.
constexpr json::RecordShape KEYBIND_SHAPE { "struct Keybind", KEYBIND_KEYS, {}, 0b111 };

constexpr std::array KEYBIND_SET_KEYS { "name"sv, "keybinds"sv };
constexpr json::RecordShape KEYBIND_SET_SHAPE { "struct KeybindSet", KEYBIND_SET_KEYS, {}, 0b11 };

constexpr std::array IDENTITY_KEYS { "banner"sv, "chats"sv, "macros"sv, "ignored"sv };
// No mask is given, so any member may be absent and keeps the Identity default; the same holds for
// the config and session shapes below.
constexpr json::RecordShape IDENTITY_SHAPE { "struct Identity", IDENTITY_KEYS };

constexpr std::array CONFIG_KEYS { "settings"sv, "keybinds"sv, "identity"sv, "keybind_sets"sv, "active_keybind_set"sv,
    "schema"sv };
constexpr json::RecordShape CONFIG_SHAPE { "struct PersistedConfig", CONFIG_KEYS };

constexpr std::array SESSION_KEYS { "email"sv, "name"sv, "token"sv };
constexpr json::RecordShape SESSION_SHAPE { "struct SavedSession", SESSION_KEYS };

constexpr std::array POLICY_KEYS { "minimum_version"sv, "feed_serial"sv };
constexpr json::RecordShape POLICY_SHAPE { "struct Policy", POLICY_KEYS, {}, 0b1 };

void write_string_list(std::span<std::string const> texts, json::PrettyWriter& writer)
{
    writer.begin_array();
    for (auto const& text : texts) {
        writer.element();
        writer.write_string(text);
    }
    writer.end_array();
}

void write_keybind_list(std::span<Keybind const> keybinds, json::PrettyWriter& writer)
{
    writer.begin_array();
    for (auto const& keybind : keybinds) {
        writer.element();
        serialize_keybind(keybind, writer);
    }
    writer.end_array();
}

json::ReadResult<uint8_t> read_byte(json::Reader& reader) { return json::read_unsigned_as<uint8_t>(reader, "u8"); }

json::ReadResult<std::vector<std::string>> read_string_list(json::Reader& reader)
{
    return json::read_list(reader, json::read_string);
}

json::ReadResult<std::vector<Keybind>> read_keybind_list(json::Reader& reader)
{
    return json::read_list(reader, read_keybind);
}

json::ReadResult<input::ModifierBits> read_modifier_set(json::Reader& reader)
{
    input::ModifierBits modifiers = 0;
    // The record has a single member, so the field index is not needed.
    auto const read_field = [&](std::size_t, json::Reader& r) -> json::ReadResult<void> {
        modifiers = TRY(read_byte(r));
        return {};
    };
    TRY(json::read_record(reader, MODIFIER_SET_SHAPE, read_field));
    return modifiers;
}

json::ReadResult<PersistedConfig> read_persisted_config(json::Reader& reader)
{
    PersistedConfig config;
    // The field index is the member's position in CONFIG_KEYS, so these cases must follow that
    // order; the default case is index 5, "schema".
    auto const read_field = [&](std::size_t field, json::Reader& r) -> json::ReadResult<void> {
        switch (field) {
        case 0:
            config.settings = TRY(deserialize_game_settings(r));
            break;
        case 1:
            config.keybinds = TRY(read_keybind_list(r));
            break;
        case 2:
            config.identity = TRY(read_identity(r));
            break;
        case 3:
            config.keybind_sets = TRY(json::read_list(r, read_keybind_set));
            break;
        case 4:
            config.active_keybind_set = TRY(json::read_unsigned_as<uint64_t>(r, "u64"));
            break;
        default:
            config.schema = TRY(json::read_unsigned_as<uint32_t>(r, "u32"));
            break;
        }
        return {};
    };
    TRY(json::read_record(reader, CONFIG_SHAPE, read_field));
    return config;
}

json::ReadResult<SavedSession> read_saved_session(json::Reader& reader)
{
    SavedSession session;
    auto const read_field = [&](std::size_t field, json::Reader& r) -> json::ReadResult<void> {
        auto text = TRY(json::read_string(r));
        (field == 0 ? session.email : field == 1 ? session.name : session.token) = std::move(text);
        return {};
    };
    TRY(json::read_record(reader, SESSION_SHAPE, read_field));
    return session;
}

json::ReadResult<Policy> read_policy(json::Reader& reader)
{
    Policy policy;
    auto const read_field = [&](std::size_t field, json::Reader& r) -> json::ReadResult<void> {
        if (field == 0)
            policy.minimum_version = TRY(json::read_string(r));
        else
            policy.feed_serial = TRY(json::read_unsigned_as<uint64_t>(r, "u64"));
        return {};
    };
    // Only the policy checks for an object before reading the record, as the header requires of
    // the feed's file.
    TRY(json::expect_object(reader, POLICY_SHAPE.name));
    TRY(json::read_record(reader, POLICY_SHAPE, read_field));
    return policy;
}

// The record type is taken from the value_type of whatever ReadResult the reader returns, and
// expect_end makes trailing text other than white space an error.
template <typename ReadRecord>
auto parse_whole(std::string_view text, ReadRecord&& read_record)
    -> json::ReadResult<typename std::invoke_result_t<ReadRecord&, json::Reader&>::value_type>
{
    auto reader = json::Reader::from_text(text);
    auto record = TRY(read_record(reader));
    TRY(json::expect_end(reader));
    return record;
}

template <typename Serialize, typename Record>
std::string whole_text(Serialize&& serialize, Record const& record)
{
    json::PrettyWriter writer(128);
    serialize(record, writer);
    return writer.take();
}

}

// The schema is left at its default.
PersistedConfig config_with_default_bindings()
{
    input::KeyMap map;
    input::bind_default_keys(map);
    PersistedConfig config;
    config.keybinds = map.all_bindings();
    return config;
}

void serialize_modifier_set(input::ModifierBits modifiers, json::PrettyWriter& writer)
{
    writer.begin_object();
    writer.key("states");
    writer.write_unsigned(modifiers);
    writer.end_object();
}

void serialize_keybind(Keybind const& keybind, json::PrettyWriter& writer)
{
    writer.begin_object();
    writer.key("key");
    // Keys and actions are stored by name, not by number, and read back by name through
    // read_variant.
    writer.write_string(input::key_code_name(keybind.key));
    writer.key("modifiers");
    serialize_modifier_set(keybind.modifiers, writer);
    writer.key("action");
    writer.write_string(input::action_name(keybind.action));
    writer.end_object();
}

void serialize_keybind_set(input::KeybindSet const& set, json::PrettyWriter& writer)
{
    writer.begin_object();
    writer.key("name");
    writer.write_string(set.name);
    writer.key("keybinds");
    write_keybind_list(set.keybinds, writer);
    writer.end_object();
}

void serialize_identity(Identity const& identity, json::PrettyWriter& writer)
{
    writer.begin_object();
    writer.key("banner");
    // A missing banner is written as null; a present one as an array with one number from 0 to 255
    // per byte.
    if (identity.banner) {
        writer.begin_array();
        for (auto const byte : *identity.banner) {
            writer.element();
            writer.write_unsigned(byte);
        }
        writer.end_array();
    } else {
        writer.write_null();
    }
    writer.key("chats");
    write_string_list(identity.chats, writer);
    writer.key("macros");
    write_string_list(identity.macros, writer);
    writer.key("ignored");
    write_string_list(identity.ignored, writer);
    writer.end_object();
}

void serialize_persisted_config(PersistedConfig const& config, json::PrettyWriter& writer)
{
    writer.begin_object();
    writer.key("settings");
    serialize_game_settings(config.settings, writer);
    writer.key("keybinds");
    write_keybind_list(config.keybinds, writer);
    writer.key("identity");
    serialize_identity(config.identity, writer);
    writer.key("keybind_sets");
    writer.begin_array();
    for (auto const& set : config.keybind_sets) {
        writer.element();
        serialize_keybind_set(set, writer);
    }
    writer.end_array();
    writer.key("active_keybind_set");
    writer.write_unsigned(config.active_keybind_set);
    writer.key("schema");
    writer.write_unsigned(config.schema);
    writer.end_object();
}

void serialize_saved_session(SavedSession const& session, json::PrettyWriter& writer)
{
    writer.begin_object();
    writer.key("email");
    writer.write_string(session.email);
    writer.key("name");
    writer.write_string(session.name);
    writer.key("token");
    writer.write_string(session.token);
    writer.end_object();
}

std::string config_text(PersistedConfig const& config) { return whole_text(serialize_persisted_config, config); }

std::string session_text(SavedSession const& session) { return whole_text(serialize_saved_session, session); }

namespace {

// Turns a stored key name into the index read_variant returns; an unknown name gives no index.
std::optional<std::size_t> key_code_index(std::string_view name)
{
    auto const key = input::key_code_from_name(name);
    if (!key)
        return std::nullopt;
    return input::key_index(*key);
}

std::optional<std::size_t> action_name_index(std::string_view name)
{
    auto const action = input::action_from_name(name);
    if (!action)
        return std::nullopt;
    return input::action_index(*action);
}

}

json::ReadResult<Keybind> read_keybind(json::Reader& reader)
{
    Keybind keybind;
    auto const read_field = [&](std::size_t field, json::Reader& r) -> json::ReadResult<void> {
        switch (field) {
        case 0:
            // The index from read_variant is cast straight to KeyCode, as function_key_for_digit
            // also does with key indices.
            keybind.key = static_cast<KeyCode>(
                TRY(json::read_variant(r, input::key_code_names(), "enum KeyCode", key_code_index)));
            break;
        case 1:
            keybind.modifiers = TRY(read_modifier_set(r));
            break;
        default:
            keybind.action = static_cast<InputAction>(
                TRY(json::read_variant(r, input::action_names(), "enum InputAction", action_name_index)));
            break;
        }
        return {};
    };
    TRY(json::read_record(reader, KEYBIND_SHAPE, read_field));
    return keybind;
}

json::ReadResult<input::KeybindSet> read_keybind_set(json::Reader& reader)
{
    input::KeybindSet set;
    auto const read_field = [&](std::size_t field, json::Reader& r) -> json::ReadResult<void> {
        if (field == 0)
            set.name = TRY(json::read_string(r));
        else
            set.keybinds = TRY(read_keybind_list(r));
        return {};
    };
    TRY(json::read_record(reader, KEYBIND_SET_SHAPE, read_field));
    return set;
}

json::ReadResult<Identity> read_identity(json::Reader& reader)
{
    Identity identity;
    auto const read_field = [&](std::size_t field, json::Reader& r) -> json::ReadResult<void> {
        switch (field) {
        case 0:
            // A null banner leaves the optional empty; otherwise each array element is read as a
            // u8.
            identity.banner = TRY(json::read_optional(
                r, [](json::Reader& list_reader) { return json::read_list(list_reader, read_byte); }));
            break;
        case 1:
            identity.chats = TRY(read_string_list(r));
            break;
        case 2:
            identity.macros = TRY(read_string_list(r));
            break;
        default:
            identity.ignored = TRY(read_string_list(r));
            break;
        }
        return {};
    };
    TRY(json::read_record(reader, IDENTITY_SHAPE, read_field));
    return identity;
}

json::ReadResult<PersistedConfig> parse_persisted_config(std::string_view text)
{
    return parse_whole(text, read_persisted_config);
}

json::ReadResult<SavedSession> parse_saved_session(std::string_view text)
{
    return parse_whole(text, read_saved_session);
}

json::ReadResult<Policy> parse_policy(std::string_view text) { return parse_whole(text, read_policy); }

// Migrations. Each step runs on the result of the one before.

namespace {

using BindingKey = std::tuple<KeyCode, input::ModifierBits, InputAction>;
using ComboKey = std::pair<KeyCode, input::ModifierBits>;

/// Schema 0 and 1 stored Control, Shift and Alt as bits 0, 1 and 2 without telling left from right: each
/// binding becomes one binding per combination of sides, left before right, lower family varying fastest.
void expand_sideless_modifiers(std::vector<Keybind>& keybinds)
{
    // Old bit f (Control 0, Shift 1, Alt 2) becomes bit 2f for the left key and 2f+1 for the
    // right. For Control and Alt (0b101), families are {0, 2} and the four bindings get 0b010001,
    // 0b010010, 0b100001 and 0b100010. No modifiers gives one binding with none, and old bits
    // above 2 are dropped.
    std::vector<Keybind> expanded;
    expanded.reserve(keybinds.size());
    for (auto const& keybind : keybinds) {
        std::array<unsigned, 3> families {};
        unsigned held = 0;
        for (unsigned family = 0; family < 3; ++family) {
            if ((keybind.modifiers >> family) & 1u)
                families[held++] = family;
        }
        for (unsigned sides = 0; sides < (1u << held); ++sides) {
            unsigned bits = 0;
            for (unsigned i = 0; i < held; ++i)
                bits |= 1u << (2 * families[i] + ((sides >> i) & 1u));
            expanded.push_back({ keybind.action, keybind.key, static_cast<input::ModifierBits>(bits) });
        }
    }
    keybinds = std::move(expanded);
}

/// The scoreboard view became a state of the statbox cycle; merging can leave equal bindings, of which the
/// first stays.
void merge_view_scoreboard(std::vector<Keybind>& keybinds)
{
    std::vector<Keybind> kept;
    std::set<BindingKey> seen;
    // Each binding is taken by copy so the rename does not touch the list being read.
    for (auto keybind : keybinds) {
        if (keybind.action == InputAction::ViewScoreboard)
            keybind.action = InputAction::StatboxCycle;
        // The set key is the whole binding, so only exact duplicates made by the rename are
        // dropped, and the earliest one is kept.
        if (seen.insert({ keybind.key, keybind.modifiers, keybind.action }).second)
            kept.push_back(keybind);
    }
    keybinds = std::move(kept);
}

/// The function key that took over a digit key's default bindings: Digit1 to F1 ... Digit9 to F9, Digit0 to F10.
KeyCode function_key_for_digit(KeyCode digit)
{
    // Relies on Digit1 to Digit9 and F1 to F10 being consecutive in key_index order: Digit3 gives
    // offset 2 and so F3, Digit0 gives offset 9 and so F10.
    auto const offset
        = digit == KeyCode::Digit0 ? std::size_t { 9 } : input::key_index(digit) - input::key_index(KeyCode::Digit1);
    return static_cast<KeyCode>(input::key_index(KeyCode::F1) + offset);
}

bool moves_to_function_key(Keybind const& keybind)
{
    constexpr std::array<std::pair<InputAction, KeyCode>, 6> MOVED_DEFAULTS { {
        { InputAction::StatboxCycle, KeyCode::Digit2 },
        { InputAction::Rocket, KeyCode::Digit3 },
        { InputAction::Brick, KeyCode::Digit4 },
        { InputAction::Decoy, KeyCode::Digit5 },
        { InputAction::Thor, KeyCode::Digit6 },
        { InputAction::Attach, KeyCode::Digit7 },
    } };
    // Macro1 to Macro10 are taken as ten consecutive actions whose old default was Shift with the
    // matching digit key. Macro3 gives number 3 and Digit0's index plus 3, Digit3, and Macro10
    // gives Digit0.
    auto const first_macro = input::action_index(InputAction::Macro1);
    auto const action = input::action_index(keybind.action);
    if (action >= first_macro && action < first_macro + 10) {
        auto const number = action - first_macro + 1;
        auto const digit
            = number == 10 ? KeyCode::Digit0 : static_cast<KeyCode>(input::key_index(KeyCode::Digit0) + number);
        // Only a lone left or right Shift matches, the sided forms produced by
        // expand_sideless_modifiers.
        return keybind.key == digit
            && (keybind.modifiers == input::MODIFIER_LSHIFT || keybind.modifiers == input::MODIFIER_RSHIFT);
    }
    // The other moved defaults count only when bound with no modifiers at all.
    if (keybind.modifiers != 0)
        return false;
    for (auto const& [moved_action, digit] : MOVED_DEFAULTS) {
        if (keybind.action == moved_action && keybind.key == digit)
            return true;
    }
    return false;
}

/// Moves the old digit-key defaults to function keys, unless another binding already holds the new combination.
void move_digit_defaults(std::vector<Keybind>& keybinds)
{
    // Only bindings that stay where they are reserve a combination. If the player already put
    // something on F3 with no modifiers, Rocket on Digit3 stays on Digit3.
    std::set<ComboKey> taken;
    for (auto const& keybind : keybinds) {
        if (!moves_to_function_key(keybind))
            taken.insert({ keybind.key, keybind.modifiers });
    }
    for (auto& keybind : keybinds) {
        if (!moves_to_function_key(keybind))
            continue;
        auto const function_key = function_key_for_digit(keybind.key);
        if (!taken.contains({ function_key, keybind.modifiers }))
            keybind.key = function_key;
    }
}

/// Actions that came in later schemas get their default bindings unless the player already bound them.
void add_new_action_defaults(std::vector<Keybind>& keybinds, uint32_t schema)
{
    struct AddedAction {
        uint32_t version;
        InputAction action;
    };
    constexpr std::array<AddedAction, 11> ADDED { {
        { 1, InputAction::AcceptMatch },
        { 5, InputAction::Macro1 },
        { 5, InputAction::Macro2 },
        { 5, InputAction::Macro3 },
        { 5, InputAction::Macro4 },
        { 5, InputAction::Macro5 },
        { 5, InputAction::Macro6 },
        { 5, InputAction::Macro7 },
        { 5, InputAction::Macro8 },
        { 5, InputAction::Macro9 },
        { 5, InputAction::Macro10 },
    } };
    // The defaults come from the current key map, so the added bindings already use the
    // function-key layout and need no move.
    input::KeyMap defaults;
    input::bind_default_keys(defaults);
    // An action is added only when the stored schema predates it: a schema 3 list skips
    // AcceptMatch (added in 1) but receives the ten macros. One binding of an action, with any
    // combination, stops all of its defaults from being added.
    for (auto const& [version, action] : ADDED) {
        if (schema >= version)
            continue;
        bool const bound = std::any_of(
            keybinds.begin(), keybinds.end(), [&](Keybind const& keybind) { return keybind.action == action; });
        if (bound)
            continue;
        for (auto const& combo : defaults.bindings_for_action(action))
            keybinds.push_back({ action, combo.key, combo.modifiers });
    }
}

}

void apply_config_fixups(std::vector<Keybind>& keybinds, uint32_t schema)
{
    // The order matters. Expansion comes first so moves_to_function_key sees the sided Shift bits.
    // The merge comes before the move, so a ViewScoreboard binding on Digit2 without modifiers
    // becomes StatboxCycle and moves to F2 as well. Added defaults come last so they are never
    // moved.
    if (schema < 2)
        expand_sideless_modifiers(keybinds);
    if (schema <= 2)
        merge_view_scoreboard(keybinds);
    if (schema <= 5)
        move_digit_defaults(keybinds);
    add_new_action_defaults(keybinds, schema);
}

void config_post_load(PersistedConfig& config)
{
    // This repair runs on every load, at any schema: a disabled shake is kept as shake on with
    // strength 0.0.
    if (!config.settings.screen_shake) {
        config.settings.screen_shake_strength = 0.0f;
        config.settings.screen_shake = true;
    }
    // A config at or above CURRENT_SCHEMA, including one from a newer client, is not migrated.
    if (config.schema >= CURRENT_SCHEMA)
        return;
    // Every older config is switched to predictive position interpolation.
    config.settings.position_interpolation = PositionInterpolation::Predictive;
    // Each keybind set is migrated from the same stored schema as the main list. Raising the
    // schema afterwards keeps the migrations from running again on the config once it is saved.
    for (auto& set : config.keybind_sets)
        apply_config_fixups(set.keybinds, config.schema);
    apply_config_fixups(config.keybinds, config.schema);
    config.schema = CURRENT_SCHEMA;
}

namespace {

bool same_name(std::string_view a, std::string_view b)
{
    // Names of different lengths are rejected before either is lowercased.
    return a.size() == b.size() && base::ascii_lowercase(a) == base::ascii_lowercase(b);
}

}

bool is_ignored(Identity const& identity, std::string_view name)
{
    return std::any_of(identity.ignored.begin(), identity.ignored.end(),
        [&](std::string const& listed) { return same_name(listed, name); });
}

bool toggle_ignored(Identity& identity, std::string_view name)
{
    auto const listed = std::find_if(identity.ignored.begin(), identity.ignored.end(),
        [&](std::string const& entry) { return same_name(entry, name); });
    // Matching ignores ASCII case, so toggling "Bob" removes a listed "bob" and reports false.
    if (listed != identity.ignored.end()) {
        identity.ignored.erase(listed);
        return false;
    }
    // At 64 names the oldest, at the front, is dropped before appending. A loaded list already
    // longer than that loses only one name per toggle.
    if (identity.ignored.size() >= MAX_IGNORED_NAMES)
        identity.ignored.erase(identity.ignored.begin());
    // The name is stored with the case it was given.
    identity.ignored.emplace_back(name);
    return true;
}

}
