// The records the client keeps in its data folder (the config with its settings, bindings, identity and
// keybind sets; the saved sign-in; the update policy), their JSON form, the repairs and schema migrations of a
// loaded config, and the ignore list of the player's identity.
#pragma once

#include "input/keybind.h"
#include "persistence/game_settings.h"
#include "persistence/json_reader.h"
#include "persistence/json_writer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::persistence {

/// The config format this client writes.
inline constexpr uint32_t CURRENT_SCHEMA = 7;

/// Most names the ignore list keeps when it grows through toggle_ignored.
inline constexpr std::size_t MAX_IGNORED_NAMES = 64;

/// The player's banner, chat channels, macros and ignored players.
struct Identity {
    /// The banner bitmap as uploaded to zones; kept as given (zones carry 96 bytes).
    std::optional<std::vector<uint8_t>> banner;
    std::vector<std::string> chats;
    std::vector<std::string> macros;
    /// Oldest first.
    std::vector<std::string> ignored;

    friend bool operator==(Identity const&, Identity const&) = default;
};

/// The root record of the config file. Every member has a default when absent from the file.
struct PersistedConfig {
    GameSettings settings;
    std::vector<input::Keybind> keybinds;
    Identity identity;
    std::vector<input::KeybindSet> keybind_sets;
    /// Index into keybind_sets; not checked against its length here.
    uint64_t active_keybind_set { 0 };
    uint32_t schema { 0 };
};

/// The saved sign-in. A sign-out keeps the e-mail and empties the name and token.
struct SavedSession {
    std::string email;
    std::string name;
    std::string token;

    friend bool operator==(SavedSession const&, SavedSession const&) = default;
};

/// The update policy of a channel: the lowest version that may still connect, and the publication it belongs to.
struct Policy {
    std::string minimum_version;
    /// The publication's serial; 0 when the record gives none (the form written before serials).
    uint64_t feed_serial { 0 };

    friend bool operator==(Policy const&, Policy const&) = default;
};

/// The config a first start begins from: the defaults with the default key bindings, in sorted order.
PersistedConfig config_with_default_bindings();

// Writers of the pretty form.
void serialize_modifier_set(input::ModifierBits modifiers, json::PrettyWriter& writer);
void serialize_keybind(input::Keybind const& keybind, json::PrettyWriter& writer);
void serialize_keybind_set(input::KeybindSet const& set, json::PrettyWriter& writer);
void serialize_identity(Identity const& identity, json::PrettyWriter& writer);
void serialize_persisted_config(PersistedConfig const& config, json::PrettyWriter& writer);
void serialize_saved_session(SavedSession const& session, json::PrettyWriter& writer);

/// The whole config file's text.
std::string config_text(PersistedConfig const& config);
/// The whole session file's text.
std::string session_text(SavedSession const& session);

// Readers of one value.
json::ReadResult<input::Keybind> read_keybind(json::Reader& reader);
json::ReadResult<input::KeybindSet> read_keybind_set(json::Reader& reader);
json::ReadResult<Identity> read_identity(json::Reader& reader);

/// Read exactly one record from the whole text; only white space may follow it.
json::ReadResult<PersistedConfig> parse_persisted_config(std::string_view text);
json::ReadResult<SavedSession> parse_saved_session(std::string_view text);
/// The policy is read from an object only, with `minimum_version` required and `feed_serial` (an unsigned 64-bit
/// number) optional; it is a signed file of the update feed, which only ever holds an object, not a record this
/// client writes.
json::ReadResult<Policy> parse_policy(std::string_view text);

/// The repairs and migrations applied to every loaded config: `screen_shake` false becomes a strength of 0.0,
/// and a config of schema 6 or lower has its binding lists migrated and is raised to CURRENT_SCHEMA.
void config_post_load(PersistedConfig& config);

/// Migrates one list of bindings stored under `schema`: modifiers without sides become sided ones (below 2),
/// ViewScoreboard merges into StatboxCycle (2 and lower), digit-key defaults move to function keys (5 and
/// lower), and actions added since get their default bindings.
void apply_config_fixups(std::vector<input::Keybind>& keybinds, uint32_t schema);

/// True when the name is on the ignore list, comparing ASCII letters without case.
bool is_ignored(Identity const& identity, std::string_view name);

/// Removes the name when it is listed (result false); otherwise appends it, first dropping the oldest name when
/// 64 are listed (result true).
bool toggle_ignored(Identity& identity, std::string_view name);

}
