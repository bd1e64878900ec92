// Display texts of keys, modifiers and bindings, and the folding of left and right modifier keys.
#include "input/key_display.h"

#include <algorithm>
#include <array>

namespace quellix::input {

namespace {

// Indexed by modifier bit number, so entry i labels bit i; the order has to match
// modifier_bit_number and the MODIFIER_* values.
constexpr std::array<std::string_view, MODIFIER_BIT_COUNT> MODIFIER_LABELS { "LCtrl", "RCtrl", "LShift", "RShift",
    "LAlt", "RAlt" };
// Indexed by bit number / 2: bits 0 and 1 are Ctrl, 2 and 3 Shift, 4 and 5 Alt.
constexpr std::array<std::string_view, 3> FAMILY_LABELS { "Ctrl", "Shift", "Alt" };

// Runs at compile time. Every key first gets "?", so keys not set below keep it. The digit,
// letter, numpad digit and F-key loops write consecutive indexes from the first key, so they rely
// on those key codes being contiguous and in order.
constexpr std::array<std::string_view, KEY_CODE_COUNT> make_short_names()
{
    std::array<std::string_view, KEY_CODE_COUNT> names {};
    for (auto& name : names)
        name = "?";
    // A later call for the same key overwrites an earlier one.
    auto const set = [&](KeyCode key, std::string_view name) { names[key_index(key)] = name; };
    using enum KeyCode;
    set(Backquote, "`");
    set(Backslash, "\\");
    set(BracketLeft, "[");
    set(BracketRight, "]");
    set(Comma, ",");
    constexpr std::string_view digits[] = { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9" };
    // For example, i = 3 writes "3" at key_index(Digit0) + 3.
    for (std::size_t i = 0; i < 10; ++i)
        names[key_index(Digit0) + i] = digits[i];
    set(Equal, "=");
    set(IntlBackslash, "\\");
    constexpr std::string_view letters[] = { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
        "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z" };
    for (std::size_t i = 0; i < 26; ++i)
        names[key_index(KeyA) + i] = letters[i];
    set(Minus, "-");
    set(Period, ".");
    set(Quote, "'");
    set(Semicolon, ";");
    set(Slash, "/");
    set(AltLeft, "LAlt");
    set(AltRight, "RAlt");
    set(Backspace, "Bksp");
    set(CapsLock, "Caps");
    set(ContextMenu, "Menu");
    set(ControlLeft, "LCtrl");
    set(ControlRight, "RCtrl");
    set(Enter, "Enter");
    set(SuperLeft, "Meta");
    set(SuperRight, "Meta");
    set(ShiftLeft, "LShift");
    set(ShiftRight, "RShift");
    set(Space, "Space");
    set(Tab, "Tab");
    set(Delete, "Del");
    set(End, "End");
    set(Home, "Home");
    set(Insert, "Ins");
    set(PageDown, "PgDn");
    set(PageUp, "PgUp");
    set(ArrowDown, "Down");
    set(ArrowLeft, "Left");
    set(ArrowRight, "Right");
    set(ArrowUp, "Up");
    set(NumLock, "NumLock");
    constexpr std::string_view numpad_digits[]
        = { "Num0", "Num1", "Num2", "Num3", "Num4", "Num5", "Num6", "Num7", "Num8", "Num9" };
    for (std::size_t i = 0; i < 10; ++i)
        names[key_index(Numpad0) + i] = numpad_digits[i];
    set(NumpadAdd, "Num+");
    set(NumpadBackspace, "NumBksp");
    set(NumpadComma, "Num,");
    set(NumpadDecimal, "Num.");
    set(NumpadDivide, "Num/");
    set(NumpadEnter, "NumEnter");
    set(NumpadEqual, "Num=");
    set(NumpadHash, "Num#");
    set(NumpadMultiply, "Num*");
    set(NumpadParenLeft, "Num(");
    set(NumpadParenRight, "Num)");
    set(NumpadStar, "Num*");
    set(NumpadSubtract, "Num-");
    set(Escape, "Esc");
    set(PrintScreen, "PrtSc");
    set(ScrollLock, "ScrLk");
    set(Pause, "Pause");
    constexpr std::string_view function_keys[]
        = { "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12" };
    for (std::size_t i = 0; i < 12; ++i)
        names[key_index(F1) + i] = function_keys[i];
    return names;
}

constexpr auto SHORT_NAMES = make_short_names();

// Puts '+' between parts and not before the first; an empty list gives an empty string.
std::string join_parts(std::span<std::string_view const> parts)
{
    std::string text;
    for (auto const part : parts) {
        if (!text.empty())
            text += '+';
        text += part;
    }
    return text;
}

// True when both sides of any one family are set, for example LShift|RShift = 0b1100; such a set
// is never folded into a family name.
bool holds_both_of_a_family(ModifierBits modifiers)
{
    return (modifiers & 0b11) == 0b11 || (modifiers & 0b1100) == 0b1100 || (modifiers & 0b110000) == 0b110000;
}

}

std::string_view key_short_name(KeyCode key) { return SHORT_NAMES[key_index(key)]; }

std::vector<std::string_view> modifier_labels(ModifierBits modifiers)
{
    std::vector<std::string_view> labels;
    // Only bits 0 to 5 are read, so bits 6 and 7 of the value never produce a label.
    for (unsigned bit = 0; bit < MODIFIER_BIT_COUNT; ++bit) {
        if ((unsigned { modifiers } >> bit) & 1u)
            labels.push_back(MODIFIER_LABELS[bit]);
    }
    return labels;
}

std::string key_label(KeyCode key, ModifierBits modifiers)
{
    // A modifier key adds its own bit, so its label comes out in bit order among the others rather
    // than last: ControlRight with LAlt gives "RCtrl+LAlt". If the bit is already set, it still
    // appears once.
    if (auto const own_bit = modifier_bit_number(key))
        return join_parts(modifier_labels(static_cast<ModifierBits>(modifiers | (1u << *own_bit))));
    auto parts = modifier_labels(modifiers);
    parts.push_back(key_short_name(key));
    return join_parts(parts);
}

std::vector<std::string> binding_labels(std::span<KeyCombo const> bindings)
{
    std::vector<std::string> texts;
    // Marks bindings already covered by an earlier folded text so the outer loop skips them.
    std::vector<bool> consumed(bindings.size(), false);
    auto const present
        = [&](KeyCombo const& combo) { return std::find(bindings.begin(), bindings.end(), combo) != bindings.end(); };

    for (std::size_t index = 0; index < bindings.size(); ++index) {
        if (consumed[index])
            continue;
        auto const [key, modifiers] = bindings[index];
        auto const own_bit = modifier_bit_number(key);
        // The key itself is one more side to vary only when it is a modifier key.
        unsigned const key_counts = own_bit ? 1 : 0;
        // Folding needs at least one side to vary, and no family may already hold both sides; a
        // plain key with no modifiers has nothing to fold.
        bool const fold_tried = !holds_both_of_a_family(modifiers) && (key_counts == 1 || modifiers != 0);

        std::vector<KeyCombo> variants;
        if (fold_tried) {
            std::vector<unsigned> set_bits;
            for (unsigned bit = 0; bit < MODIFIER_BIT_COUNT; ++bit) {
                if ((unsigned { modifiers } >> bit) & 1u)
                    set_bits.push_back(bit);
            }
            // Bit 0 of j picks the key's side when key_counts is 1, and the following bits pick
            // each set modifier's side. Tab with LShift: sides = 1, j = 0 gives Tab+LShift, j = 1
            // gives Tab+RShift. There are at most three set bits plus the key, so at most 16
            // variants.
            auto const sides = static_cast<unsigned>(set_bits.size()) + key_counts;
            for (unsigned j = 0; j < (1u << sides); ++j) {
                KeyCombo variant { key, 0 };
                if (own_bit && (j & 1u))
                    variant.key = modifier_key(twin_bit_number(*own_bit));
                for (std::size_t w = 0; w < set_bits.size(); ++w) {
                    bool const other_side = (j >> (w + key_counts)) & 1u;
                    auto const bit = other_side ? twin_bit_number(set_bits[w]) : set_bits[w];
                    variant.modifiers = static_cast<ModifierBits>(variant.modifiers | (1u << bit));
                }
                variants.push_back(variant);
            }
        }

        std::string text;
        // The family text is used only when every variant is bound. For ShiftLeft with LCtrl, the
        // four variants (either Shift key, either Ctrl bit) are all in the defaults, so the text
        // is "Ctrl+Shift" in family order.
        if (fold_tried && std::all_of(variants.begin(), variants.end(), present)) {
            // Every binding equal to a variant is marked, duplicates included.
            for (std::size_t other = 0; other < bindings.size(); ++other) {
                if (std::find(variants.begin(), variants.end(), bindings[other]) != variants.end())
                    consumed[other] = true;
            }
            std::array<bool, 3> families {};
            for (unsigned bit = 0; bit < MODIFIER_BIT_COUNT; ++bit) {
                if ((unsigned { modifiers } >> bit) & 1u)
                    families[bit / 2] = true;
            }
            // A modifier key contributes its family instead of its short name, which is why the
            // short name is added only when own_bit is empty.
            if (own_bit)
                families[*own_bit / 2] = true;
            std::vector<std::string_view> parts;
            for (std::size_t family = 0; family < families.size(); ++family) {
                if (families[family])
                    parts.push_back(FAMILY_LABELS[family]);
            }
            if (!own_bit)
                parts.push_back(key_short_name(key));
            text = join_parts(parts);
        } else {
            // Only this binding is consumed, and it is shown with its left and right labels.
            consumed[index] = true;
            text = key_label(key, modifiers);
        }
        // Different bindings can give the same text, such as the ControlLeft+LShift half of Repel,
        // which also folds to "Ctrl+Shift", so each text is kept only at its first occurrence.
        if (std::find(texts.begin(), texts.end(), text) == texts.end())
            texts.push_back(std::move(text));
    }
    return texts;
}

}
