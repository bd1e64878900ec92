// The name table of InputAction.
#include "input/input_action.h"

#include "base/verify.h"
#include "input/name_table.h"

#include <array>

namespace quellix::input {

namespace {

// The X-macro turns each listed action into its name as a string literal, so entry i is the name
// of action number i. Example: entry 9 is "Repel".
constexpr std::array<std::string_view, INPUT_ACTION_COUNT> ACTION_NAMES {
#define QX_INPUT_ACTION_NAME(name) #name,
    QX_FOR_EACH_INPUT_ACTION(QX_INPUT_ACTION_NAME)
#undef QX_INPUT_ACTION_NAME
};

#define QX_INPUT_ACTION_COUNT_ONE(name) +1
// This expands to 0 +1 +1 …, one +1 per listed action. The build fails if the list and
// INPUT_ACTION_COUNT drift apart. Otherwise a shorter list would leave empty names at the end of
// the table.
static_assert(0 QX_FOR_EACH_INPUT_ACTION(QX_INPUT_ACTION_COUNT_ONE) == INPUT_ACTION_COUNT);
#undef QX_INPUT_ACTION_COUNT_ONE

}

std::string_view action_name(InputAction action)
{
    QX_VERIFY(action_index(action) < INPUT_ACTION_COUNT);
    return ACTION_NAMES[action_index(action)];
}

std::optional<InputAction> action_from_name(std::string_view name)
{
    return enum_from_name<InputAction>(ACTION_NAMES, name);
}

std::span<std::string_view const> action_names() { return ACTION_NAMES; }

std::optional<InputAction> macro_action(unsigned number)
{
    // Without this check, 0 would give index 32 + 0 - 1 = 31, which is ToggleChatOverlay, and 11
    // would give 42, one past the last action.
    if (number < 1 || number > 10)
        return std::nullopt;
    // Macro1 is number 32, and the macros follow it in order. For example, 3 gives 32 + 3 - 1 =
    // 34, which is Macro3, and 10 gives 41, which is Macro10.
    return static_cast<InputAction>(action_index(InputAction::Macro1) + number - 1);
}

}
