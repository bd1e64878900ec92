// The key map's lookups and edits, and the default bindings.
#include "input/key_map.h"

#include <algorithm>

namespace quellix::input {

void KeyMap::bind_key(KeyCode key, ModifierBits modifiers, InputAction action)
{
    // Only the key's own list changes. Its order is the order of the lookup results.
    m_entries[key_index(key)].push_back({ action, modifiers });
}

void KeyMap::unbind_key(InputAction action, KeyCode key, ModifierBits modifiers)
{
    std::erase(m_entries[key_index(key)], KeyMapEntry { action, modifiers });
}

void KeyMap::clear()
{
    for (auto& list : m_entries)
        list.clear();
}

// Entries whose action does not pass the held_only filter, or that need a modifier that is not
// held, are skipped. A larger modifier count clears what was gathered, and a smaller one is
// ignored. With the defaults and LShift held, Tab first gathers Bomb and SpectateFollow (0 bits).
// Mine with LShift (1 bit) then replaces them, and Mine with RShift is skipped, giving [Mine].
// With nothing held, the result is [Bomb, SpectateFollow].
std::vector<InputAction> KeyMap::lookup(KeyCode key, ModifierBits held, bool held_only) const
{
    std::vector<InputAction> result;
    // Starting at 0 lets entries with no modifiers match when nothing more specific does.
    unsigned most_bits = 0;
    for (auto const& entry : m_entries[key_index(key)]) {
        if (held_only && !is_held_action(entry.action))
            continue;
        // Held modifiers beyond the entry's own do not block a match; only the entry's required
        // bits are tested.
        if ((entry.modifiers & ~held) != 0)
            continue;
        auto const bits = modifier_count(entry.modifiers);
        if (bits > most_bits) {
            result.clear();
            most_bits = bits;
        } else if (bits < most_bits) {
            continue;
        }
        result.push_back(entry.action);
    }
    return result;
}

std::vector<InputAction> KeyMap::actions_for_key(KeyCode key, ModifierBits held) const
{
    return lookup(key, held, false);
}

std::vector<InputAction> KeyMap::held_actions_for_key(KeyCode key, ModifierBits held) const
{
    return lookup(key, held, true);
}

std::vector<Keybind> KeyMap::all_bindings() const
{
    std::vector<Keybind> bindings;
    // The key order comes from the index. The stable sort then orders by key, modifiers and
    // action, and duplicates stay adjacent.
    for (std::size_t index = 0; index < KEY_CODE_COUNT; ++index) {
        for (auto const& entry : m_entries[index])
            bindings.push_back({ entry.action, static_cast<KeyCode>(index), entry.modifiers });
    }
    std::stable_sort(bindings.begin(), bindings.end(), keybind_less);
    return bindings;
}

std::vector<KeyCombo> KeyMap::bindings_for_action(InputAction action) const
{
    std::vector<KeyCombo> combos;
    for (std::size_t index = 0; index < KEY_CODE_COUNT; ++index) {
        for (auto const& entry : m_entries[index]) {
            if (entry.action == action)
                combos.push_back({ static_cast<KeyCode>(index), entry.modifiers });
        }
    }
    // Uses KeyCombo's defaulted <=>: key first, then modifiers.
    std::stable_sort(combos.begin(), combos.end());
    return combos;
}

std::vector<InputAction> KeyMap::filter_key_bindings(KeyCode key, ModifierBits modifiers, InputAction action) const
{
    std::vector<InputAction> others;
    for (auto const& entry : m_entries[key_index(key)]) {
        // Needs exact equality of modifiers, unlike the subset test in lookup.
        if (entry.modifiers == modifiers && entry.action != action)
            others.push_back(entry.action);
    }
    return others;
}

void bind_default_keys(KeyMap& map)
{
    using enum KeyCode;
    using A = InputAction;
    // Modifier bits are per side, so "Shift+key" is stored as two entries; binding_labels shows
    // such a pair as one text.
    auto const bind_either_shift = [&](KeyCode key, InputAction action) {
        map.bind_key(key, MODIFIER_LSHIFT, action);
        map.bind_key(key, MODIFIER_RSHIFT, action);
    };

    map.bind_key(ArrowLeft, 0, A::MoveLeft);
    map.bind_key(ArrowRight, 0, A::MoveRight);
    map.bind_key(ArrowUp, 0, A::MoveForward);
    map.bind_key(ArrowDown, 0, A::MoveBackward);
    map.bind_key(AltLeft, 0, A::FullRadar);
    map.bind_key(AltRight, 0, A::FullRadar);
    map.bind_key(PageDown, 0, A::StatboxDown);
    map.bind_key(PageUp, 0, A::StatboxUp);
    map.bind_key(F2, 0, A::StatboxCycle);
    map.bind_key(ShiftLeft, 0, A::Afterburner);
    map.bind_key(ShiftRight, 0, A::Afterburner);
    map.bind_key(ControlLeft, 0, A::Bullet);
    map.bind_key(ControlRight, 0, A::Bullet);
    // Tab with no modifiers is bound to two actions, and lookup returns both in this order.
    map.bind_key(Tab, 0, A::Bomb);
    map.bind_key(Tab, 0, A::SpectateFollow);
    bind_either_shift(Tab, A::Mine);
    map.bind_key(F6, 0, A::Thor);
    // Any Ctrl key together with any Shift key fires a repel, whichever of the two is pressed second.
    for (unsigned ctrl = 0; ctrl < 2; ++ctrl) {
        // ctrl runs over the Ctrl bit numbers 0 and 1, and shift over the Shift bit numbers 2 and
        // 3. Each of the four pairs adds two entries, so there are 8 Repel bindings.
        for (unsigned shift = 2; shift < 4; ++shift) {
            map.bind_key(modifier_key(shift), static_cast<ModifierBits>(1u << ctrl), A::Repel);
            map.bind_key(modifier_key(ctrl), static_cast<ModifierBits>(1u << shift), A::Repel);
        }
    }
    bind_either_shift(Delete, A::Burst);
    map.bind_key(F3, 0, A::Rocket);
    map.bind_key(F4, 0, A::Brick);
    map.bind_key(Delete, 0, A::Multifire);
    bind_either_shift(End, A::Antiwarp);
    map.bind_key(Home, 0, A::Stealth);
    bind_either_shift(Home, A::Cloak);
    map.bind_key(End, 0, A::XRadar);
    map.bind_key(Insert, 0, A::Warp);
    map.bind_key(Insert, 0, A::ShootBall);
    bind_either_shift(Insert, A::Portal);
    map.bind_key(F5, 0, A::Decoy);
    map.bind_key(F7, 0, A::Attach);
    map.bind_key(KeyA, 0, A::AcceptMatch);
    // F1 to F10 are reached by offset from F1, so this relies on contiguous key codes.
    // macro_action(number) is dereferenced, so numbers 1 to 10 must each yield an action. These 20
    // entries bring the total to 64.
    for (unsigned number = 1; number <= 10; ++number)
        bind_either_shift(static_cast<KeyCode>(key_index(F1) + number - 1), *macro_action(number));
}

namespace {

constexpr bool in_range(KeyCode key, std::size_t first, std::size_t last)
{
    // Both bounds are inclusive key indexes.
    return key_index(key) >= first && key_index(key) <= last;
}

}

bool is_text_key(KeyCode key)
{
    // The ranges are raw key indexes, so they depend on the KeyCode numbering.
    return in_range(key, 0, 16) || in_range(key, 19, 49) || key == KeyCode::Enter || key == KeyCode::Space
        || in_range(key, 84, 95) || in_range(key, 98, 103) || in_range(key, 109, 113);
}

bool is_bindable_key(KeyCode key)
{
    return is_text_key(key) || in_range(key, 50, 56) || in_range(key, 60, 61) || key == KeyCode::Tab
        || in_range(key, 72, 73) || in_range(key, 75, 83) || in_range(key, 159, 170);
}

void update_action_bits(uint64_t& held_bits, uint64_t& pressed_bits, std::span<InputAction const> new_set,
    std::span<InputAction const> previous_set, bool mark_pressed)
{
    auto const contains = [](std::span<InputAction const> set, InputAction action) {
        return std::find(set.begin(), set.end(), action) != set.end();
    };
    // An action in both sets is skipped by both loops, so an action that stays held is neither
    // cleared nor marked pressed again.
    for (auto const action : previous_set) {
        if (!contains(new_set, action))
            held_bits &= ~action_bit(action);
    }
    for (auto const action : new_set) {
        if (contains(previous_set, action))
            continue;
        held_bits |= action_bit(action);
        if (mark_pressed)
            pressed_bits |= action_bit(action);
    }
}

void update_action_sets(ActionSets& sets, std::span<InputAction const> new_set,
    std::span<InputAction const> previous_set, bool mark_pressed)
{
    update_action_bits(sets.held, sets.pressed, new_set, previous_set, mark_pressed);
    // Recomputed after every change so that effective never lags behind held.
    sets.effective = effective_action_bits(sets.held);
}

}
