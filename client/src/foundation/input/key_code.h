// KeyCode: the physical key positions a binding can name, numbered 0 to 193 in a fixed order and stored by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quellix::input {

// The keys in number order. The names are the key position names of web keyboard events ("KeyA", "Digit1",
// "ArrowLeft"), and the numbers are fixed: stored files, range tests and the display names depend on them.
#define QX_FOR_EACH_KEY_CODE(X)                                                                                        \
    X(Backquote)                                                                                                       \
    X(Backslash)                                                                                                       \
    X(BracketLeft)                                                                                                     \
    X(BracketRight)                                                                                                    \
    X(Comma)                                                                                                           \
    X(Digit0)                                                                                                          \
    X(Digit1)                                                                                                          \
    X(Digit2)                                                                                                          \
    X(Digit3)                                                                                                          \
    X(Digit4)                                                                                                          \
    X(Digit5)                                                                                                          \
    X(Digit6)                                                                                                          \
    X(Digit7)                                                                                                          \
    X(Digit8)                                                                                                          \
    X(Digit9)                                                                                                          \
    X(Equal)                                                                                                           \
    X(IntlBackslash)                                                                                                   \
    X(IntlRo)                                                                                                          \
    X(IntlYen)                                                                                                         \
    X(KeyA)                                                                                                            \
    X(KeyB)                                                                                                            \
    X(KeyC)                                                                                                            \
    X(KeyD)                                                                                                            \
    X(KeyE)                                                                                                            \
    X(KeyF)                                                                                                            \
    X(KeyG)                                                                                                            \
    X(KeyH)                                                                                                            \
    X(KeyI)                                                                                                            \
    X(KeyJ)                                                                                                            \
    X(KeyK)                                                                                                            \
    X(KeyL)                                                                                                            \
    X(KeyM)                                                                                                            \
    X(KeyN)                                                                                                            \
    X(KeyO)                                                                                                            \
    X(KeyP)                                                                                                            \
    X(KeyQ)                                                                                                            \
    X(KeyR)                                                                                                            \
    X(KeyS)                                                                                                            \
    X(KeyT)                                                                                                            \
    X(KeyU)                                                                                                            \
    X(KeyV)                                                                                                            \
    X(KeyW)                                                                                                            \
    X(KeyX)                                                                                                            \
    X(KeyY)                                                                                                            \
    X(KeyZ)                                                                                                            \
    X(Minus)                                                                                                           \
    X(Period)                                                                                                          \
    X(Quote)                                                                                                           \
    X(Semicolon)                                                                                                       \
    X(Slash)                                                                                                           \
    X(AltLeft)                                                                                                         \
    X(AltRight)                                                                                                        \
    X(Backspace)                                                                                                       \
    X(CapsLock)                                                                                                        \
    X(ContextMenu)                                                                                                     \
    X(ControlLeft)                                                                                                     \
    X(ControlRight)                                                                                                    \
    X(Enter)                                                                                                           \
    X(SuperLeft)                                                                                                       \
    X(SuperRight)                                                                                                      \
    X(ShiftLeft)                                                                                                       \
    X(ShiftRight)                                                                                                      \
    X(Space)                                                                                                           \
    X(Tab)                                                                                                             \
    X(Convert)                                                                                                         \
    X(KanaMode)                                                                                                        \
    X(Lang1)                                                                                                           \
    X(Lang2)                                                                                                           \
    X(Lang3)                                                                                                           \
    X(Lang4)                                                                                                           \
    X(Lang5)                                                                                                           \
    X(NonConvert)                                                                                                      \
    X(Delete)                                                                                                          \
    X(End)                                                                                                             \
    X(Help)                                                                                                            \
    X(Home)                                                                                                            \
    X(Insert)                                                                                                          \
    X(PageDown)                                                                                                        \
    X(PageUp)                                                                                                          \
    X(ArrowDown)                                                                                                       \
    X(ArrowLeft)                                                                                                       \
    X(ArrowRight)                                                                                                      \
    X(ArrowUp)                                                                                                         \
    X(NumLock)                                                                                                         \
    X(Numpad0)                                                                                                         \
    X(Numpad1)                                                                                                         \
    X(Numpad2)                                                                                                         \
    X(Numpad3)                                                                                                         \
    X(Numpad4)                                                                                                         \
    X(Numpad5)                                                                                                         \
    X(Numpad6)                                                                                                         \
    X(Numpad7)                                                                                                         \
    X(Numpad8)                                                                                                         \
    X(Numpad9)                                                                                                         \
    X(NumpadAdd)                                                                                                       \
    X(NumpadBackspace)                                                                                                 \
    X(NumpadClear)                                                                                                     \
    X(NumpadClearEntry)                                                                                                \
    X(NumpadComma)                                                                                                     \
    X(NumpadDecimal)                                                                                                   \
    X(NumpadDivide)                                                                                                    \
    X(NumpadEnter)                                                                                                     \
    X(NumpadEqual)                                                                                                     \
    X(NumpadHash)                                                                                                      \
    X(NumpadMemoryAdd)                                                                                                 \
    X(NumpadMemoryClear)                                                                                               \
    X(NumpadMemoryRecall)                                                                                              \
    X(NumpadMemoryStore)                                                                                               \
    X(NumpadMemorySubtract)                                                                                            \
    X(NumpadMultiply)                                                                                                  \
    X(NumpadParenLeft)                                                                                                 \
    X(NumpadParenRight)                                                                                                \
    X(NumpadStar)                                                                                                      \
    X(NumpadSubtract)                                                                                                  \
    X(Escape)                                                                                                          \
    X(Fn)                                                                                                              \
    X(FnLock)                                                                                                          \
    X(PrintScreen)                                                                                                     \
    X(ScrollLock)                                                                                                      \
    X(Pause)                                                                                                           \
    X(BrowserBack)                                                                                                     \
    X(BrowserFavorites)                                                                                                \
    X(BrowserForward)                                                                                                  \
    X(BrowserHome)                                                                                                     \
    X(BrowserRefresh)                                                                                                  \
    X(BrowserSearch)                                                                                                   \
    X(BrowserStop)                                                                                                     \
    X(Eject)                                                                                                           \
    X(LaunchApp1)                                                                                                      \
    X(LaunchApp2)                                                                                                      \
    X(LaunchMail)                                                                                                      \
    X(MediaPlayPause)                                                                                                  \
    X(MediaSelect)                                                                                                     \
    X(MediaStop)                                                                                                       \
    X(MediaTrackNext)                                                                                                  \
    X(MediaTrackPrevious)                                                                                              \
    X(Power)                                                                                                           \
    X(Sleep)                                                                                                           \
    X(AudioVolumeDown)                                                                                                 \
    X(AudioVolumeMute)                                                                                                 \
    X(AudioVolumeUp)                                                                                                   \
    X(WakeUp)                                                                                                          \
    X(Meta)                                                                                                            \
    X(Hyper)                                                                                                           \
    X(Turbo)                                                                                                           \
    X(Abort)                                                                                                           \
    X(Resume)                                                                                                          \
    X(Suspend)                                                                                                         \
    X(Again)                                                                                                           \
    X(Copy)                                                                                                            \
    X(Cut)                                                                                                             \
    X(Find)                                                                                                            \
    X(Open)                                                                                                            \
    X(Paste)                                                                                                           \
    X(Props)                                                                                                           \
    X(Select)                                                                                                          \
    X(Undo)                                                                                                            \
    X(Hiragana)                                                                                                        \
    X(Katakana)                                                                                                        \
    X(F1)                                                                                                              \
    X(F2)                                                                                                              \
    X(F3)                                                                                                              \
    X(F4)                                                                                                              \
    X(F5)                                                                                                              \
    X(F6)                                                                                                              \
    X(F7)                                                                                                              \
    X(F8)                                                                                                              \
    X(F9)                                                                                                              \
    X(F10)                                                                                                             \
    X(F11)                                                                                                             \
    X(F12)                                                                                                             \
    X(F13)                                                                                                             \
    X(F14)                                                                                                             \
    X(F15)                                                                                                             \
    X(F16)                                                                                                             \
    X(F17)                                                                                                             \
    X(F18)                                                                                                             \
    X(F19)                                                                                                             \
    X(F20)                                                                                                             \
    X(F21)                                                                                                             \
    X(F22)                                                                                                             \
    X(F23)                                                                                                             \
    X(F24)                                                                                                             \
    X(F25)                                                                                                             \
    X(F26)                                                                                                             \
    X(F27)                                                                                                             \
    X(F28)                                                                                                             \
    X(F29)                                                                                                             \
    X(F30)                                                                                                             \
    X(F31)                                                                                                             \
    X(F32)                                                                                                             \
    X(F33)                                                                                                             \
    X(F34)                                                                                                             \
    X(F35)

/// One physical key position; the value is the key's number.
enum class KeyCode : uint8_t {
// Each enumerator comes from the key list in order, with no explicit value, so a key's number is
// its position in the list. For example, Backquote is 0, Digit0 to Digit9 are 5 to 14, KeyA is 19,
// KeyZ is 44, and F35 is 193. Inserting or moving a key renumbers every key after it. That changes
// what stored numbers mean, so a new key belongs at the end. A key added at the end also needs
// KEY_CODE_COUNT raised, or the static_assert beside the name table fails.
#define QX_KEY_CODE_ENUMERATOR(name) name,
    // The underlying uint8_t holds 256 values, so the 194 keys fit with 62 to spare. The letters,
    // digits, numpad digits and F1 to F35 are contiguous runs in the list. A range comparison on
    // numbers, such as Digit0 to Digit9, covers exactly those keys only while the list keeps that
    // order. The name table in key_code.cpp expands the same list, so a key's name and number
    // always come from the same entry.
    QX_FOR_EACH_KEY_CODE(QX_KEY_CODE_ENUMERATOR)
#undef QX_KEY_CODE_ENUMERATOR
};

/// Number of key codes (194).
inline constexpr std::size_t KEY_CODE_COUNT = 194;

/// The key's number as an index, 0 to 193.
constexpr std::size_t key_index(KeyCode key) { return static_cast<std::size_t>(key); }

/// The key with this number; none past the last key.
std::optional<KeyCode> key_code_from_index(std::size_t index);

/// The key's stored name, such as "KeyA" or "F1".
std::string_view key_code_name(KeyCode key);

/// The key whose stored name is exactly `name` (case and all); none for any other text.
std::optional<KeyCode> key_code_from_name(std::string_view name);

/// Every stored key name in number order, for error texts that list what is accepted.
std::span<std::string_view const> key_code_names();

}
