// The name table of KeyCode.
#include "input/key_code.h"

#include "base/verify.h"
#include "input/name_table.h"

#include <array>

namespace quellix::input {

namespace {

constexpr std::array<std::string_view, KEY_CODE_COUNT> KEY_CODE_NAMES {
#define QX_KEY_CODE_NAME(name) #name,
    QX_FOR_EACH_KEY_CODE(QX_KEY_CODE_NAME)
#undef QX_KEY_CODE_NAME
};

#define QX_KEY_CODE_COUNT_ONE(name) +1
// Each listed key adds one +1, so the sum must equal KEY_CODE_COUNT. A key added to the list
// without updating the count stops the build.
static_assert(0 QX_FOR_EACH_KEY_CODE(QX_KEY_CODE_COUNT_ONE) == KEY_CODE_COUNT);
#undef QX_KEY_CODE_COUNT_ONE

}

std::optional<KeyCode> key_code_from_index(std::size_t index)
{
    // Indices from stored or outside data are checked here before the cast. This keeps every
    // returned KeyCode within the 194 named keys.
    if (index >= KEY_CODE_COUNT)
        return std::nullopt;
    return static_cast<KeyCode>(index);
}

std::string_view key_code_name(KeyCode key)
{
    // A KeyCode cast from an unchecked number could index past the table. This check stops that
    // before the lookup.
    QX_VERIFY(key_index(key) < KEY_CODE_COUNT);
    return KEY_CODE_NAMES[key_index(key)];
}

std::optional<KeyCode> key_code_from_name(std::string_view name)
{
    return enum_from_name<KeyCode>(KEY_CODE_NAMES, name);
}

std::span<std::string_view const> key_code_names() { return KEY_CODE_NAMES; }

}
