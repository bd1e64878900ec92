// The mapping from the window library's scancodes (physical key positions) to KeyCode.
#pragma once

#include "input/key_code.h"

#include <SDL_scancode.h>
#include <optional>

namespace quellix::input {

/// The key at this physical position; none for positions no KeyCode names. Some KeyCodes (Fn, Hyper, the
/// phone keypad's star and a few legacy keys) have no scancode and are never produced.
std::optional<KeyCode> key_code_from_scancode(SDL_Scancode scancode);

}
