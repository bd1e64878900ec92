#include "rich_hud/rich_hud.h"

#include "base/arith.h"
#include "support/env_guard.h"

#include <gtest/gtest.h>
#include <vector>

namespace quellix::rich_hud {
namespace {

using net::packet::RichHudPanel;
using net::packet::RichHudText;

RichHudElement text_element(uint16_t id, uint8_t flags, uint16_t lifetime, std::string text = "hi")
{
    RichHudElement element;
    element.id = id;
    element.group = 1;
    element.anchor = 4;
    element.flags = flags;
    element.lifetime = lifetime;
    element.fields = RichHudText { 1, { 1, 2, 3, 4 }, 0, std::move(text) };
    return element;
}

void upsert(RichHudMap& map, RichHudElement const& element, uint32_t now)
{
    RichHudCommand const command { RichHudCommand::Upsert { element } };
    apply_rich_hud_update(map, std::span(&command, 1), now);
}

void apply(RichHudMap& map, RichHudCommand const& command, uint32_t now)
{
    apply_rich_hud_update(map, std::span(&command, 1), now);
}

TEST(RichHud, RepeatedPermanentElementKeepsItsUpdateTimeWhileTimedOnesRestart)
{
    RichHudMap map;
    upsert(map, text_element(1, 0, 0), 100);
    upsert(map, text_element(1, 0, 0), 250);
    EXPECT_EQ(map.at(1).updated, 100u);

    // Any difference replaces the element and restarts it.
    auto moved = text_element(1, 0, 0);
    moved.x = 5;
    upsert(map, moved, 300);
    EXPECT_EQ(map.at(1).updated, 300u);
    EXPECT_EQ(map.at(1).x, 5);
    upsert(map, text_element(1, 0, 0, "other"), 310);
    EXPECT_EQ(map.at(1).updated, 310u);

    // With a lifetime of 3 seconds, each repeat restarts its life.
    upsert(map, text_element(2, 0, 300), 1000);
    upsert(map, text_element(2, 0, 300), 1200);
    expire_rich_hud(map, 1450);
    ASSERT_TRUE(map.contains(2));
    EXPECT_EQ(map.at(2).updated, 1200u);
    expire_rich_hud(map, 1500);
    EXPECT_FALSE(map.contains(2));
}

TEST(RichHud, FadingElementLivesItsLifetimeThenFifteenHundredths)
{
    struct Case {
        uint32_t now;
        bool present;
        bool fading;
    };
    // Updated at 1000 with a lifetime of 100 and the fade flag.
    Case const cases[] = {
        { 1099, true, false },
        { 1100, true, true },
        { 1114, true, true },
        { 1115, false, false },
    };
    RichHudMap map;
    upsert(map, text_element(7, RICH_HUD_FADE_FLAG, 100), 1000);
    for (auto const& test : cases) {
        SCOPED_TRACE(test.now);
        expire_rich_hud(map, test.now);
        ASSERT_EQ(map.contains(7), test.present);
        if (test.present) {
            EXPECT_EQ(map.at(7).fading, test.fading);
        }
    }
}

TEST(RichHud, ElementWithoutTheFadeFlagGoesWhenItsLifeEnds)
{
    struct Case {
        uint32_t updated;
        uint16_t lifetime;
        uint32_t last_present;
    };
    Case const cases[] = {
        { 2000, 100, 2099 },
        { 2000, 1, 2000 },
        // Across the wrap of the 31-bit clock.
        { 0x7FFF'FFF0u, 50, 0x21 },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.updated);
        RichHudMap map;
        upsert(map, text_element(8, 0, test.lifetime), test.updated);
        expire_rich_hud(map, test.last_present);
        EXPECT_TRUE(map.contains(8));
        expire_rich_hud(map, base::tick_add(test.last_present, 1));
        EXPECT_FALSE(map.contains(8));
    }
}

TEST(RichHud, RemovalFadesFlaggedElementsAndDropsTheOthers)
{
    RichHudMap map;
    upsert(map, text_element(1, RICH_HUD_FADE_FLAG, 0), 10);
    upsert(map, text_element(2, 0, 0), 10);
    apply(map, RichHudCommand { RichHudCommand::RemoveIds { { 1, 2, 99 } } }, 20);
    ASSERT_TRUE(map.contains(1));
    EXPECT_TRUE(map.at(1).fading);
    EXPECT_EQ(map.at(1).fade_start, 20u);
    EXPECT_FALSE(map.contains(2));

    // A second removal leaves the fade where it started.
    apply(map, RichHudCommand { RichHudCommand::RemoveAll {} }, 30);
    EXPECT_EQ(map.at(1).fade_start, 20u);

    // An upsert of the same id ends the fade.
    upsert(map, text_element(1, RICH_HUD_FADE_FLAG, 0), 32);
    EXPECT_FALSE(map.at(1).fading);
    expire_rich_hud(map, 100);
    EXPECT_TRUE(map.contains(1));
}

TEST(RichHud, DemonstrationSetAndGroupRemoval)
{
    RichHudMap map;
    auto const demo = rich_hud_demo_elements(500, 77);
    ASSERT_EQ(demo.size(), 11u);
    apply_rich_hud_update(map, demo, 500);
    std::vector<uint16_t> ids;
    for (auto const& [id, element] : map)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint16_t> { 1, 2, 3, 4, 5, 10, 20, 21, 22, 23, 24 }));
    EXPECT_EQ(map.at(3).fields, (net::packet::RichHudKindFields { net::packet::RichHudPlayer { 77, 14, {}, 1 } }));
    EXPECT_EQ(std::get<net::packet::RichHudTimer>(map.at(5).fields).end_time, 9500u);
    EXPECT_EQ(map.at(10).lifetime, 400u);
    EXPECT_EQ(std::get<RichHudText>(map.at(10).fields).text, "GO!");
    EXPECT_EQ(map.at(1).fields,
        (net::packet::RichHudKindFields {
            RichHudPanel { 280, 96, { 12, 14, 22, 190 }, { 255, 255, 255, 40 }, 1, 10 } }));

    apply(map, RichHudCommand { RichHudCommand::RemoveGroup { 3 } }, 510);
    ids.clear();
    for (auto const& [id, element] : map)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint16_t> { 1, 2, 3, 4, 5, 10 }));

    // The "GO!" text fades out after its 4 seconds.
    expire_rich_hud(map, 900);
    EXPECT_TRUE(map.at(10).fading);
    expire_rich_hud(map, 915);
    EXPECT_FALSE(map.contains(10));
    EXPECT_EQ(map.size(), 5u);

    clear_rich_hud(map);
    EXPECT_TRUE(map.empty());
}

TEST(RichHud, DemonstrationIsAskedForByThePresenceOfItsVariable)
{
    test::EnvGuard env;
    env.unset(RICH_HUD_DEMO_VARIABLE);
    EXPECT_FALSE(rich_hud_demo_requested());
    env.set(RICH_HUD_DEMO_VARIABLE, "");
    EXPECT_TRUE(rich_hud_demo_requested());
}

}
}
