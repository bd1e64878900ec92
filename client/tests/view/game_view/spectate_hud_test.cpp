// The spectator's HUD content: the followed player's figures from its extra position data, the anchors, and the
// XRadar icon.
#include "game_view/spectate_hud.h"

#include "support/world_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quellix::test {
namespace {

using namespace quellix::game_view;
using player::IntVec2;
using render::ScreenAnchor;

// The tick the view's world runs at and the extra blocks are stamped with; the freshness of the
// figures is judged from it.
constexpr uint32_t HUD_TICK = 10'000;

// The own spectator 1 follows player 2; `hud_at` is the HUD of that view.
struct SpectatorView {
    WorldBuilder world;

    // Player 1, in the spectator ship, follows player 2, placed 10 pixels to its right; both are
    // on frequency 0.
    SpectatorView()
    {
        world.tick(HUD_TICK);
        world.add_player(1, "Watcher", arena_settings::SPECTATOR_SHIP, 0, 5000, 5000);
        world.add_player(2, "a", 1, 0, 5010, 5000);
        world.spectating(1, 2);
    }
    player::Player& target() { return world.player(2); }
    // std::get throws std::bad_variant_access unless the world's controller holds a
    // SpectateController.
    simulation::spectate_controller::SpectateController& controller()
    {
        return std::get<simulation::spectate_controller::SpectateController>(world.world().controller);
    }
    SpectateHud hud_at(uint32_t tick, int32_t width, int32_t height)
    {
        return spectate_hud(controller(), world.get().players, *world.get().settings, tick, width, height);
    }
};

TEST(SpectateHud, TheFollowedPlayersFigures)
{
    SpectatorView view;
    auto& target = view.target();
    target.status = player::STATUS_STEALTH | player::STATUS_ANTIWARP;
    // Shields, then bursts 1, repels 2, thors 3, bricks 4, decoys 5, rockets 6, portals 7.
    uint32_t const items = 1u | (1u << 2) | (2u << 6) | (3u << 10) | (4u << 14) | (5u << 18) | (6u << 22) | (7u << 26);
    // The block's 1234 prints as Engy:1234 and its 9 as S2CLatency:90ms; the fourth word packs the
    // item counts above.
    target.extra_block = player::ReceivedExtraBlock { { 1234, 9, 0, items }, HUD_TICK };

    // 300 ticks after the block's stamp the figures still show, while the next test finds 301
    // ticks blank. The odd width of 803 puts the energy bar anchor at 803 / 2 = 401 and the right
    // item anchors at 803.
    SpectateHud const hud = view.hud_at(HUD_TICK + 300, 803, 600);
    EXPECT_EQ(hud.lines,
        (std::vector<std::string> {
            "Engy:1234  S2CLatency:90ms",
            "Brst:1  Repl:2  Prtl:7",
            "Decy:5  Thor:3  Stealth ",
            "Wall:4  Rckt:6         Antiwarp",
            "        Shields",
        }));
    EXPECT_EQ(hud.text_x, 400);
    EXPECT_EQ(hud.anchors,
        (std::array<SpectateAnchor, SPECTATE_HUD_ANCHOR_COUNT> { { { ScreenAnchor::LeftItemsTop, { 0, 248 } },
            { ScreenAnchor::LeftItemsBottom, { 0, 248 } }, { ScreenAnchor::EnergyBar, { 401, 60 } },
            { ScreenAnchor::RightItemsTop, { 803, 248 } }, { ScreenAnchor::RightItemsBottom, { 803, 248 } } } }));

    // A timer adds its line; super shows; cloak and XRadar show their words.
    target.extra_block->block.timer = 42;
    // An item word of 2 sets only the Super bit, so every count reads 0 and the Shields word is
    // gone.
    target.extra_block->block.item_word = 2;
    target.status = player::STATUS_CLOAK | player::STATUS_XRADAR;
    SpectateHud const more = view.hud_at(HUD_TICK, 800, 600);
    ASSERT_EQ(more.lines.size(), 6u);
    EXPECT_EQ(more.lines[2], "Decy:0  Thor:0          Cloak");
    EXPECT_EQ(more.lines[3], "Wall:0  Rckt:0  XRadar ");
    EXPECT_EQ(more.lines[4], "Super!  ");
    EXPECT_EQ(more.lines[5], "Timer:42");
    // Six lines drop the energy bar anchor to 72, 12 below the 60 it has with five lines; x is 800
    // / 2.
    EXPECT_EQ(more.anchors[2], (SpectateAnchor { ScreenAnchor::EnergyBar, { 400, 72 } }));
}

TEST(SpectateHud, NothingButAnchorsWithoutFreshFigures)
{
    SpectatorView view;
    // Without an extra block there are no lines, only the anchors.
    EXPECT_TRUE(view.hud_at(HUD_TICK, 800, 600).lines.empty());
    view.target().extra_block = player::ReceivedExtraBlock { { 1, 1, 0, 0 }, HUD_TICK };
    // 301 ticks after the stamp the figures count as stale and no lines are drawn.
    EXPECT_TRUE(view.hud_at(HUD_TICK + 301, 800, 600).lines.empty());
    SpectateHud const hud = view.hud_at(HUD_TICK + 300, 800, 600);
    EXPECT_EQ(hud.lines.size(), 5u);
    // With an icon 16 units wide on an 800-unit screen, the icon's x is 800 - 16 = 784.
    EXPECT_EQ(xradar_icon_position(800, 600, 16, 10), (IntVec2 { 784, 288 }));
}

TEST(SpectateHud, TheXRadarIconFollowsTheSwitch)
{
    SpectatorView view;
    view.controller().xradar_on = 1;
    EXPECT_EQ(view.hud_at(HUD_TICK, 800, 600).xradar_frame, XRADAR_ON_FRAME);
    view.controller().xradar_on = 0;
    EXPECT_EQ(view.hud_at(HUD_TICK, 800, 600).xradar_frame, XRADAR_OFF_FRAME);
    // An arena without XRadar shows no icon.
    view.world.settings().no_xradar = true;
    view.controller().xradar_on = 1;
    EXPECT_EQ(view.hud_at(HUD_TICK, 800, 600).xradar_frame, std::nullopt);
}

}
}
