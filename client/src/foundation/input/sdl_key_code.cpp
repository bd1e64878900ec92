// Scancodes follow the keyboard usage table, as the key position names do, so most map one to one.
#include "input/sdl_key_code.h"

namespace quellix::input {

std::optional<KeyCode> key_code_from_scancode(SDL_Scancode scancode)
{
    // Each run below relies on its KeyCode enumerators being declared consecutively, in the same
    // order as the scancodes. The offset from the run's first scancode is then added to the first
    // enumerator's index. For example, SDL_SCANCODE_D minus SDL_SCANCODE_A is 3, which gives the
    // enumerator three places after KeyA.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return static_cast<KeyCode>(key_index(KeyCode::KeyA) + static_cast<std::size_t>(scancode - SDL_SCANCODE_A));
    // The digit run starts at 1 because SDL places the 0 scancode after 9, so Digit0 is handled in
    // the switch.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<KeyCode>(key_index(KeyCode::Digit1) + static_cast<std::size_t>(scancode - SDL_SCANCODE_1));
    // F1 to F12 and F13 to F24 are checked as two runs because SDL's F13 scancode does not follow
    // F12.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return static_cast<KeyCode>(key_index(KeyCode::F1) + static_cast<std::size_t>(scancode - SDL_SCANCODE_F1));
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
        return static_cast<KeyCode>(key_index(KeyCode::F13) + static_cast<std::size_t>(scancode - SDL_SCANCODE_F13));
    // As with the top-row digits, SDL places keypad 0 after keypad 9, so Numpad0 comes from the
    // switch.
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return static_cast<KeyCode>(
            key_index(KeyCode::Numpad1) + static_cast<std::size_t>(scancode - SDL_SCANCODE_KP_1));
    // Only LANG1 to LANG5 form a run here. LANG6 and later scancodes reach the default case and
    // return none.
    if (scancode >= SDL_SCANCODE_LANG1 && scancode <= SDL_SCANCODE_LANG5)
        return static_cast<KeyCode>(
            key_index(KeyCode::Lang1) + static_cast<std::size_t>(scancode - SDL_SCANCODE_LANG1));

    // Scancodes that are not in a run are mapped case by case. Several cases share one result, so
    // different scancodes can yield the same KeyCode.
    switch (scancode) {
    // The 0 scancode follows 9 in SDL's order, so it falls outside the 1 to 9 run and is mapped on
    // its own.
    case SDL_SCANCODE_0:
        return KeyCode::Digit0;
    case SDL_SCANCODE_RETURN:
        return KeyCode::Enter;
    case SDL_SCANCODE_ESCAPE:
        return KeyCode::Escape;
    case SDL_SCANCODE_BACKSPACE:
        return KeyCode::Backspace;
    case SDL_SCANCODE_TAB:
        return KeyCode::Tab;
    case SDL_SCANCODE_SPACE:
        return KeyCode::Space;
    case SDL_SCANCODE_MINUS:
        return KeyCode::Minus;
    case SDL_SCANCODE_EQUALS:
        return KeyCode::Equal;
    case SDL_SCANCODE_LEFTBRACKET:
        return KeyCode::BracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET:
        return KeyCode::BracketRight;
    // The key left of Enter is one position whether it is labelled \| (US) or #~ (ISO).
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
        return KeyCode::Backslash;
    case SDL_SCANCODE_SEMICOLON:
        return KeyCode::Semicolon;
    case SDL_SCANCODE_APOSTROPHE:
        return KeyCode::Quote;
    case SDL_SCANCODE_GRAVE:
        return KeyCode::Backquote;
    case SDL_SCANCODE_COMMA:
        return KeyCode::Comma;
    case SDL_SCANCODE_PERIOD:
        return KeyCode::Period;
    case SDL_SCANCODE_SLASH:
        return KeyCode::Slash;
    case SDL_SCANCODE_CAPSLOCK:
        return KeyCode::CapsLock;
    case SDL_SCANCODE_PRINTSCREEN:
        return KeyCode::PrintScreen;
    case SDL_SCANCODE_SCROLLLOCK:
        return KeyCode::ScrollLock;
    case SDL_SCANCODE_PAUSE:
        return KeyCode::Pause;
    case SDL_SCANCODE_INSERT:
        return KeyCode::Insert;
    case SDL_SCANCODE_HOME:
        return KeyCode::Home;
    case SDL_SCANCODE_PAGEUP:
        return KeyCode::PageUp;
    case SDL_SCANCODE_DELETE:
        return KeyCode::Delete;
    case SDL_SCANCODE_END:
        return KeyCode::End;
    case SDL_SCANCODE_PAGEDOWN:
        return KeyCode::PageDown;
    case SDL_SCANCODE_RIGHT:
        return KeyCode::ArrowRight;
    case SDL_SCANCODE_LEFT:
        return KeyCode::ArrowLeft;
    case SDL_SCANCODE_DOWN:
        return KeyCode::ArrowDown;
    case SDL_SCANCODE_UP:
        return KeyCode::ArrowUp;
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return KeyCode::NumLock;
    case SDL_SCANCODE_KP_DIVIDE:
        return KeyCode::NumpadDivide;
    case SDL_SCANCODE_KP_MULTIPLY:
        return KeyCode::NumpadMultiply;
    case SDL_SCANCODE_KP_MINUS:
        return KeyCode::NumpadSubtract;
    case SDL_SCANCODE_KP_PLUS:
        return KeyCode::NumpadAdd;
    case SDL_SCANCODE_KP_ENTER:
        return KeyCode::NumpadEnter;
    case SDL_SCANCODE_KP_0:
        return KeyCode::Numpad0;
    case SDL_SCANCODE_KP_PERIOD:
        return KeyCode::NumpadDecimal;
    // This is the extra key on ISO boards. It maps to IntlBackslash, which is distinct from the
    // Backslash returned for the two scancodes above.
    case SDL_SCANCODE_NONUSBACKSLASH:
        return KeyCode::IntlBackslash;
    case SDL_SCANCODE_APPLICATION:
    // Both the application key and the menu key yield ContextMenu.
    case SDL_SCANCODE_MENU:
        return KeyCode::ContextMenu;
    case SDL_SCANCODE_POWER:
        return KeyCode::Power;
    case SDL_SCANCODE_KP_EQUALS:
        return KeyCode::NumpadEqual;
    // The Execute scancode yields Open, not an enumerator of its own name.
    case SDL_SCANCODE_EXECUTE:
        return KeyCode::Open;
    case SDL_SCANCODE_HELP:
        return KeyCode::Help;
    case SDL_SCANCODE_SELECT:
        return KeyCode::Select;
    case SDL_SCANCODE_AGAIN:
        return KeyCode::Again;
    case SDL_SCANCODE_UNDO:
        return KeyCode::Undo;
    case SDL_SCANCODE_CUT:
        return KeyCode::Cut;
    case SDL_SCANCODE_COPY:
        return KeyCode::Copy;
    case SDL_SCANCODE_PASTE:
        return KeyCode::Paste;
    case SDL_SCANCODE_FIND:
        return KeyCode::Find;
    case SDL_SCANCODE_MUTE:
    // The two mute scancodes collapse into one KeyCode.
    case SDL_SCANCODE_AUDIOMUTE:
        return KeyCode::AudioVolumeMute;
    case SDL_SCANCODE_VOLUMEUP:
        return KeyCode::AudioVolumeUp;
    case SDL_SCANCODE_VOLUMEDOWN:
        return KeyCode::AudioVolumeDown;
    case SDL_SCANCODE_KP_COMMA:
        return KeyCode::NumpadComma;
    // The five international scancodes are mapped one by one to differently named enumerators.
    // INTERNATIONAL6 and later return none.
    case SDL_SCANCODE_INTERNATIONAL1:
        return KeyCode::IntlRo;
    case SDL_SCANCODE_INTERNATIONAL2:
        return KeyCode::KanaMode;
    case SDL_SCANCODE_INTERNATIONAL3:
        return KeyCode::IntlYen;
    case SDL_SCANCODE_INTERNATIONAL4:
        return KeyCode::Convert;
    case SDL_SCANCODE_INTERNATIONAL5:
        return KeyCode::NonConvert;
    case SDL_SCANCODE_KP_LEFTPAREN:
        return KeyCode::NumpadParenLeft;
    case SDL_SCANCODE_KP_RIGHTPAREN:
        return KeyCode::NumpadParenRight;
    case SDL_SCANCODE_KP_BACKSPACE:
        return KeyCode::NumpadBackspace;
    case SDL_SCANCODE_KP_HASH:
        return KeyCode::NumpadHash;
    case SDL_SCANCODE_KP_MEMSTORE:
        return KeyCode::NumpadMemoryStore;
    case SDL_SCANCODE_KP_MEMRECALL:
        return KeyCode::NumpadMemoryRecall;
    case SDL_SCANCODE_KP_MEMCLEAR:
        return KeyCode::NumpadMemoryClear;
    case SDL_SCANCODE_KP_MEMADD:
        return KeyCode::NumpadMemoryAdd;
    case SDL_SCANCODE_KP_MEMSUBTRACT:
        return KeyCode::NumpadMemorySubtract;
    case SDL_SCANCODE_KP_CLEAR:
        return KeyCode::NumpadClear;
    case SDL_SCANCODE_KP_CLEARENTRY:
        return KeyCode::NumpadClearEntry;
    // SDL's left and right GUI scancodes become SuperLeft and SuperRight.
    case SDL_SCANCODE_LCTRL:
        return KeyCode::ControlLeft;
    case SDL_SCANCODE_LSHIFT:
        return KeyCode::ShiftLeft;
    case SDL_SCANCODE_LALT:
        return KeyCode::AltLeft;
    case SDL_SCANCODE_LGUI:
        return KeyCode::SuperLeft;
    case SDL_SCANCODE_RCTRL:
        return KeyCode::ControlRight;
    case SDL_SCANCODE_RSHIFT:
        return KeyCode::ShiftRight;
    case SDL_SCANCODE_RALT:
        return KeyCode::AltRight;
    case SDL_SCANCODE_RGUI:
        return KeyCode::SuperRight;
    case SDL_SCANCODE_AUDIONEXT:
        return KeyCode::MediaTrackNext;
    case SDL_SCANCODE_AUDIOPREV:
        return KeyCode::MediaTrackPrevious;
    case SDL_SCANCODE_AUDIOSTOP:
        return KeyCode::MediaStop;
    case SDL_SCANCODE_AUDIOPLAY:
        return KeyCode::MediaPlayPause;
    case SDL_SCANCODE_MEDIASELECT:
        return KeyCode::MediaSelect;
    case SDL_SCANCODE_MAIL:
        return KeyCode::LaunchMail;
    // Calculator maps to LaunchApp2 and Computer to LaunchApp1, crossing the order in which they
    // appear.
    case SDL_SCANCODE_CALCULATOR:
        return KeyCode::LaunchApp2;
    case SDL_SCANCODE_COMPUTER:
        return KeyCode::LaunchApp1;
    case SDL_SCANCODE_AC_SEARCH:
        return KeyCode::BrowserSearch;
    case SDL_SCANCODE_AC_HOME:
        return KeyCode::BrowserHome;
    case SDL_SCANCODE_AC_BACK:
        return KeyCode::BrowserBack;
    case SDL_SCANCODE_AC_FORWARD:
        return KeyCode::BrowserForward;
    case SDL_SCANCODE_AC_STOP:
        return KeyCode::BrowserStop;
    case SDL_SCANCODE_AC_REFRESH:
        return KeyCode::BrowserRefresh;
    case SDL_SCANCODE_AC_BOOKMARKS:
        return KeyCode::BrowserFavorites;
    case SDL_SCANCODE_EJECT:
        return KeyCode::Eject;
    case SDL_SCANCODE_SLEEP:
        return KeyCode::Sleep;
    // Every scancode not matched above, SDL_SCANCODE_UNKNOWN included, gives none, and callers
    // must handle that.
    default:
        return std::nullopt;
    }
}

}
