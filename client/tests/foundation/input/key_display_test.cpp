/*
 * Tests how keys and key combinations become the short text shown to the player. key_short_name
 * gives each key a brief label, and keys with nothing to show get "?". key_label puts a combo's
 * modifier labels in bit order before the key, joined by '+'. binding_labels turns the combos
 * bound to one action into a list of labels. It folds left and right variants into a side-free
 * name only when every variant is bound. The default key map is labelled end to end here, so
 * changing the defaults or the folding rule shows up in one table.
 */
#include "input/key_display.h"

#include "input/key_map.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quellix::input {
namespace {

using K = KeyCode;
using Texts = std::vector<std::string>;

// Several keys share a label on purpose: Backslash and IntlBackslash both show "\\", both Super
// keys show "Meta", and NumpadMultiply and NumpadStar both show "Num*". Keys with no label, such
// as the Intl and Lang keys, F13 and above, and media keys, show "?".
TEST(KeyDisplay, ShortNames)
{
    struct Case {
        KeyCode key;
        char const* name;
    };
    Case const cases[] = {
        { K::Backquote, "`" },
        { K::Backslash, "\\" },
        { K::BracketLeft, "[" },
        { K::BracketRight, "]" },
        { K::Comma, "," },
        { K::Digit0, "0" },
        { K::Digit9, "9" },
        { K::Equal, "=" },
        { K::IntlBackslash, "\\" },
        { K::IntlRo, "?" },
        { K::IntlYen, "?" },
        { K::KeyA, "A" },
        { K::KeyZ, "Z" },
        { K::Minus, "-" },
        { K::Period, "." },
        { K::Quote, "'" },
        { K::Semicolon, ";" },
        { K::Slash, "/" },
        { K::AltLeft, "LAlt" },
        { K::AltRight, "RAlt" },
        { K::Backspace, "Bksp" },
        { K::CapsLock, "Caps" },
        { K::ContextMenu, "Menu" },
        { K::ControlLeft, "LCtrl" },
        { K::ControlRight, "RCtrl" },
        { K::Enter, "Enter" },
        { K::SuperLeft, "Meta" },
        { K::SuperRight, "Meta" },
        { K::ShiftLeft, "LShift" },
        { K::ShiftRight, "RShift" },
        { K::Space, "Space" },
        { K::Tab, "Tab" },
        { K::Convert, "?" },
        { K::NonConvert, "?" },
        { K::Delete, "Del" },
        { K::End, "End" },
        { K::Help, "?" },
        { K::Home, "Home" },
        { K::Insert, "Ins" },
        { K::PageDown, "PgDn" },
        { K::PageUp, "PgUp" },
        { K::ArrowDown, "Down" },
        { K::ArrowLeft, "Left" },
        { K::ArrowRight, "Right" },
        { K::ArrowUp, "Up" },
        { K::NumLock, "NumLock" },
        { K::Numpad0, "Num0" },
        { K::Numpad9, "Num9" },
        { K::NumpadAdd, "Num+" },
        { K::NumpadBackspace, "NumBksp" },
        { K::NumpadClear, "?" },
        { K::NumpadClearEntry, "?" },
        { K::NumpadComma, "Num," },
        { K::NumpadDecimal, "Num." },
        { K::NumpadDivide, "Num/" },
        { K::NumpadEnter, "NumEnter" },
        { K::NumpadEqual, "Num=" },
        { K::NumpadHash, "Num#" },
        { K::NumpadMemoryAdd, "?" },
        { K::NumpadMemorySubtract, "?" },
        { K::NumpadMultiply, "Num*" },
        { K::NumpadParenLeft, "Num(" },
        { K::NumpadParenRight, "Num)" },
        { K::NumpadStar, "Num*" },
        { K::NumpadSubtract, "Num-" },
        { K::Escape, "Esc" },
        { K::Fn, "?" },
        { K::FnLock, "?" },
        { K::PrintScreen, "PrtSc" },
        { K::ScrollLock, "ScrLk" },
        { K::Pause, "Pause" },
        { K::BrowserBack, "?" },
        { K::AudioVolumeUp, "?" },
        { K::Katakana, "?" },
        { K::F1, "F1" },
        { K::F10, "F10" },
        { K::F12, "F12" },
        { K::F13, "?" },
        { K::F35, "?" },
    };
    // The trace uses the key's full name because many short names repeat or are "?", and would not
    // say which case failed.
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(key_code_name(c.key)));
        EXPECT_EQ(key_short_name(c.key), c.name);
    }
    // Every key has some short name to show.
    for (std::size_t index = 0; index < KEY_CODE_COUNT; ++index)
        EXPECT_FALSE(key_short_name(static_cast<KeyCode>(index)).empty());
}

// modifier_labels lists the held bits from bit 0 up, so 63 gives all six in LCtrl, RCtrl, LShift,
// RShift, LAlt, RAlt order, and 0 gives an empty list.
TEST(KeyDisplay, ModifierAndKeyLabels)
{
    EXPECT_TRUE(modifier_labels(0).empty());
    EXPECT_EQ(
        modifier_labels(63), (std::vector<std::string_view> { "LCtrl", "RCtrl", "LShift", "RShift", "LAlt", "RAlt" }));
    EXPECT_EQ(key_label(K::Tab, MODIFIER_LSHIFT), "LShift+Tab");
    // A modifier key used as the main key is still shown after the held modifiers, so ShiftLeft
    // held with LCtrl reads "LCtrl+LShift". With no modifiers held it is just "LShift".
    EXPECT_EQ(key_label(K::ShiftLeft, MODIFIER_LCTRL), "LCtrl+LShift");
    EXPECT_EQ(key_label(K::ShiftLeft, 0), "LShift");
    EXPECT_EQ(key_label(K::F1, 0), "F1");
    // Two bits of the same family stay spelled out, giving "LCtrl+RCtrl+Tab". They never become
    // "Ctrl+Ctrl".
    EXPECT_EQ(key_label(K::Tab, MODIFIER_LCTRL | MODIFIER_RCTRL), "LCtrl+RCtrl+Tab");
}

// Each default action yields at most one label, because its combos always come in complete
// left/right sets. For example, Afterburner on ShiftLeft and ShiftRight folds to "Shift". Repel's
// eight combos, four with a Shift key and four with a Ctrl key, all collapse into a single
// "Ctrl+Shift". Actions sharing a key, such as Warp and ShootBall on Insert, each get that key's
// label.
TEST(KeyDisplay, LabelsOfTheDefaultBindings)
{
    KeyMap map;
    bind_default_keys(map);
    struct Case {
        InputAction action;
        Texts labels;
    };
    using A = InputAction;
    Case const cases[] = {
        { A::MoveLeft, { "Left" } },
        { A::MoveRight, { "Right" } },
        { A::MoveForward, { "Up" } },
        { A::MoveBackward, { "Down" } },
        { A::Afterburner, { "Shift" } },
        { A::Bullet, { "Ctrl" } },
        { A::Bomb, { "Tab" } },
        { A::Mine, { "Shift+Tab" } },
        { A::Thor, { "F6" } },
        { A::Repel, { "Ctrl+Shift" } },
        { A::Burst, { "Shift+Del" } },
        { A::Rocket, { "F3" } },
        { A::Brick, { "F4" } },
        { A::Multifire, { "Del" } },
        { A::Antiwarp, { "Shift+End" } },
        { A::Stealth, { "Home" } },
        { A::Cloak, { "Shift+Home" } },
        { A::XRadar, { "End" } },
        { A::Warp, { "Ins" } },
        { A::ShootBall, { "Ins" } },
        { A::Portal, { "Shift+Ins" } },
        { A::Decoy, { "F5" } },
        { A::Attach, { "F7" } },
        { A::StatboxCycle, { "F2" } },
        { A::StatboxUp, { "PgUp" } },
        { A::StatboxDown, { "PgDn" } },
        { A::FullRadar, { "Alt" } },
        { A::Chat, {} },
        { A::ViewScoreboard, {} },
        { A::SpectateFollow, { "Tab" } },
        { A::AcceptMatch, { "A" } },
        { A::ToggleChatOverlay, {} },
        { A::Macro1, { "Shift+F1" } },
        { A::Macro2, { "Shift+F2" } },
        { A::Macro3, { "Shift+F3" } },
        { A::Macro4, { "Shift+F4" } },
        { A::Macro5, { "Shift+F5" } },
        { A::Macro6, { "Shift+F6" } },
        { A::Macro7, { "Shift+F7" } },
        { A::Macro8, { "Shift+F8" } },
        { A::Macro9, { "Shift+F9" } },
        { A::Macro10, { "Shift+F10" } },
    };
    // Tying the table size to INPUT_ACTION_COUNT makes an action added without a case here fail
    // the test.
    ASSERT_EQ(std::size(cases), INPUT_ACTION_COUNT);
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(action_name(c.action)));
        auto const combos = map.bindings_for_action(c.action);
        EXPECT_EQ(binding_labels(combos), c.labels);
    }
}

// Folding needs every variant. A combo naming two families, such as Ctrl and Alt, folds only when
// all four left/right mixes are bound; with one missing, the three present stay spelled out.
// Combos that end in the same text, like F13 and IntlYen both giving "?", appear once.
TEST(KeyDisplay, FoldingNeedsEveryVariant)
{
    struct Case {
        char const* name;
        std::vector<KeyCombo> bindings;
        Texts labels;
    };
    Case const cases[] = {
        { "empty", {}, {} },
        { "one Shift key on Tab", { { K::Tab, MODIFIER_LSHIFT } }, { "LShift+Tab" } },
        { "both Shift keys on Tab", { { K::Tab, MODIFIER_LSHIFT }, { K::Tab, MODIFIER_RSHIFT } }, { "Shift+Tab" } },
        { "ShiftLeft with LCtrl alone", { { K::ShiftLeft, MODIFIER_LCTRL } }, { "LCtrl+LShift" } },
        { "both Ctrl bits never fold", { { K::Tab, MODIFIER_LCTRL | MODIFIER_RCTRL } }, { "LCtrl+RCtrl+Tab" } },
        { "a plain key", { { K::Backspace, 0 } }, { "Bksp" } },
        { "a Super key", { { K::SuperLeft, 0 } }, { "Meta" } },
        { "a key without a name", { { K::F13, 0 }, { K::IntlYen, 0 } }, { "?" } },
        { "one modifier key alone", { { K::AltRight, 0 } }, { "RAlt" } },
        { "two families, all four variants",
            { { K::KeyQ, MODIFIER_LCTRL | MODIFIER_LALT }, { K::KeyQ, MODIFIER_RCTRL | MODIFIER_LALT },
                { K::KeyQ, MODIFIER_LCTRL | MODIFIER_RALT }, { K::KeyQ, MODIFIER_RCTRL | MODIFIER_RALT } },
            { "Ctrl+Alt+Q" } },
        { "two families, one variant missing",
            { { K::KeyQ, MODIFIER_LCTRL | MODIFIER_LALT }, { K::KeyQ, MODIFIER_RCTRL | MODIFIER_LALT },
                { K::KeyQ, MODIFIER_LCTRL | MODIFIER_RALT } },
            { "LCtrl+LAlt+Q", "RCtrl+LAlt+Q", "LCtrl+RAlt+Q" } },
    };
    // An empty binding list gives an empty label list, not an empty string.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(binding_labels(c.bindings), c.labels);
    }
}

}
}
