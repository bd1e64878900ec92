/*
 * Tests the fixed numbering and text names of keys and input actions, and the bit layout of the
 * six modifier keys. A key or action's number is its position in a name table, so each test checks
 * both directions: from number to name and back. Several cases pin exact numbers, so moving an
 * entry in either enum fails here. Modifier bits come in left/right twin pairs, and the test
 * checks that each pair maps back onto its own keys.
 */
#include "input/input_action.h"
#include "input/key_code.h"
#include "input/modifiers.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace quellix::input {
namespace {

// Walks every key index and needs the name, the lookup from name and the index to agree. The set
// catches two keys that share a name, which would make name lookup ambiguous.
TEST(KeyCode, EveryNameRoundTripsAndNamesAreDistinct)
{
    ASSERT_EQ(key_code_names().size(), KEY_CODE_COUNT);
    std::set<std::string_view> seen;
    for (std::size_t index = 0; index < KEY_CODE_COUNT; ++index) {
        auto const key = key_code_from_index(index);
        ASSERT_TRUE(key.has_value());
        auto const name = key_code_name(*key);
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(key_code_from_name(name), key);
        EXPECT_TRUE(seen.insert(name).second);
    }
    // KEY_CODE_COUNT is one past the last valid index, so asking for it must give no key, not wrap
    // around.
    EXPECT_EQ(key_code_from_index(KEY_CODE_COUNT), std::nullopt);
}

// Spot checks across the whole table, including both ends of each run (Digit0 to Digit9 is 5 to
// 14, F1 to F12 is 159 to 170). Adding or reordering a key before any of these names shifts its
// number and fails this test.
TEST(KeyCode, NumbersAreTheFixedOnes)
{
    struct Case {
        char const* name;
        std::size_t number;
    };
    Case const cases[] = {
        { "Backquote", 0 },
        { "Digit0", 5 },
        { "Digit9", 14 },
        { "IntlBackslash", 16 },
        { "IntlYen", 18 },
        { "KeyA", 19 },
        { "KeyZ", 44 },
        { "Slash", 49 },
        { "AltLeft", 50 },
        { "ControlRight", 56 },
        { "Enter", 57 },
        { "ShiftLeft", 60 },
        { "Space", 62 },
        { "Tab", 63 },
        { "Delete", 72 },
        { "Help", 74 },
        { "ArrowDown", 79 },
        { "ArrowUp", 82 },
        { "NumLock", 83 },
        { "Numpad0", 84 },
        { "NumpadBackspace", 95 },
        { "NumpadComma", 98 },
        { "NumpadHash", 103 },
        { "NumpadMultiply", 109 },
        { "NumpadSubtract", 113 },
        { "Escape", 114 },
        { "Pause", 119 },
        { "Katakana", 158 },
        { "F1", 159 },
        { "F12", 170 },
        { "F13", 171 },
        { "F35", 193 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const key = key_code_from_name(c.name);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key_index(*key), c.number);
    }
}

// Name lookup compares exactly. Case is not folded, surrounding or inner spaces are not trimmed,
// the empty string finds nothing, and F36 lies past the last function key, F35.
TEST(KeyCode, NamesAreMatchedExactly)
{
    for (char const* text : { "keya", "KEYA", "Keya", " KeyA", "KeyA ", "", "F36", "Key A" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(key_code_from_name(text), std::nullopt);
    }
}

// action_names() is in number order, so entry i must parse to the action with index i and print
// back unchanged.
TEST(InputAction, EveryNameRoundTripsInNumberOrder)
{
    ASSERT_EQ(action_names().size(), INPUT_ACTION_COUNT);
    std::set<std::string_view> seen;
    for (std::size_t index = 0; index < INPUT_ACTION_COUNT; ++index) {
        SCOPED_TRACE(std::string(action_names()[index]));
        auto const action = action_from_name(action_names()[index]);
        ASSERT_TRUE(action.has_value());
        EXPECT_EQ(action_index(*action), index);
        EXPECT_EQ(action_name(*action), action_names()[index]);
        EXPECT_TRUE(seen.insert(action_name(*action)).second);
    }
    // Macro10 at 41 is the last action, which makes INPUT_ACTION_COUNT 42 and lets every action
    // bit fit in a uint64_t.
    EXPECT_EQ(action_name(InputAction::MoveLeft), "MoveLeft");
    EXPECT_EQ(action_index(InputAction::Repel), 9u);
    EXPECT_EQ(action_index(InputAction::Chat), 27u);
    EXPECT_EQ(action_index(InputAction::ToggleChatOverlay), 31u);
    EXPECT_EQ(action_index(InputAction::Macro10), 41u);
    EXPECT_EQ(action_from_name("macro1"), std::nullopt);
    EXPECT_EQ(action_from_name("Macro11"), std::nullopt);
    EXPECT_EQ(action_from_name(""), std::nullopt);
    // macro_action numbers macros from 1, so only 1 to 10 give an action. Both 0 and 11 fall
    // outside.
    EXPECT_EQ(macro_action(1), InputAction::Macro1);
    EXPECT_EQ(macro_action(10), InputAction::Macro10);
    EXPECT_EQ(macro_action(0), std::nullopt);
    EXPECT_EQ(macro_action(11), std::nullopt);
}

// Only Chat (27), AcceptMatch (30), ToggleChatOverlay (31) and the ten macros (32 to 41) are
// press-only. Every other action counts as held while its key is down.
TEST(InputAction, HeldActionsAndBits)
{
    std::set<std::size_t> not_held;
    for (std::size_t index = 0; index < INPUT_ACTION_COUNT; ++index) {
        if (!is_held_action(*action_from_name(action_names()[index])))
            not_held.insert(index);
    }
    std::set<std::size_t> expected { 27, 30, 31 };
    for (std::size_t index = 32; index < INPUT_ACTION_COUNT; ++index)
        expected.insert(index);
    EXPECT_EQ(not_held, expected);
    // action_bit is 1 shifted by the action's index. Repel has index 9, giving 1 << 9 = 0x200, and
    // Macro10 needs a 64-bit shift to reach 41.
    EXPECT_EQ(action_bit(InputAction::Repel), 0x200u);
    EXPECT_EQ(action_bit(InputAction::Macro10), uint64_t { 1 } << 41);
}

// Modifier bits are ordered in twin pairs: LCtrl/RCtrl are 0/1, LShift/RShift are 2/3 and
// LAlt/RAlt are 4/5. bit / 2 names the family, and twin_bit_number flips between the two sides.
// The Super keys and ordinary keys have no modifier bit.
TEST(Modifiers, BitsAndTwins)
{
    EXPECT_EQ(modifier_bit_number(KeyCode::ControlLeft), 0u);
    EXPECT_EQ(modifier_bit_number(KeyCode::ShiftRight), 3u);
    EXPECT_EQ(modifier_bit_number(KeyCode::AltRight), 5u);
    EXPECT_EQ(modifier_bit_number(KeyCode::SuperLeft), std::nullopt);
    EXPECT_EQ(modifier_bit_number(KeyCode::Tab), std::nullopt);
    for (unsigned bit = 0; bit < MODIFIER_BIT_COUNT; ++bit) {
        EXPECT_EQ(modifier_bit_number(modifier_key(bit)), bit);
        EXPECT_EQ(twin_bit_number(twin_bit_number(bit)), bit);
        EXPECT_EQ(twin_bit_number(bit) / 2, bit / 2);
    }
    // The six bits fill bits 0 to 5 with no gap, so OR-ing them all gives 63.
    EXPECT_EQ(MODIFIER_LCTRL | MODIFIER_RCTRL | MODIFIER_LSHIFT | MODIFIER_RSHIFT | MODIFIER_LALT | MODIFIER_RALT, 63);
}

}
}
