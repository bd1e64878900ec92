// The keybind set operations of the key map menu.
#include "keybind_sets/keybind_sets.h"

#include "base/unicode.h"

#include <fmt/format.h>

namespace quellix::keybind_sets {

namespace {

// The size test is checked first and cuts the comparison short for names of different length.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && base::ascii_lowercase(a) == base::ascii_lowercase(b);
}

}

// Duplicate shows the clashing set's stored spelling, not the typed one.
std::string keybind_set_error_message(KeybindSetError const& error)
{
    switch (error.kind) {
    case KeybindSetError::Kind::Empty:
        return "Type a name for the set";
    case KeybindSetError::Kind::Duplicate:
        return "You already have a set called " + error.clashing_name;
    case KeybindSetError::Kind::TooMany:
        return fmt::format("{} sets is the most you can keep", MAX_KEYBIND_SETS);
    case KeybindSetError::Kind::OnlySet:
        return "This is your only set, so it stays";
    }
    // Reached only for a kind outside the enumeration.
    return {};
}

KeybindSets KeybindSets::from_config(std::span<input::KeybindSet const> stored_sets, uint64_t stored_active,
    std::span<input::Keybind const> current_bindings)
{
    KeybindSets sets;
    // Stored sets beyond the eighth are dropped, and an empty list is replaced by a single Default
    // set.
    auto const kept = std::min(stored_sets.size(), MAX_KEYBIND_SETS);
    sets.m_sets.assign(stored_sets.begin(), stored_sets.begin() + static_cast<std::ptrdiff_t>(kept));
    if (sets.m_sets.empty())
        sets.m_sets.push_back({ std::string(DEFAULT_SET_NAME), {} });
    // A stored index out of range, such as 5 with three sets, falls back to 0.
    sets.m_active = stored_active < sets.m_sets.size() ? static_cast<std::size_t>(stored_active) : 0;
    // The live bindings replace the stored copy of the active set, so the key map wins over the
    // config.
    sets.m_sets[sets.m_active].keybinds.assign(current_bindings.begin(), current_bindings.end());
    return sets;
}

base::Result<std::string, KeybindSetError> KeybindSets::validate_set_name(
    std::string_view typed, std::optional<std::size_t> leave_out) const
{
    // The name is trimmed before it is cut to length. Text that is only white space becomes empty,
    // and duplicates are judged on the cut name.
    auto const name = base::cut_to_characters(base::trim_white_space(typed), MAX_SET_NAME_CHARACTERS);
    if (name.empty())
        return base::Unexpected(KeybindSetError { KeybindSetError::Kind::Empty });
    for (std::size_t index = 0; index < m_sets.size(); ++index) {
        // An empty leave_out never equals an index, so every set is compared.
        if (leave_out == index)
            continue;
        if (equal_ignoring_ascii_case(m_sets[index].name, name))
            return base::Unexpected(KeybindSetError { KeybindSetError::Kind::Duplicate, m_sets[index].name });
    }
    return std::string(name);
}

base::Result<void, KeybindSetError> KeybindSets::create_keybind_set(
    std::string_view typed, input::KeyMap const& key_map)
{
    // The count is checked before the name, so with eight sets even a bad name reports TooMany.
    if (m_sets.size() >= MAX_KEYBIND_SETS)
        return base::Unexpected(KeybindSetError { KeybindSetError::Kind::TooMany });
    auto name = TRY(validate_set_name(typed));
    auto bindings = key_map.all_bindings();
    // The live bindings are saved into the set being left before the new set becomes active, so
    // unsaved edits survive.
    m_sets[m_active].keybinds = bindings;
    m_sets.push_back({ std::move(name), std::move(bindings) });
    m_active = m_sets.size() - 1;
    return {};
}

base::Result<void, KeybindSetError> KeybindSets::rename_active_set(std::string_view typed)
{
    m_sets[m_active].name = TRY(validate_set_name(typed, m_active));
    return {};
}

base::Result<input::KeybindSet, KeybindSetError> KeybindSets::delete_active_set(input::KeyMap& key_map)
{
    if (m_sets.size() <= 1)
        return base::Unexpected(KeybindSetError { KeybindSetError::Kind::OnlySet });
    auto removed = std::move(m_sets[m_active]);
    m_sets.erase(m_sets.begin() + static_cast<std::ptrdiff_t>(m_active));
    // Deleting index 2 of 4 makes index 1 active. Deleting index 0 keeps 0, which is now the
    // former second set.
    m_active = m_active == 0 ? 0 : m_active - 1;
    load_active_into(key_map);
    return removed;
}

void KeybindSets::cycle_keybind_set(int64_t step, input::KeyMap& key_map)
{
    if (m_sets.size() < 2)
        return;
    m_sets[m_active].keybinds = key_map.all_bindings();
    auto const count = static_cast<int64_t>(m_sets.size());
    // C++ % keeps the dividend's sign. With 3 sets, active 0 and step −4: −4 % 3 = −1, (0 − 1) % 3
    // = −1, and adding 3 gives 2.
    auto next = (static_cast<int64_t>(m_active) + step % count) % count;
    if (next < 0)
        next += count;
    m_active = static_cast<std::size_t>(next);
    load_active_into(key_map);
}

KeybindSetsSnapshot KeybindSets::keybind_sets_snapshot(input::KeyMap const& key_map) const
{
    KeybindSetsSnapshot snapshot { m_sets, m_active };
    // The stored copy of the active set may lag the key map, so the snapshot takes the live
    // bindings.
    snapshot.sets[m_active].keybinds = key_map.all_bindings();
    return snapshot;
}

void KeybindSets::load_active_into(input::KeyMap& key_map) const
{
    // Clearing first stops bindings of the previous set from lingering. The stored bindings are
    // then bound in their stored order.
    key_map.clear();
    for (auto const& binding : m_sets[m_active].keybinds)
        key_map.bind_key(binding.key, binding.modifiers, binding.action);
}

}
