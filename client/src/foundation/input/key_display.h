// Short display texts of keys and bindings for the menus: "Shift+F1", "Ctrl+Shift", "PgDn".
#pragma once

#include "input/key_code.h"
#include "input/keybind.h"
#include "input/modifiers.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::input {

/// The key's short name; "?" for keys that have none.
std::string_view key_short_name(KeyCode key);

/// The labels of the set modifier bits in bit order, "LCtrl" first and "RAlt" last; empty for 0.
std::vector<std::string_view> modifier_labels(ModifierBits modifiers);

/// The label of one binding: the modifier labels, then the key's short name, joined with "+". A modifier key
/// is shown as its own modifier label among the others and not repeated ("LCtrl+LShift" for ShiftLeft with
/// LCtrl).
std::string key_label(KeyCode key, ModifierBits modifiers);

/// The fewest distinct texts showing the given bindings, in input order: bindings that differ only in the
/// left or right key of a modifier family are shown once under the family's name ("Shift+Tab").
std::vector<std::string> binding_labels(std::span<KeyCombo const> bindings);

}
