// Comparison of keybind set lists, which decides whether the config file must be written again.
#include "input/keybind.h"

namespace quellix::input {

bool keybind_sets_equal(std::span<KeybindSet const> a, std::span<KeybindSet const> b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].keybinds != b[i].keybinds)
            return false;
    }
    return true;
}

}
