// KeybindSets: up to eight named binding sets the player switches between. The live KeyMap is the truth for
// the active set; the stored copy of the active set is refreshed from it when sets are saved, added or switched.
#pragma once

#include "base/result.h"
#include "input/key_map.h"
#include "input/keybind.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::keybind_sets {

/// Most sets a player keeps.
inline constexpr std::size_t MAX_KEYBIND_SETS = 8;

/// Most characters of a set's name.
inline constexpr std::size_t MAX_SET_NAME_CHARACTERS = 20;

/// Name of the set made from the current bindings when the config holds none.
inline constexpr std::string_view DEFAULT_SET_NAME = "Default";

/// Why an operation on the sets was refused. Every refusal leaves the sets and the key map unchanged.
struct KeybindSetError {
    enum class Kind {
        Empty,
        Duplicate,
        TooMany,
        OnlySet,
    };
    Kind kind;
    /// The stored name of the clashing set, for Duplicate.
    std::string clashing_name {};

    friend bool operator==(KeybindSetError const&, KeybindSetError const&) = default;
};

/// The text the key map menu shows for a refusal.
std::string keybind_set_error_message(KeybindSetError const& error);

/// The sets and a snapshot of them for saving.
struct KeybindSetsSnapshot {
    std::vector<input::KeybindSet> sets;
    std::size_t active { 0 };
};

/// At least one and at most eight sets, and a valid active index.
class KeybindSets {
public:
    /// Built from the config: the first eight stored sets (or one "Default" set when there are none), the
    /// stored active index when it is valid (else 0), and the current bindings as the active set's bindings.
    static KeybindSets from_config(std::span<input::KeybindSet const> stored_sets, uint64_t stored_active,
        std::span<input::Keybind const> current_bindings);

    std::span<input::KeybindSet const> sets() const { return m_sets; }
    std::size_t active_index() const { return m_active; }
    input::KeybindSet const& active_set() const { return m_sets[m_active]; }

    /// The typed name trimmed of white space and cut to 20 characters, or the reason it cannot be used. The set
    /// at `leave_out` is not compared, so a set may be renamed to its own name in another case.
    base::Result<std::string, KeybindSetError> validate_set_name(
        std::string_view typed, std::optional<std::size_t> leave_out = std::nullopt) const;

    /// Saves the key map into the active set, then adds a new set holding the same bindings and makes it
    /// active. The key map is not changed.
    base::Result<void, KeybindSetError> create_keybind_set(std::string_view typed, input::KeyMap const& key_map);

    /// Renames the active set; its bindings are not touched.
    base::Result<void, KeybindSetError> rename_active_set(std::string_view typed);

    /// Removes the active set, makes the one before it (or the new first) active and loads it into the key map.
    base::Result<input::KeybindSet, KeybindSetError> delete_active_set(input::KeyMap& key_map);

    /// Saves the key map into the active set, moves `step` sets on (wrapping both ways) and loads the new
    /// active set into the key map. Nothing happens with fewer than two sets.
    void cycle_keybind_set(int64_t step, input::KeyMap& key_map);

    /// A copy of the sets with the active set's bindings taken from the key map, and the active index.
    KeybindSetsSnapshot keybind_sets_snapshot(input::KeyMap const& key_map) const;

private:
    KeybindSets() = default;
    void load_active_into(input::KeyMap& key_map) const;

    std::vector<input::KeybindSet> m_sets;
    std::size_t m_active { 0 };
};

}
