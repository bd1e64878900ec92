// The menus behind the application: Escape and the in-game menu's keys with the real models, each menu's change
// reaching the session through the host and the config through one save, and the clock handed to the drawing.
#include "lib/app_fakes.h"
#include "lib/menu_models.h"

#include <gtest/gtest.h>

namespace quellix::lib {
namespace {

using input::KeyCode;
using test::SessionRig;

struct MenusRig : SessionRig {
    MenusRig()
        : SessionRig(std::make_shared<ModelMenus>([] {
            return std::optional<std::pair<int, int>>({ 0, 7 });
        }))
    {
        start();
    }
    void press(KeyCode key, std::optional<std::string> text = std::nullopt)
    {
        this->key(key, true, text);
        this->key(key, false);
    }
    void frame()
    {
        clock.advance_ms(16.0);
        event(window_event::RedrawRequested {});
    }
    std::optional<MenuKind> open_kind() const
    {
        return session->open_menu ? std::optional<MenuKind>(session->open_menu->kind()) : std::nullopt;
    }
};

TEST(MenuModels, EscapeClosesASelectBoxFirstThenToggles)
{
    MenusRig rig;
    rig.host().fake_world->select_box = true;
    rig.press(KeyCode::Escape);
    EXPECT_FALSE(rig.session->game_menu.open);
    EXPECT_EQ(rig.host().matching("close select box").size(), 1u);
    rig.host().fake_world->select_box = false;
    rig.press(KeyCode::Escape);
    EXPECT_TRUE(rig.session->game_menu.open);
    rig.press(KeyCode::Escape);
    EXPECT_FALSE(rig.session->game_menu.open);
}

TEST(MenuModels, CustomizeWhileFlyingIsRefusedAndTheMenuStays)
{
    MenusRig rig;
    rig.host().fake_world->ship = 1;
    rig.press(KeyCode::Escape);
    rig.press(KeyCode::KeyC);
    EXPECT_TRUE(rig.session->game_menu.open);
    EXPECT_FALSE(rig.open_kind());
    EXPECT_EQ(rig.host().matching("refuse customize").size(), 1u);

    rig.host().fake_world->ship = 9;
    rig.press(KeyCode::KeyC);
    EXPECT_EQ(rig.open_kind(), MenuKind::Customize);
    EXPECT_EQ(rig.host().matching("cosmetic 0").size(), 1u);
    // Escape closes the customisation menu and shows the in-game menu again.
    rig.press(KeyCode::Escape);
    EXPECT_FALSE(rig.open_kind());
    EXPECT_TRUE(rig.session->game_menu.open);
}

TEST(MenuModels, ShipKeyClosesTheMenuAndAsksForTheShip)
{
    MenusRig rig;
    rig.press(KeyCode::Escape);
    rig.press(KeyCode::Digit4);
    EXPECT_FALSE(rig.session->game_menu.open);
    EXPECT_EQ(rig.host().matching("ship"), std::vector<std::string> { "ship 4" });
    rig.press(KeyCode::Escape);
    rig.press(KeyCode::KeyL);
    EXPECT_TRUE(rig.loop.exited);
}

TEST(MenuModels, SettingsChangeIsSavedOnceAndSentToTheSession)
{
    MenusRig rig;
    rig.frame();
    int const writes_before = rig.config->writes;
    rig.press(KeyCode::Escape);
    rig.press(KeyCode::KeyG);
    ASSERT_EQ(rig.open_kind(), MenuKind::Settings);
    EXPECT_EQ(rig.host().matching("clear input").size(), 1u);
    rig.host().calls->clear();
    rig.press(KeyCode::ArrowRight);
    EXPECT_EQ(rig.state().settings.render_scale, 1.25f);
    rig.frame();
    rig.frame();
    EXPECT_EQ(rig.config->writes, writes_before + 1);
    ASSERT_TRUE(rig.config->stored);
    EXPECT_EQ(rig.config->stored->settings.render_scale, 1.25f);
    EXPECT_FALSE(rig.host().matching("settings").empty());
    // Escape closes the settings menu, back to the in-game menu.
    rig.press(KeyCode::Escape);
    EXPECT_FALSE(rig.open_kind());
    EXPECT_TRUE(rig.session->game_menu.open);
}

TEST(MenuModels, KeyMappingSendsTheBindingsAndChannelsTheirNames)
{
    MenusRig rig;
    rig.host().fake_world->player_identity.chats = { "alpha" };
    rig.press(KeyCode::Escape);
    rig.press(KeyCode::KeyK);
    ASSERT_EQ(rig.open_kind(), MenuKind::KeyMap);
    rig.host().calls->clear();
    rig.press(KeyCode::Backspace);
    EXPECT_FALSE(rig.host().matching("keybinds").empty());
    EXPECT_TRUE(rig.session->key_map.bindings_for_action(input::InputAction::MoveLeft).empty());
    rig.press(KeyCode::Escape);

    rig.press(KeyCode::KeyP);
    ASSERT_EQ(rig.open_kind(), MenuKind::Channels);
    rig.press(KeyCode::ArrowDown);
    rig.press(KeyCode::Enter);
    rig.press(KeyCode::KeyB, "b");
    rig.press(KeyCode::KeyE, "e");
    rig.press(KeyCode::Enter);
    EXPECT_EQ(rig.host().matching("channels"), std::vector<std::string> { "channels alpha,be" });
}

}
}
