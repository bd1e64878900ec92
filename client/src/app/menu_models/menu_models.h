// The program's menus for the application: the open menu over the game (one of the five menu models of the menus
// library, keys in and actions out, drawn through the game view's sink on the renderer's frame), the in-game menu's
// keys and drawing with the local clock, and banner files dropped on the window.
#pragma once

#include "base/result.h"
#include "drawing/sprite_set.h"
#include "input/key_code.h"
#include "input/key_map.h"
#include "keybind_sets/keybind_sets.h"
#include "menus/channel_menu.h"
#include "menus/customize_menu.h"
#include "menus/game_menu.h"
#include "menus/keymap_menu.h"
#include "menus/macro_menu.h"
#include "menus/settings_menu.h"
#include "persistence/game_settings.h"
#include "render/camera.h"
#include "session/chat_commands.h"
#include "session/world.h"
#include "statbox/statbox.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quellix::render {
struct PreviewState;
}

namespace quellix::app {

class FrameRenderer;

enum class MenuKind : uint8_t {
    Settings,
    KeyMap,
    Channels,
    Customize,
    Macros,
};

/// What a key did in an open menu that the application carries on to the simulation.
struct MenuKeyOutcome {
    /// The settings menu cycled the statbox mode.
    std::optional<statbox::StatboxMode> statbox_mode;
    /// The private chats menu saved its names, or the macros menu its ten texts.
    std::optional<std::vector<std::string>> saved;
    /// The customisation menu equips or takes off a cosmetic.
    std::optional<session::CosmeticRequest> cosmetic;
    /// The customisation menu clears the own banner.
    bool clear_banner { false };
};

struct MenuContext {
    persistence::GameSettings& settings;
    input::KeyMap& key_map;
    keybind_sets::KeybindSets& keybind_sets;
    session::World const& world;
    /// The session's sprite set, whose colours the menus' panels take; none while a key is handled.
    SpriteSet const* sprites { nullptr };
};

/// One open menu over the game: the model of its kind, and what the application asks of any of them. The
/// questions that only some models answer (a text field, a status line, a banner page, a preview) have their
/// answer for the others here, once.
class OpenMenu {
public:
    using Model = std::variant<menus::SettingsMenu, menus::KeymapMenu, menus::ChannelMenu, menus::MacroMenu,
        menus::CustomizeMenu>;

    explicit OpenMenu(Model model)
        : m_model(std::move(model))
    {
    }

    MenuKind kind() const;
    MenuKeyOutcome key(input::KeyCode key, bool pressed, MenuContext& context);
    /// Escape: true when the menu closes, false when it only left an edit or a confirmation.
    bool escape();
    /// A text field is being edited.
    bool text_edit_active() const;
    /// One typed ASCII character, or one printable byte of converted text, into the field being edited (under the
    /// field's own limits).
    void type_char(char character);
    /// The customisation menu's status line; other menus have none.
    void set_status(std::string text);
    /// A new own banner arrived: the customisation menu turns to its banner page.
    void mark_new_banner();
    /// The customisation menu's demonstration ship, which the frame steps before the menu is drawn; none for
    /// other menus.
    render::PreviewState* customize_preview();
    void draw(FrameRenderer& renderer, MenuContext& context);

private:
    Model m_model;
};

/// What the in-game menu shows.
enum class GameMenuMode : uint8_t {
    /// Its list of entries, the only mode that takes keys.
    Entries,
    /// A confirmation of the log-out, which Escape leaves for the list. No key enters it: the list's log-out (L)
    /// acts at once, with no confirmation step.
    LogOutConfirmation,
};

/// The in-game (Escape) menu's state: open, and what it shows.
struct GameMenuState {
    bool open { false };
    GameMenuMode mode { GameMenuMode::Entries };
};

/// The menus: opening one, the in-game menu's keys and drawing, and banner files dropped on the window.
class ModelMenus final {
public:
    /// `local_time` gives the local hour and minute for the menu's clock (the system's when none is given).
    explicit ModelMenus(std::function<std::optional<std::pair<int, int>>()> local_time = {});

    /// The menu of `kind`, opened on what the World holds (the statbox's mode, the chats, the macros).
    OpenMenu open(MenuKind kind, session::World const& world);
    /// What the in-game menu makes of the key: None when it did not use it (and whatever key while it shows the
    /// log-out confirmation).
    menus::MenuAction game_menu_key(GameMenuState& state, input::KeyCode key);
    /// Draws the in-game menu; the answer is its rectangle in interface units, when it was drawn (it is not
    /// without the renderer's frame or the set's sheets).
    std::optional<render::RectF> draw_game_menu(
        FrameRenderer& renderer, SpriteSet const& sprites, bool fullscreen, std::optional<std::string> const& set_name);
    /// A dropped file read as a banner picture: the 96 banner bytes, or the status text.
    Result<std::vector<uint8_t>, std::string> read_dropped_file(std::string const& path);

private:
    std::function<std::optional<std::pair<int, int>>()> m_local_time;
};

}
