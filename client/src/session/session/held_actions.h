// SimInput: what the keys hold and pressed, as the simulation side keeps it between the window's key events and
// the client tick that reads it once per simulation tick.
//
// Extension: the simulation host turns key events into this record (with the key map, the held keys and what
// each contributes); those parts join the record there. The client tick reads only what is here.
#pragma once

#include "input/key_map.h"
#include "input/modifiers.h"

namespace quellix::session {

struct SimInput {
    /// The held actions, the same with opposite movement actions cancelled, the actions pressed since the last
    /// tick that ran, and the modifier keys held.
    input::ActionSets actions;
    /// The modifier keys pressed since the last tick that ran: a one-shot set, as the pressed actions are.
    input::ModifierBits pressed_modifiers { 0 };

    bool operator==(SimInput const&) const = default;
};

}
