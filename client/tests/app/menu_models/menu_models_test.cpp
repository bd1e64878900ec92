// The menus behind the application: Escape and the in-game menu's keys with the real models, each menu's change
// reaching the session through the host and the config through one save, and the clock handed to the drawing.
#include "app/app_fakes.h"
#include "arena_settings/arena_settings.h"
#include "drawing/game_view_drawing.h"
#include "drawing/renderer_seams.h"
#include "menu_models/menu_models.h"
#include "render/banner.h"
#include "render/customisation_preview.h"
#include "render/frame_resources.h"
#include "render/render_frame.h"

#include <gtest/gtest.h>

namespace quellix::app {
namespace {

using input::KeyCode;
using test::SessionRig;

struct MenusRig : SessionRig {
    /// The program's menus with the clock at 00:07; `parts` holds the program's other parts as the test builds
    /// them, and `prepare` sets the renderer's answers.
    explicit MenusRig(Seams parts = {}, std::function<void(test::FakeRenderer&)> prepare = {})
        : SessionRig(with_menus(std::move(parts)))
    {
        prepare_renderer = std::move(prepare);
        start();
    }
    static Seams with_menus(Seams parts)
    {
        parts.menus = std::make_shared<ModelMenus>([] { return std::optional<std::pair<int, int>>({ 0, 7 }); });
        return parts;
    }
    /// A key pressed and released; after Escape, the frame that takes the simulation's answer to it.
    void press(KeyCode key, std::optional<std::string> text = std::nullopt)
    {
        this->key(key, true, text);
        this->key(key, false);
        if (key == KeyCode::Escape)
            frame();
    }
    std::optional<MenuKind> open_kind() const
    {
        return session->open_menu ? std::optional<MenuKind>(session->open_menu->kind()) : std::nullopt;
    }
};

TEST(MenuModels, EscapeClosesASelectBoxFirstThenToggles)
{
    MenusRig rig;
    rig.host().builder.select_box(true);
    rig.press(KeyCode::Escape);
    EXPECT_FALSE(rig.session->game_menu.open);
    EXPECT_EQ(rig.host().matching("close select box").size(), 1u);
    rig.host().builder.select_box(false);
    rig.press(KeyCode::Escape);
    EXPECT_TRUE(rig.session->game_menu.open);
    rig.press(KeyCode::Escape);
    EXPECT_FALSE(rig.session->game_menu.open);
}

TEST(MenuModels, CustomizeWhileFlyingIsRefusedAndTheMenuStays)
{
    MenusRig rig;
    rig.host().builder.own_ship(1);
    rig.press(KeyCode::Escape);
    rig.press(KeyCode::KeyC);
    EXPECT_TRUE(rig.session->game_menu.open);
    EXPECT_FALSE(rig.open_kind());
    EXPECT_EQ(rig.host().matching("refuse customize").size(), 1u);

    rig.host().builder.own_ship(arena_settings::SPECTATOR_SHIP);
    rig.press(KeyCode::KeyC);
    EXPECT_EQ(rig.open_kind(), MenuKind::Customize);
    EXPECT_EQ(rig.host().matching("cosmetic list").size(), 1u);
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
    rig.host().builder.world().identity.chats = { "alpha" };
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

TEST(MenuModels, CustomizePreviewUploadsTheBannerOnceForEachChange)
{
    render::RenderFrame frame;
    test::CountingTextures textures;
    Seams parts;
    parts.drawing = std::make_shared<GameViewDrawing>(nullptr, std::nullopt);
    MenusRig rig(std::move(parts), [&](test::FakeRenderer& renderer) {
        renderer.cpu_frame = &frame;
        renderer.cpu_resources = &textures;
    });
    rig.host().builder.own_ship(arena_settings::SPECTATOR_SHIP);
    rig.host().builder.world().identity.banner = std::vector<uint8_t>(96, 5);
    rig.press(KeyCode::Escape);
    rig.press(KeyCode::KeyC);
    ASSERT_EQ(rig.open_kind(), MenuKind::Customize);
    auto const* preview = rig.session->open_menu->customize_preview();
    ASSERT_NE(preview, nullptr);

    struct Step {
        char const* what;
        std::optional<std::vector<uint8_t>> banner;
        int made;
        int replaced;
        int released;
    };
    std::vector<uint8_t> other(96, 5);
    other[95] = 6;
    Step const steps[] {
        { "the banner the player has", std::vector<uint8_t>(96, 5), 1, 0, 0 },
        { "the same banner, frames later", std::vector<uint8_t>(96, 5), 1, 0, 0 },
        { "a new banner replaces the picture in place", other, 1, 1, 0 },
        { "a banner of zeros shows nothing", std::vector<uint8_t>(96, 0), 1, 1, 1 },
        { "a banner again", other, 2, 1, 1 },
        { "none", std::nullopt, 2, 1, 2 },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.what);
        rig.host().builder.world().identity.banner = step.banner;
        for (int i = 0; i < 5; ++i)
            rig.frame();
        EXPECT_EQ(textures.made, step.made);
        EXPECT_EQ(textures.replaced, step.replaced);
        EXPECT_EQ(textures.released, step.released);
        EXPECT_EQ(frame.banners().banner_texture(render::OWN_BANNER_PREVIEW).has_value(),
            step.banner && step.banner->back() != 0);
    }
    // The frames stepped the demonstration ship: 16 ms a frame, 10 ms a step.
    EXPECT_GT(preview->step, 40u);

    // Flying, the menu closes and the preview is no longer stepped.
    rig.host().builder.own_ship(1);
    rig.frame();
    EXPECT_FALSE(rig.open_kind());
}

TEST(MenuModels, GameMenuRectangleIsTheLayoutsSlotNineWhileItShows)
{
    // The menu is drawn on a CPU frame with the classic sheets, as the program draws it.
    test::CpuFrame cpu;
    Seams parts;
    parts.sheets = std::make_shared<RendererSheets>(QUELLIX_CLASSIC_SHEETS_DIR);
    MenusRig rig(std::move(parts), [&](test::FakeRenderer& renderer) { cpu.attach(renderer); });
    ASSERT_TRUE(rig.session);
    ASSERT_TRUE(rig.session->sprites && rig.session->sprites->game_sprites());
    rig.frame();
    rig.calls->clear();
    rig.press(KeyCode::Escape);
    ASSERT_TRUE(rig.session->game_menu.open);
    rig.frame();
    ASSERT_TRUE(rig.host().last_layout);
    auto const& slot = rig.host().last_layout->rects[tutorial::HudSlot::Menu];
    ASSERT_TRUE(slot);
    // The menu's panel, centred on the 800 units of the window's width.
    EXPECT_EQ(
        (std::array { slot->x, slot->y, slot->width, slot->height }), (std::array { 256.0f, 2.0f, 288.0f, 182.0f }));
    // Sent once: the next frames hold the same layout.
    rig.frame();
    rig.frame();
    EXPECT_EQ(rig.host().matching("layout").size(), 1u);

    rig.press(KeyCode::Escape);
    rig.frame();
    EXPECT_FALSE(rig.host().last_layout->rects[tutorial::HudSlot::Menu]);
    EXPECT_EQ(rig.host().matching("layout").size(), 2u);
}

}
}
