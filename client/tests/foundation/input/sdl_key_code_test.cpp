/*
 * Tests the translation from SDL scancodes, which name a physical key position, to the program's
 * KeyCode values. Scancodes with no matching key map to no value. The second test scans every
 * scancode SDL defines, so it catches a table that sends two positions to one key by accident. The
 * check only allows the three keys the usage table lists twice, and requires the keys used by the
 * default bindings to be reachable.
 */
#include "input/sdl_key_code.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

namespace quellix::input {
namespace {

// Keys are matched by position, not by the printed character. SDL_SCANCODE_NONUSHASH lands on
// Backslash, SDL_SCANCODE_GRAVE on Backquote and SDL_SCANCODE_KP_PERIOD on NumpadDecimal.
TEST(SdlKeyCode, PositionsMapToTheirKeys)
{
    struct Case {
        SDL_Scancode scancode;
        KeyCode key;
    };
    Case const cases[] = {
        { SDL_SCANCODE_A, KeyCode::KeyA },
        { SDL_SCANCODE_Z, KeyCode::KeyZ },
        { SDL_SCANCODE_1, KeyCode::Digit1 },
        { SDL_SCANCODE_9, KeyCode::Digit9 },
        { SDL_SCANCODE_0, KeyCode::Digit0 },
        { SDL_SCANCODE_F1, KeyCode::F1 },
        { SDL_SCANCODE_F12, KeyCode::F12 },
        { SDL_SCANCODE_F13, KeyCode::F13 },
        { SDL_SCANCODE_F24, KeyCode::F24 },
        { SDL_SCANCODE_KP_0, KeyCode::Numpad0 },
        { SDL_SCANCODE_KP_1, KeyCode::Numpad1 },
        { SDL_SCANCODE_KP_9, KeyCode::Numpad9 },
        { SDL_SCANCODE_KP_MULTIPLY, KeyCode::NumpadMultiply },
        { SDL_SCANCODE_KP_PERIOD, KeyCode::NumpadDecimal },
        { SDL_SCANCODE_RETURN, KeyCode::Enter },
        { SDL_SCANCODE_GRAVE, KeyCode::Backquote },
        { SDL_SCANCODE_APOSTROPHE, KeyCode::Quote },
        { SDL_SCANCODE_NONUSBACKSLASH, KeyCode::IntlBackslash },
        { SDL_SCANCODE_NONUSHASH, KeyCode::Backslash },
        { SDL_SCANCODE_LEFT, KeyCode::ArrowLeft },
        { SDL_SCANCODE_DOWN, KeyCode::ArrowDown },
        { SDL_SCANCODE_LCTRL, KeyCode::ControlLeft },
        { SDL_SCANCODE_RSHIFT, KeyCode::ShiftRight },
        { SDL_SCANCODE_RALT, KeyCode::AltRight },
        { SDL_SCANCODE_LGUI, KeyCode::SuperLeft },
        { SDL_SCANCODE_APPLICATION, KeyCode::ContextMenu },
        { SDL_SCANCODE_INTERNATIONAL3, KeyCode::IntlYen },
        { SDL_SCANCODE_LANG1, KeyCode::Lang1 },
        { SDL_SCANCODE_LANG5, KeyCode::Lang5 },
        { SDL_SCANCODE_AC_BACK, KeyCode::BrowserBack },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
        EXPECT_EQ(key_code_from_scancode(c.scancode), c.key);
    }
    EXPECT_EQ(key_code_from_scancode(SDL_SCANCODE_UNKNOWN), std::nullopt);
    EXPECT_EQ(key_code_from_scancode(SDL_SCANCODE_MODE), std::nullopt);
    EXPECT_EQ(key_code_from_scancode(SDL_SCANCODE_KP_00), std::nullopt);
}

TEST(SdlKeyCode, OnlyKnownAliasesShareAKey)
{
    // Two positions name one key only where the keyboard usage table has two codes for it.
    std::map<KeyCode, std::set<int>> sources;
    // Every scancode below SDL_NUM_SCANCODES is tried, so a scancode added to the table for any
    // key is included in the check.
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        if (auto const key = key_code_from_scancode(static_cast<SDL_Scancode>(scancode)))
            sources[*key].insert(scancode);
    }
    for (auto const& [key, scancodes] : sources) {
        if (scancodes.size() == 1)
            continue;
        SCOPED_TRACE(std::string(key_code_name(key)));
        // Backslash, ContextMenu and AudioVolumeMute are the only keys allowed more than one
        // source, and each has exactly two.
        EXPECT_TRUE(key == KeyCode::Backslash || key == KeyCode::ContextMenu || key == KeyCode::AudioVolumeMute);
        EXPECT_EQ(scancodes.size(), 2u);
    }
    // The keys a player binds by default are all reachable.
    for (auto const key : { KeyCode::Tab, KeyCode::Insert, KeyCode::Delete, KeyCode::Home, KeyCode::End,
             KeyCode::PageUp, KeyCode::PageDown, KeyCode::F10, KeyCode::ArrowUp, KeyCode::ArrowRight,
             KeyCode::ShiftLeft, KeyCode::ControlRight, KeyCode::AltLeft })
        EXPECT_TRUE(sources.contains(key)) << key_code_name(key);
}

}
}
