// KeyMap: the running game's key bindings, the lookups input handling asks of them, and the default bindings.
#pragma once

#include "input/input_action.h"
#include "input/key_code.h"
#include "input/keybind.h"
#include "input/modifiers.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quellix::input {

/// One binding as the key map keeps it under its key.
struct KeyMapEntry {
    InputAction action { InputAction::MoveLeft };
    ModifierBits modifiers { 0 };

    friend bool operator==(KeyMapEntry const&, KeyMapEntry const&) = default;
};

/// For every key, the list of its entries in binding order. Equal entries may be stored more than once.
/// Operations that return bindings of several keys sort them, so nothing depends on how keys are stored.
class KeyMap {
public:
    /// Appends (action, modifiers) to the key's list, whether or not an equal entry is there already.
    void bind_key(KeyCode key, ModifierBits modifiers, InputAction action);

    /// Removes every entry of the key equal to (action, modifiers); the others keep their order.
    void unbind_key(InputAction action, KeyCode key, ModifierBits modifiers);

    /// Removes every binding.
    void clear();

    /// The key's entries in binding order; empty when the key is unbound.
    std::span<KeyMapEntry const> entries(KeyCode key) const { return m_entries[key_index(key)]; }

    /// The actions a press of the key triggers with `held` modifiers down: of the entries whose modifiers are
    /// all held, those with the most modifier bits, in binding order. May hold an action twice.
    std::vector<InputAction> actions_for_key(KeyCode key, ModifierBits held) const;

    /// As actions_for_key, over the entries whose action acts while held only.
    std::vector<InputAction> held_actions_for_key(KeyCode key, ModifierBits held) const;

    /// Every binding, sorted by key, then modifiers, then action; equal bindings stay next to each other.
    std::vector<Keybind> all_bindings() const;

    /// Every key and modifier set bound to the action, sorted by key, then modifiers.
    std::vector<KeyCombo> bindings_for_action(InputAction action) const;

    /// The actions of the key's entries with exactly these modifiers and another action than `action`, in
    /// binding order: what else a combination being bound already does.
    std::vector<InputAction> filter_key_bindings(KeyCode key, ModifierBits modifiers, InputAction action) const;

    friend bool operator==(KeyMap const&, KeyMap const&) = default;

private:
    std::vector<InputAction> lookup(KeyCode key, ModifierBits held, bool held_only) const;

    std::array<std::vector<KeyMapEntry>, KEY_CODE_COUNT> m_entries;
};

/// Number of default bindings.
inline constexpr std::size_t DEFAULT_BINDING_COUNT = 64;

/// Adds the 64 default bindings, in their fixed order, on top of whatever the map holds.
void bind_default_keys(KeyMap& map);

/// True for the keys that type a character.
bool is_text_key(KeyCode key);

/// True for the keys the key map menu accepts for a binding: the text keys and a few editing, navigation,
/// modifier and function keys.
bool is_bindable_key(KeyCode key);

/// Folds a change of the held action set into the held and pressed action bits: actions that left the set
/// lose their held bit, actions that joined it gain their held bit and, when `mark_pressed`, their pressed
/// bit. Pressed bits are never cleared here.
void update_action_bits(uint64_t& held_bits, uint64_t& pressed_bits, std::span<InputAction const> new_set,
    std::span<InputAction const> previous_set, bool mark_pressed);

/// The held bits with the opposite movement actions cancelled: MoveLeft is dropped while MoveRight is held,
/// MoveForward while MoveBackward is held, so a pair held together acts as MoveRight or MoveBackward alone.
constexpr uint64_t effective_action_bits(uint64_t held_bits)
{
    uint64_t effective = held_bits;
    if ((held_bits & action_bit(InputAction::MoveRight)) != 0)
        effective &= ~action_bit(InputAction::MoveLeft);
    if ((held_bits & action_bit(InputAction::MoveBackward)) != 0)
        effective &= ~action_bit(InputAction::MoveForward);
    return effective;
}

/// The action sets the controllers read once per tick: the actions held, the same with the opposite
/// movement actions cancelled, the actions pressed since the sets were last cleared, and the modifier keys
/// held.
struct ActionSets {
    uint64_t held { 0 };
    /// Always effective_action_bits(held) after update_action_sets.
    uint64_t effective { 0 };
    uint64_t pressed { 0 };
    ModifierBits modifiers { 0 };

    bool holds(InputAction action) const { return (held & action_bit(action)) != 0; }
    bool was_pressed(InputAction action) const { return (pressed & action_bit(action)) != 0; }

    friend bool operator==(ActionSets const&, ActionSets const&) = default;
};

/// update_action_bits on the held and pressed sets, then the effective set taken again from the held one.
void update_action_sets(ActionSets& sets, std::span<InputAction const> new_set,
    std::span<InputAction const> previous_set, bool mark_pressed);

}
