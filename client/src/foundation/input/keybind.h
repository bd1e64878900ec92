// Keybind: one key bound to one action under a set of modifiers, and KeybindSet, a named list of them.
#pragma once

#include "input/input_action.h"
#include "input/key_code.h"
#include "input/modifiers.h"

#include <compare>
#include <span>
#include <string>
#include <vector>

namespace quellix::input {

/// Three bytes: the action, the key and the modifiers that must be held. Equal when all three are equal.
struct Keybind {
    InputAction action { InputAction::MoveLeft };
    KeyCode key { KeyCode::Backquote };
    ModifierBits modifiers { 0 };

    friend bool operator==(Keybind const&, Keybind const&) = default;
};

/// The order of sorted binding lists: by key, then modifiers, then action, each as a number.
constexpr bool keybind_less(Keybind const& a, Keybind const& b)
{
    if (a.key != b.key)
        return a.key < b.key;
    if (a.modifiers != b.modifiers)
        return a.modifiers < b.modifiers;
    return a.action < b.action;
}

/// A key together with the modifiers that must be held with it.
struct KeyCombo {
    KeyCode key { KeyCode::Backquote };
    ModifierBits modifiers { 0 };

    friend bool operator==(KeyCombo const&, KeyCombo const&) = default;
    friend auto operator<=>(KeyCombo const&, KeyCombo const&) = default;
};

/// A named list of bindings, kept in stored order.
struct KeybindSet {
    std::string name;
    std::vector<Keybind> keybinds;

    friend bool operator==(KeybindSet const&, KeybindSet const&) = default;
};

/// True when both lists hold the same number of sets and, set by set, the names are equal byte for byte and
/// the bindings are equal in the same order.
bool keybind_sets_equal(std::span<KeybindSet const> a, std::span<KeybindSet const> b);

}
