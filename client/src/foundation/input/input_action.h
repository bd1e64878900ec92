// InputAction: the actions a key can be bound to, numbered 0 to 41 and stored by name, and the 64-bit action
// bit sets the controllers read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quellix::input {

// The actions in number order; the controllers test action bits by these numbers.
#define QX_FOR_EACH_INPUT_ACTION(X)                                                                                    \
    X(MoveLeft)                                                                                                        \
    X(MoveRight)                                                                                                       \
    X(MoveForward)                                                                                                     \
    X(MoveBackward)                                                                                                    \
    X(Afterburner)                                                                                                     \
    X(Bullet)                                                                                                          \
    X(Bomb)                                                                                                            \
    X(Mine)                                                                                                            \
    X(Thor)                                                                                                            \
    X(Repel)                                                                                                           \
    X(Burst)                                                                                                           \
    X(Rocket)                                                                                                          \
    X(Brick)                                                                                                           \
    X(Multifire)                                                                                                       \
    X(Antiwarp)                                                                                                        \
    X(Stealth)                                                                                                         \
    X(Cloak)                                                                                                           \
    X(XRadar)                                                                                                          \
    X(Warp)                                                                                                            \
    X(ShootBall)                                                                                                       \
    X(Portal)                                                                                                          \
    X(Decoy)                                                                                                           \
    X(Attach)                                                                                                          \
    X(StatboxCycle)                                                                                                    \
    X(StatboxUp)                                                                                                       \
    X(StatboxDown)                                                                                                     \
    X(FullRadar)                                                                                                       \
    X(Chat)                                                                                                            \
    X(ViewScoreboard)                                                                                                  \
    X(SpectateFollow)                                                                                                  \
    X(AcceptMatch)                                                                                                     \
    X(ToggleChatOverlay)                                                                                               \
    X(Macro1)                                                                                                          \
    X(Macro2)                                                                                                          \
    X(Macro3)                                                                                                          \
    X(Macro4)                                                                                                          \
    X(Macro5)                                                                                                          \
    X(Macro6)                                                                                                          \
    X(Macro7)                                                                                                          \
    X(Macro8)                                                                                                          \
    X(Macro9)                                                                                                          \
    X(Macro10)

/// One bindable action; the value is the action's number.
enum class InputAction : uint8_t {
#define QX_INPUT_ACTION_ENUMERATOR(name) name,
    QX_FOR_EACH_INPUT_ACTION(QX_INPUT_ACTION_ENUMERATOR)
#undef QX_INPUT_ACTION_ENUMERATOR
};

/// Number of actions (42).
inline constexpr std::size_t INPUT_ACTION_COUNT = 42;

/// The action's number as an index, 0 to 41.
constexpr std::size_t action_index(InputAction action) { return static_cast<std::size_t>(action); }

/// The action's bit in an action bit set: bit (number & 63). Repel, number 9, is 0x200.
constexpr uint64_t action_bit(InputAction action) { return uint64_t { 1 } << (action_index(action) & 63); }

/// True for the actions that take part in the held-action set. Chat, AcceptMatch, ToggleChatOverlay and the
/// ten macros act only when their key is pressed.
constexpr bool is_held_action(InputAction action)
{
    return action != InputAction::Chat && action != InputAction::AcceptMatch && action_index(action) < 31;
}

/// The action's stored name, such as "Bullet" or "Macro1".
std::string_view action_name(InputAction action);

/// The action whose stored name is exactly `name`; none for any other text.
std::optional<InputAction> action_from_name(std::string_view name);

/// Every stored action name in number order.
std::span<std::string_view const> action_names();

/// Macro1 to Macro10 for 1 to 10; none otherwise.
std::optional<InputAction> macro_action(unsigned number);

}
