/*
 * Tests KeyMap, the table from key plus modifier bits to input actions, together with the free
 * functions that turn held keys into action bit sets. A key map keeps its entries per key. Lookups
 * keep only the matching entries that need the most held modifiers. A held lookup first drops
 * press-only actions. all_bindings sorts by key number, then modifiers, then action number. The
 * bit helpers at the end track held, newly pressed and effective actions across calls, and the
 * caller carries the state between calls.
 */
#include "input/key_map.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quellix::input {
namespace {

using A = InputAction;
using K = KeyCode;
using Actions = std::vector<InputAction>;

// Builds a fresh map with the default bindings. Tests that need it call this instead of sharing
// one map, so edits in one test cannot leak into another.
KeyMap default_map()
{
    KeyMap map;
    bind_default_keys(map);
    return map;
}

// Modifier value 4 is the LShift bit and 8 the RShift bit (bits 2 and 3), and 1 and 2 are LCtrl
// and RCtrl. So {Mine, Tab, 4} reads as LShift+Tab.
TEST(KeyMap, DefaultBindingsAreTheSixtyFourOfTheTable)
{
    // The table in binding order; the key map keeps each key's entries in that order.
    std::vector<Keybind> const expected_order {
        { A::MoveLeft, K::ArrowLeft, 0 },
        { A::MoveRight, K::ArrowRight, 0 },
        { A::MoveForward, K::ArrowUp, 0 },
        { A::MoveBackward, K::ArrowDown, 0 },
        { A::FullRadar, K::AltLeft, 0 },
        { A::FullRadar, K::AltRight, 0 },
        { A::StatboxDown, K::PageDown, 0 },
        { A::StatboxUp, K::PageUp, 0 },
        { A::StatboxCycle, K::F2, 0 },
        { A::Afterburner, K::ShiftLeft, 0 },
        { A::Afterburner, K::ShiftRight, 0 },
        { A::Bullet, K::ControlLeft, 0 },
        { A::Bullet, K::ControlRight, 0 },
        { A::Bomb, K::Tab, 0 },
        { A::SpectateFollow, K::Tab, 0 },
        { A::Mine, K::Tab, 4 },
        { A::Mine, K::Tab, 8 },
        { A::Thor, K::F6, 0 },
        { A::Repel, K::ShiftLeft, 1 },
        { A::Repel, K::ControlLeft, 4 },
        { A::Repel, K::ShiftRight, 1 },
        { A::Repel, K::ControlLeft, 8 },
        { A::Repel, K::ShiftLeft, 2 },
        { A::Repel, K::ControlRight, 4 },
        { A::Repel, K::ShiftRight, 2 },
        { A::Repel, K::ControlRight, 8 },
        { A::Burst, K::Delete, 4 },
        { A::Burst, K::Delete, 8 },
        { A::Rocket, K::F3, 0 },
        { A::Brick, K::F4, 0 },
        { A::Multifire, K::Delete, 0 },
        { A::Antiwarp, K::End, 4 },
        { A::Antiwarp, K::End, 8 },
        { A::Stealth, K::Home, 0 },
        { A::Cloak, K::Home, 4 },
        { A::Cloak, K::Home, 8 },
        { A::XRadar, K::End, 0 },
        { A::Warp, K::Insert, 0 },
        { A::ShootBall, K::Insert, 0 },
        { A::Portal, K::Insert, 4 },
        { A::Portal, K::Insert, 8 },
        { A::Decoy, K::F5, 0 },
        { A::Attach, K::F7, 0 },
        { A::AcceptMatch, K::KeyA, 0 },
        { A::Macro1, K::F1, 4 },
        { A::Macro1, K::F1, 8 },
        { A::Macro2, K::F2, 4 },
        { A::Macro2, K::F2, 8 },
        { A::Macro3, K::F3, 4 },
        { A::Macro3, K::F3, 8 },
        { A::Macro4, K::F4, 4 },
        { A::Macro4, K::F4, 8 },
        { A::Macro5, K::F5, 4 },
        { A::Macro5, K::F5, 8 },
        { A::Macro6, K::F6, 4 },
        { A::Macro6, K::F6, 8 },
        { A::Macro7, K::F7, 4 },
        { A::Macro7, K::F7, 8 },
        { A::Macro8, K::F8, 4 },
        { A::Macro8, K::F8, 8 },
        { A::Macro9, K::F9, 4 },
        { A::Macro9, K::F9, 8 },
        { A::Macro10, K::F10, 4 },
        { A::Macro10, K::F10, 8 },
    };
    // DEFAULT_BINDING_COUNT must equal the 64 rows here, so adding a default without listing it
    // here fails.
    ASSERT_EQ(expected_order.size(), DEFAULT_BINDING_COUNT);

    KeyMap expected;
    for (auto const& binding : expected_order)
        expected.bind_key(binding.key, binding.modifiers, binding.action);
    auto const map = default_map();
    // Equality compares per-key entry order too, so the map must be filled in table order. Binding
    // the same rows in another order on a shared key, such as Tab, would make the maps differ.
    EXPECT_EQ(map, expected);
    EXPECT_EQ(map.all_bindings().size(), DEFAULT_BINDING_COUNT);
    // These three actions have no default key and must stay unbound.
    for (auto const action : { A::Chat, A::ViewScoreboard, A::ToggleChatOverlay })
        EXPECT_TRUE(map.bindings_for_action(action).empty());
}

// keybind_less orders by key number, so the sorted list follows the key numbering rather than the
// table. ArrowDown (79) comes before ArrowLeft (80), even though the table binds ArrowLeft first.
TEST(KeyMap, AllBindingsAreSortedByKeyThenModifiersThenAction)
{
    auto const bindings = default_map().all_bindings();
    for (std::size_t i = 1; i < bindings.size(); ++i)
        EXPECT_FALSE(keybind_less(bindings[i], bindings[i - 1])) << i;
    auto const tab_first
        = std::find_if(bindings.begin(), bindings.end(), [](Keybind const& b) { return b.key == K::Tab; });
    ASSERT_NE(tab_first, bindings.end());
    // Tab has exactly four default entries. At modifiers 0, Bomb (action 6) sorts before
    // SpectateFollow (29), and the two Mine entries follow by modifier value, 4 then 8.
    std::vector<Keybind> const tab(tab_first, tab_first + 4);
    EXPECT_EQ(tab,
        (std::vector<Keybind> { { A::Bomb, K::Tab, 0 }, { A::SpectateFollow, K::Tab, 0 }, { A::Mine, K::Tab, 4 },
            { A::Mine, K::Tab, 8 } }));
    auto const down
        = std::find_if(bindings.begin(), bindings.end(), [](Keybind const& b) { return b.key == K::ArrowDown; });
    auto const left
        = std::find_if(bindings.begin(), bindings.end(), [](Keybind const& b) { return b.key == K::ArrowLeft; });
    EXPECT_LT(down, left);
}

// An entry matches when all its modifier bits are held. Among matches only those with the highest
// count of modifier bits survive, and ties keep every entry. With both Shifts held on Tab, Mine at
// 4 and Mine at 8 each need one held bit, so Mine comes back twice. Held bits that no entry asks
// for do not stop a match.
TEST(KeyMap, PressLookupKeepsTheEntriesWithTheMostHeldModifiers)
{
    auto const map = default_map();
    struct Case {
        char const* name;
        KeyCode key;
        ModifierBits held;
        Actions expected;
    };
    Case const cases[] = {
        { "Tab alone", K::Tab, 0, { A::Bomb, A::SpectateFollow } },
        { "Tab with a Shift", K::Tab, MODIFIER_RSHIFT, { A::Mine } },
        { "Tab with both Shifts gives Mine twice", K::Tab, MODIFIER_LSHIFT | MODIFIER_RSHIFT, { A::Mine, A::Mine } },
        { "ShiftLeft under a Ctrl is a repel", K::ShiftLeft, MODIFIER_RCTRL, { A::Repel } },
        { "ShiftLeft alone", K::ShiftLeft, 0, { A::Afterburner } },
        { "extra modifiers do not disqualify", K::ArrowLeft, MODIFIER_LALT | MODIFIER_RSHIFT, { A::MoveLeft } },
        { "Shift+F2 is the macro", K::F2, MODIFIER_LSHIFT, { A::Macro2 } },
        { "F2 alone cycles the statbox", K::F2, 0, { A::StatboxCycle } },
        { "unbound key", K::KeyQ, 0, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map.actions_for_key(c.key, c.held), c.expected);
    }
}

// Holding LCtrl alone does not satisfy the LCtrl|LShift entry, so the unmodified Bullet entry is
// the best match. Holding both picks Thor, which needs two bits, over Bullet, which needs none.
TEST(KeyMap, EntriesNeedAllTheirModifiersHeld)
{
    KeyMap map;
    map.bind_key(K::KeyQ, MODIFIER_LCTRL | MODIFIER_LSHIFT, A::Thor);
    map.bind_key(K::KeyQ, 0, A::Bullet);
    EXPECT_EQ(map.actions_for_key(K::KeyQ, MODIFIER_LCTRL), Actions { A::Bullet });
    EXPECT_EQ(map.actions_for_key(K::KeyQ, MODIFIER_LCTRL | MODIFIER_LSHIFT), Actions { A::Thor });
}

// held_actions_for_key removes press-only actions before choosing the highest modifier count.
// Macro1 is press-only, so its one-bit entry does not hide Bullet, and Bullet wins the held lookup
// while Macro1 wins the press lookup.
TEST(KeyMap, HeldLookupLeavesOutPressOnlyActionsBeforeTheMaximum)
{
    KeyMap map;
    map.bind_key(K::KeyQ, MODIFIER_LSHIFT, A::Macro1);
    map.bind_key(K::KeyQ, 0, A::Bullet);
    EXPECT_EQ(map.actions_for_key(K::KeyQ, MODIFIER_LSHIFT), Actions { A::Macro1 });
    EXPECT_EQ(map.held_actions_for_key(K::KeyQ, MODIFIER_LSHIFT), Actions { A::Bullet });

    // Of these four actions only ViewScoreboard is a held action, so it alone comes back. A key
    // with no entries gives an empty list.
    map.bind_key(K::KeyW, 0, A::Chat);
    map.bind_key(K::KeyW, 0, A::AcceptMatch);
    map.bind_key(K::KeyW, 0, A::ToggleChatOverlay);
    map.bind_key(K::KeyW, 0, A::ViewScoreboard);
    EXPECT_EQ(map.held_actions_for_key(K::KeyW, 0), Actions { A::ViewScoreboard });
    EXPECT_TRUE(map.held_actions_for_key(K::KeyE, 0).empty());
}

// unbind_key removes every entry equal in action, key and modifiers, so the duplicated KeyQ
// entries both go. KeyQ then has no entries and drops out of the map. Unbinding a combination that
// was never bound changes nothing.
TEST(KeyMap, UnbindRemovesEveryEqualEntryAndEmptyKeysDisappear)
{
    KeyMap map;
    map.bind_key(K::KeyQ, 4, A::Bomb);
    map.bind_key(K::KeyQ, 4, A::Bomb);
    map.bind_key(K::KeyW, 0, A::Bomb);
    map.bind_key(K::KeyW, 4, A::Bomb);
    map.unbind_key(A::Bomb, K::KeyQ, 4);
    map.unbind_key(A::Bomb, K::KeyW, 8);
    map.unbind_key(A::Bullet, K::KeyE, 0);
    EXPECT_EQ(map.all_bindings(), (std::vector<Keybind> { { A::Bomb, K::KeyW, 0 }, { A::Bomb, K::KeyW, 4 } }));
    EXPECT_EQ(map.bindings_for_action(A::Bomb), (std::vector<KeyCombo> { { K::KeyW, 0 }, { K::KeyW, 4 } }));
    map.clear();
    EXPECT_TRUE(map.all_bindings().empty());
    // After clear the map compares equal to a default-constructed one, so no empty per-key records
    // are left behind.
    EXPECT_EQ(map, KeyMap {});
}

// filter_key_bindings lists the other actions bound to exactly this key and modifier value,
// leaving out the given action. Modifiers must match exactly, so Tab with 1 finds nothing even
// though Tab with 0 has entries.
TEST(KeyMap, FilterFindsOtherActionsOnTheSameCombination)
{
    auto const map = default_map();
    EXPECT_EQ(map.filter_key_bindings(K::Tab, 0, A::Bomb), Actions { A::SpectateFollow });
    EXPECT_EQ(map.filter_key_bindings(K::Tab, 4, A::Bomb), Actions { A::Mine });
    EXPECT_TRUE(map.filter_key_bindings(K::Tab, 4, A::Mine).empty());
    EXPECT_TRUE(map.filter_key_bindings(K::Tab, 1, A::Bomb).empty());
    // Repel has eight default combos. bindings_for_action returns them in key order, so
    // ControlLeft with LShift comes first, although the table binds ShiftLeft first.
    EXPECT_EQ(map.bindings_for_action(A::Repel).size(), 8u);
    EXPECT_EQ(map.bindings_for_action(A::Repel).front(), (KeyCombo { K::ControlLeft, 4 }));
}

// Text keys and bindable keys are split by key number. Text keys are the character keys, Enter,
// Space and the numpad character keys; IntlRo (17) and IntlYen (18) are left out. The others a
// player may bind are the modifiers, Tab, the navigation and arrow keys, NumLock and F1 to F12.
// Escape and F13 and above fit neither group.
TEST(KeyMap, TextAndBindableKeys)
{
    std::vector<std::size_t> text;
    std::vector<std::size_t> bindable_only;
    for (std::size_t index = 0; index < KEY_CODE_COUNT; ++index) {
        auto const key = static_cast<KeyCode>(index);
        if (is_text_key(key))
            text.push_back(index);
        else if (is_bindable_key(key))
            bindable_only.push_back(index);
    }
    std::vector<std::size_t> expected_text;
    // The ranges are inclusive at both ends, so {57, 57} adds Enter alone.
    for (auto const& [first, last] :
        { std::pair { 0, 16 }, { 19, 49 }, { 57, 57 }, { 62, 62 }, { 84, 95 }, { 98, 103 }, { 109, 113 } }) {
        for (auto index = first; index <= last; ++index)
            expected_text.push_back(static_cast<std::size_t>(index));
    }
    EXPECT_EQ(text, expected_text);
    std::vector<std::size_t> expected_bindable { 50, 51, 52, 53, 54, 55, 56, 60, 61, 63, 72, 73, 75, 76, 77, 78, 79, 80,
        81, 82, 83 };
    for (std::size_t index = 159; index <= 170; ++index)
        expected_bindable.push_back(index);
    EXPECT_EQ(bindable_only, expected_bindable);
    EXPECT_FALSE(is_bindable_key(K::Escape));
    EXPECT_FALSE(is_bindable_key(K::F13));
    EXPECT_FALSE(is_text_key(K::IntlRo));
}

// update_action_bits takes the actions for the key now, the actions it had before, and a flag. It
// replaces the old actions' bits in held with the new ones. Only when the flag is true does it
// also mark the new actions in pressed.
TEST(KeyMap, ActionBitsFollowTheHeldSet)
{
    uint64_t held = 0;
    uint64_t pressed = 0;
    Actions const first { A::MoveLeft, A::Repel };
    update_action_bits(held, pressed, first, {}, true);
    EXPECT_EQ(held, action_bit(A::MoveLeft) | action_bit(A::Repel));
    EXPECT_EQ(pressed, held);

    // Repeating the same actions leaves held unchanged, so a key repeat does not toggle anything.
    update_action_bits(held, pressed, first, first, true);
    EXPECT_EQ(held, action_bit(A::MoveLeft) | action_bit(A::Repel));

    Actions const second { A::MoveLeft, A::Bullet };
    // With the flag false, Bullet joins held but is not marked pressed. Repel leaves held but
    // stays in pressed until the tick clears it.
    update_action_bits(held, pressed, second, first, false);
    EXPECT_EQ(held, action_bit(A::MoveLeft) | action_bit(A::Bullet));
    // Pressed bits are cleared by the tick, never here; an action that was not pressed now is not marked.
    EXPECT_EQ(pressed, action_bit(A::MoveLeft) | action_bit(A::Repel));
}

// effective_action_bits cancels opposite moves. MoveRight beats MoveLeft and MoveBackward beats
// MoveForward, so holding all four leaves right and backward. Other action bits pass through
// unchanged.
TEST(KeyMap, EffectiveActionsCancelTheOppositeMoves)
{
    struct Case {
        char const* name;
        Actions held;
        Actions effective;
    };
    Case const cases[] = {
        { "left alone", { A::MoveLeft }, { A::MoveLeft } },
        { "right wins over left", { A::MoveLeft, A::MoveRight }, { A::MoveRight } },
        { "backward wins over forward", { A::MoveForward, A::MoveBackward }, { A::MoveBackward } },
        { "all four", { A::MoveLeft, A::MoveRight, A::MoveForward, A::MoveBackward },
            { A::MoveRight, A::MoveBackward } },
        { "other actions untouched", { A::MoveForward, A::Afterburner, A::Bullet },
            { A::MoveForward, A::Afterburner, A::Bullet } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t held = 0;
        uint64_t expected = 0;
        for (auto action : c.held)
            held |= action_bit(action);
        for (auto action : c.effective)
            expected |= action_bit(action);
        EXPECT_EQ(effective_action_bits(held), expected);
    }
}

// update_action_sets updates held and pressed like update_action_bits, then recomputes effective
// from held, so effective never needs separate updating.
TEST(KeyMap, ActionSetsKeepTheEffectiveSetInStep)
{
    ActionSets sets;
    Actions const left { A::MoveLeft };
    Actions const both { A::MoveLeft, A::MoveRight };
    update_action_sets(sets, left, {}, true);
    EXPECT_EQ(sets.effective, action_bit(A::MoveLeft));
    update_action_sets(sets, both, left, true);
    EXPECT_EQ(sets.held, action_bit(A::MoveLeft) | action_bit(A::MoveRight));
    EXPECT_EQ(sets.effective, action_bit(A::MoveRight));
    EXPECT_TRUE(sets.was_pressed(A::MoveRight));
    // Letting go of the right key turns left again.
    update_action_sets(sets, left, both, true);
    EXPECT_EQ(sets.effective, action_bit(A::MoveLeft));
    EXPECT_TRUE(sets.holds(A::MoveLeft));
    EXPECT_FALSE(sets.holds(A::MoveRight));
}

}
}
