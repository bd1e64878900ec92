/*
 * Tests the map of rich HUD elements as zone commands change it: upserts, removal by ids, by group
 * or all, and expiry by lifetime with an optional fade. Expected maps are built by replaying
 * upserts and removals at chosen times, and whole maps are compared. Because of that, each
 * element's update time and fade start are part of what must match. The demonstration set is
 * checked both for its contents and as a batch applied in one update, and its environment variable
 * only needs to be present.
 */
#include "rich_hud/rich_hud.h"

#include "base/game_time.h"
#include "support/env_guard.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace quellix::rich_hud {
namespace {

using net::packet::RichHudPanel;
using net::packet::RichHudText;

// A text element in group 1 and anchor 4, in which only the id, flags, lifetime and text vary.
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

// Wraps one command in a one-element span so that single steps go through the same update path as
// batches.
void upsert(RichHudMap& map, RichHudElement const& element, uint32_t now)
{
    RichHudCommand const command { RichHudCommand::Upsert { element } };
    apply_rich_hud_update(map, std::span(&command, 1), now);
}

void apply(RichHudMap& map, RichHudCommand const& command, uint32_t now)
{
    apply_rich_hud_update(map, std::span(&command, 1), now);
}

// What a map should hold, made the way a zone makes it: each element put in at its time, in the order given.
struct Put {
    RichHudElement element;
    uint32_t at;
};
RichHudMap map_of(std::vector<Put> const& puts)
{
    RichHudMap map;
    for (auto const& put : puts)
        upsert(map, put.element, put.at);
    return map;
}

// The same, with the element of `id` ended (its fade started) at `ended_at`.
RichHudMap map_of(std::vector<Put> const& puts, uint16_t id, uint32_t ended_at)
{
    auto map = map_of(puts);
    apply(map, RichHudCommand { RichHudCommand::RemoveIds { { id } } }, ended_at);
    return map;
}

// The elements of the demonstration set whose ids are listed, put in at `at`.
RichHudMap demo_map_of(std::vector<RichHudCommand> const& demo, std::vector<uint16_t> const& ids, uint32_t at)
{
    std::vector<Put> puts;
    for (auto const& command : demo) {
        // Every demo command is expected to be an upsert; std::get throws on any other kind.
        auto const& element = std::get<RichHudCommand::Upsert>(command.value).element;
        if (std::find(ids.begin(), ids.end(), element.id) != ids.end())
            puts.push_back({ element, at });
    }
    return map_of(puts);
}

TEST(RichHud, RepeatedPermanentElementKeepsItsUpdateTimeWhileTimedOnesRestart)
{
    RichHudMap map;
    upsert(map, text_element(1, 0, 0), 100);
    // An identical repeat keeps its first update time of 100, so the map differs from one updated
    // at 250.
    upsert(map, text_element(1, 0, 0), 250);
    EXPECT_EQ(map, map_of({ { text_element(1, 0, 0), 100 } })) << "updated at 100";
    EXPECT_NE(map, map_of({ { text_element(1, 0, 0), 250 } }));

    // Any difference replaces the element and restarts it.
    auto moved = text_element(1, 0, 0);
    moved.x = 5;
    upsert(map, moved, 300);
    EXPECT_EQ(map, map_of({ { moved, 300 } }));
    auto const other = text_element(1, 0, 0, "other");
    upsert(map, other, 310);
    EXPECT_EQ(map, map_of({ { other, 310 } }));

    // With a lifetime of 3 seconds, each repeat restarts its life.
    upsert(map, text_element(2, 0, 300), 1000);
    upsert(map, text_element(2, 0, 300), 1200);
    expire_rich_hud(map, 1450);
    EXPECT_EQ(map, map_of({ { other, 310 }, { text_element(2, 0, 300), 1200 } }));
    expire_rich_hud(map, 1500);
    EXPECT_EQ(map, map_of({ { other, 310 } }));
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
    auto const element = text_element(7, RICH_HUD_FADE_FLAG, 100);
    RichHudMap map;
    upsert(map, element, 1000);
    for (auto const& test : cases) {
        SCOPED_TRACE(test.now);
        expire_rich_hud(map, test.now);
        if (!test.present)
            EXPECT_EQ(map, RichHudMap {});
        else if (test.fading)
            EXPECT_EQ(map, map_of({ { element, 1000 } }, 7, 1100)) << "fading since its life ended";
        else
            EXPECT_EQ(map, map_of({ { element, 1000 } }));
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
        auto const element = text_element(8, 0, test.lifetime);
        RichHudMap map;
        upsert(map, element, test.updated);
        expire_rich_hud(map, test.last_present);
        EXPECT_EQ(map, map_of({ { element, test.updated } }));
        // tick_add steps across the wrap as the clock does.
        expire_rich_hud(map, base::tick_add(test.last_present, 1));
        EXPECT_EQ(map, RichHudMap {});
    }
}

TEST(RichHud, RemovalFadesFlaggedElementsAndDropsTheOthers)
{
    auto const fading = text_element(1, RICH_HUD_FADE_FLAG, 0);
    RichHudMap map;
    upsert(map, fading, 10);
    upsert(map, text_element(2, 0, 0), 10);
    // Id 1 has the fade flag and starts fading at 20, id 2 has no flag and goes at once, and the
    // unknown id 99 is ignored.
    apply(map, RichHudCommand { RichHudCommand::RemoveIds { { 1, 2, 99 } } }, 20);
    auto const faded_at_20 = map_of({ { fading, 10 } }, 1, 20);
    EXPECT_EQ(map, faded_at_20) << "1 fades from 20, 2 is gone";
    EXPECT_NE(map, map_of({ { fading, 10 } }));

    // A second removal leaves the fade where it started.
    apply(map, RichHudCommand { RichHudCommand::RemoveAll {} }, 30);
    EXPECT_EQ(map, faded_at_20);

    // An upsert of the same id ends the fade.
    upsert(map, fading, 32);
    EXPECT_EQ(map, map_of({ { fading, 32 } }));
    // A lifetime of 0 never expires: at 100, long after its upsert, the element is still there.
    expire_rich_hud(map, 100);
    EXPECT_EQ(map, map_of({ { fading, 32 } }));
}

TEST(RichHud, DemonstrationSetAndGroupRemoval)
{
    // The demo is built from 500 and 77. The player element carries 77, and the timer ends at
    // 9500, which is 9000 after 500.
    auto const demo = rich_hud_demo_elements(500, 77);
    ASSERT_EQ(demo.size(), 11u);
    std::map<uint16_t, RichHudElement> by_id;
    for (auto const& command : demo) {
        auto const& element = std::get<RichHudCommand::Upsert>(command.value).element;
        by_id.emplace(element.id, element);
    }
    std::vector<uint16_t> ids;
    for (auto const& [id, element] : by_id)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint16_t> { 1, 2, 3, 4, 5, 10, 20, 21, 22, 23, 24 }));
    EXPECT_EQ(by_id[3].fields, (net::packet::RichHudKindFields { net::packet::RichHudPlayer { 77, 14, {}, 1 } }));
    EXPECT_EQ(std::get<net::packet::RichHudTimer>(by_id[5].fields).end_time, 9500u);
    EXPECT_EQ(by_id[10].lifetime, 400u);
    EXPECT_EQ(std::get<RichHudText>(by_id[10].fields).text, "GO!");
    EXPECT_EQ(by_id[1].fields,
        (net::packet::RichHudKindFields {
            RichHudPanel { 280, 96, { 12, 14, 22, 190 }, { 255, 255, 255, 40 }, 1, 10 } }));

    RichHudMap map;
    apply_rich_hud_update(map, demo, 500);
    EXPECT_EQ(map, demo_map_of(demo, ids, 500));

    // Removing group 3 leaves ids 1 to 5 and 10, so ids 20 to 24 make up that group.
    apply(map, RichHudCommand { RichHudCommand::RemoveGroup { 3 } }, 510);
    EXPECT_EQ(map, demo_map_of(demo, { 1, 2, 3, 4, 5, 10 }, 500));

    // The "GO!" text fades out after its 4 seconds.
    expire_rich_hud(map, 900);
    auto fading = demo_map_of(demo, { 1, 2, 3, 4, 5, 10 }, 500);
    apply(fading, RichHudCommand { RichHudCommand::RemoveIds { { 10 } } }, 900);
    EXPECT_EQ(map, fading);
    expire_rich_hud(map, 915);
    EXPECT_EQ(map, demo_map_of(demo, { 1, 2, 3, 4, 5 }, 500));

    clear_rich_hud(map);
    EXPECT_EQ(map, RichHudMap {});
}

TEST(RichHud, DemonstrationIsAskedForByThePresenceOfItsVariable)
{
    test::EnvGuard env;
    env.unset(RICH_HUD_DEMO_VARIABLE);
    EXPECT_FALSE(rich_hud_demo_requested());
    // An empty value still counts as a request; only an unset variable doesn't.
    env.set(RICH_HUD_DEMO_VARIABLE, "");
    EXPECT_TRUE(rich_hud_demo_requested());
}

}
}
