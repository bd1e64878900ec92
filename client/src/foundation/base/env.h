// Environment variables, read as the program's switches are: an unset variable and one whose value is not
// valid UTF-8 both count as unset, and switches compare the exact text. Each of the program's own variables is read
// in one file only (docs/environment.md lists them with that file; tools/env_vars.py keeps it so).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quellix::base {

/// The variable's value; none when unset or not valid UTF-8.
std::optional<std::string> env_var(char const* name);

/// Whether the variable is set at all, whatever its value (even an empty one or one that is not valid text).
bool env_var_present(char const* name);

/// Whether the variable is set to a value that is not empty, valid text or not.
bool env_var_non_empty(char const* name);

/// A default-off switch: on exactly when the value is "1".
bool env_switch_on(char const* name);

/// A default-on switch: off exactly when the value is "0".
bool env_switch_not_off(char const* name);

/// A variable's value by name; none when unset or not valid UTF-8. The program reads its own environment through
/// process_environment(); tests give the variables they mean instead of changing the process's.
using EnvLookup = std::function<std::optional<std::string>(char const*)>;

/// The process's own environment, as env_var reads it.
EnvLookup process_environment();

}
