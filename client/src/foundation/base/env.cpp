// Environment access in one place, so every switch follows the same text rules.
#include "base/env.h"

#include "base/unicode.h"

#include <cstdlib>

namespace quellix::base {

std::optional<std::string> env_var(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    std::string text { value };
    if (!is_valid_utf8(text))
        return std::nullopt;
    return text;
}

bool env_var_present(char const* name) { return std::getenv(name) != nullptr; }

bool env_var_non_empty(char const* name)
{
    char const* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// An empty optional never equals "1", so an unset variable or invalid text leaves this switch off.
bool env_switch_on(char const* name) { return env_var(name) == "1"; }

// An empty optional always differs from "0", so an unset variable or invalid text leaves this
// switch on.
bool env_switch_not_off(char const* name) { return env_var(name) != "0"; }

EnvLookup process_environment()
{
    // The lambda holds no state and reads the environment anew on every call.
    return [](char const* name) { return env_var(name); };
}

}
