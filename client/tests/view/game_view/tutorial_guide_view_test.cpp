// The offline tutorial in the game view: the director's HUD mask hides the HUD elements a lesson does not show,
// the grid backdrop replaces the stars, and the guide panel carries the lesson's title, instructions with the
// player's keys, progress and the keys that move on and skip, above the play field and clear of the ship.
#include "game_view/game_view.h"
#include "game_view/tutorial_guide_view.h"
#include "simulation/timed_messages.h"
#include "support/recording_view_sink.h"
#include "support/view_rig.h"
#include "support/world_builder.h"
#include "tutorial/tutorial_director.h"

#include <gtest/gtest.h>

namespace quellix::test {
namespace {

using game_view::GameViewState;
using game_view::ViewFrame;
using persistence::GameSettings;

class CountingHud final : public NoHud {
public:
    std::optional<uint32_t> draw_chat(session::World const&, game_view::HudInputs const&, game_view::ViewSink&) override
    {
        ++chats;
        return std::nullopt;
    }
    void draw_select_box(session::World const&, game_view::HudInputs const&, game_view::ViewSink&) override
    {
        ++select_boxes;
    }
    void draw_radar(session::World const&, GameSettings const&, render::GameSprites const&, game_view::GameViewState&,
        game_view::ViewSink&) override
    {
        ++radars;
    }
    int chats { 0 };
    int select_boxes { 0 };
    int radars { 0 };
};

// The HUD's rectangles as the classic HUD, the radar and the chat record them: the energy bar at the top middle,
// the radar at the bottom right, the chat's lines at the bottom left.
class RecordingRectsHud final : public NoHud {
public:
    std::optional<uint32_t> draw_chat(session::World const&, game_view::HudInputs const&, game_view::ViewSink&) override
    {
        return chat_top;
    }
    void draw_classic_hud(session::World const&, GameSettings const&, render::GameSprites const&,
        game_view::GameViewState& state, game_view::ViewSink&) override
    {
        state.feedback[tutorial::HudSlot::Energy] = energy_bar;
    }
    void draw_radar(session::World const&, GameSettings const&, render::GameSprites const&,
        game_view::GameViewState& state, game_view::ViewSink&) override
    {
        if (tutorial::hud_shows(state.hud_mask, tutorial::HudElement::Radar))
            state.feedback[tutorial::HudSlot::Radar] = radar;
    }
    render::RectF energy_bar { 416.0f, 0.0f, 448.0f, 20.0f };
    render::RectF radar { 1054.0f, 734.0f, 220.0f, 220.0f };
    uint32_t chat_top { 860 };
};

/// The menus' panels lie on this layer, their texts above it.
constexpr Layer MENU_PANEL_LAYER = Layer::Panels;

struct TutorialRig : ViewRig {
    CountingHud hud;

    TutorialRig()
    {
        world.add_player(1, "Pilot", 1, 0, 512 * 16 + 8, 512 * 16 + 8);
        world.flying(1);
        world.world().statbox.select_box = select_box::SelectBox {};
        world.world().tutorial = tutorial::tutorial_director_new(1000);
    }
    tutorial::TutorialDirector& director() { return *world.world().tutorial; }
    void draw()
    {
        hud = {};
        frame.tutorial = game_view::tutorial_view_of(world.get());
        ViewRig::draw(hud);
    }
    void draw(game_view::HudDrawing& with)
    {
        frame.tutorial = game_view::tutorial_view_of(world.get());
        ViewRig::draw(with);
    }
    /// The ship the lesson's hits count, `id` a target of the director's (or the drone), at pixels (x, y).
    player::Player& target(player::PlayerId id, int32_t x, int32_t y)
    {
        if (id != tutorial::COMPANION_ID)
            director().dummies.push_back(tutorial::TutorialDummy { false, 0, 0, id, true });
        return world.add_player(id, id == tutorial::COMPANION_ID ? "Drone" : "Target", 4, 1, x, y);
    }
    /// The guide's panel: the first panel drawn after the view's own.
    game_view::PanelCommand const& guide_panel() const
    {
        auto const found = std::find_if(
            sink.panels.begin(), sink.panels.end(), [](auto const& panel) { return panel.right - panel.left > 400; });
        EXPECT_NE(found, sink.panels.end());
        return *found;
    }
};

TEST(TutorialGameView, TheLessonsHudMaskHidesWhatItDoesNotShow)
{
    struct Case {
        char const* name;
        bool tutorial;
        uint8_t mask;
        int chats;
        int select_boxes;
        int radars;
    };
    Case const cases[] = {
        { "no tutorial: everything", false, 0, 1, 1, 1 },
        { "the first lessons show nothing", true, 0, 0, 0, 0 },
        { "energy and items only", true, tutorial::HudElement::Energy | tutorial::HudElement::Items, 0, 0, 0 },
        { "the radar lesson", true, 7, 0, 0, 1 },
        { "the chat lesson", true, 15, 1, 0, 1 },
        { "the duel shows every element", true, tutorial::HUD_ALL, 1, 1, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TutorialRig rig;
        if (c.tutorial)
            rig.director().hud_mask = c.mask;
        else
            rig.world.world().tutorial.reset();
        rig.draw();
        EXPECT_EQ(rig.state.hud_mask, c.tutorial ? c.mask : tutorial::HUD_ALL);
        EXPECT_EQ(rig.hud.chats, c.chats);
        EXPECT_EQ(rig.hud.select_boxes, c.select_boxes);
        EXPECT_EQ(rig.hud.radars, c.radars);
        ASSERT_TRUE(rig.sink.setup);
        EXPECT_EQ(rig.sink.setup->tutorial_backdrop, c.tutorial);
        // The guide comes with the tutorial only.
        EXPECT_EQ(rig.sink.panels.size(), c.tutorial ? 1u : 0u);
    }
}

TEST(TutorialGameView, TheFramesTimeControlsComeFromTheDirector)
{
    session::World world;
    EXPECT_FALSE(game_view::tutorial_view_of(world));
    world.tutorial = tutorial::tutorial_director_new(0);
    world.tutorial->hud_mask = tutorial::HudElement::Energy | tutorial::HudElement::Items | tutorial::HudElement::Radar;
    world.tutorial->pace.paused = true;
    world.tutorial->pace.speed = 0.5f;
    auto view = game_view::tutorial_view_of(world);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->paused);
    EXPECT_FALSE(view->override_time);
    EXPECT_EQ(view->time_scale, 0.5f);
    EXPECT_EQ(view->hud_mask, tutorial::HudElement::Energy | tutorial::HudElement::Items | tutorial::HudElement::Radar);
    // Once the tutorial is over its time runs as usual, paused or not.
    world.tutorial->pace.done = true;
    EXPECT_TRUE(game_view::tutorial_view_of(world)->override_time);
}

TEST(TutorialGameView, TheGuidePanelNamesThePlayersKeysAboveTheShip)
{
    TutorialRig rig;
    input::KeyMap keys;
    keys.bind_key(input::KeyCode::KeyJ, 0, input::InputAction::MoveLeft);
    keys.bind_key(input::KeyCode::KeyL, 0, input::InputAction::MoveRight);
    rig.frame.key_map = &keys;
    rig.draw();

    auto const title = rig.sink.find_text("Turning");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->colour, game_view::GUIDE_TITLE_COLOUR);
    EXPECT_EQ(title->layer, game_view::GUIDE_TEXT_LAYER);
    auto const lesson = rig.sink.find_text("Lesson 1 of 16");
    ASSERT_TRUE(lesson);
    EXPECT_EQ(lesson->align, render::TextAlign::Right);
    EXPECT_EQ(lesson->y, title->y);
    EXPECT_TRUE(rig.sink.find_text("Hold J or L to turn your ship."));
    EXPECT_TRUE(rig.sink.find_text("Turn one full circle in one direction."));
    // This lesson ends by itself: only the skip key is offered.
    EXPECT_TRUE(rig.sink.find_text("F9: skip the tutorial"));
    for (auto const& text : rig.sink.texts)
        EXPECT_FALSE(text.text.starts_with("Press F8")) << text.text;

    // One panel around every row of the guide, centred at the top and clear of the ship at the middle (480).
    ASSERT_EQ(rig.sink.panels.size(), 1u);
    auto const& panel = rig.sink.panels[0];
    EXPECT_EQ(panel.top, game_view::GUIDE_TOP);
    EXPECT_LT(panel.bottom, 480 - 40);
    EXPECT_EQ(panel.left + panel.right, 1280);
    EXPECT_LT(panel.layer, game_view::GUIDE_TEXT_LAYER);
    for (auto const& text : rig.sink.texts) {
        if (text.layer != game_view::GUIDE_TEXT_LAYER || text.y >= panel.bottom)
            continue;
        EXPECT_GT(text.y, panel.top) << text.text;
        EXPECT_GE(text.x, panel.left) << text.text;
        EXPECT_LE(text.x, panel.right) << text.text;
    }
}

TEST(TutorialGameView, TheGuideFollowsTheLessonItsProgressAndItsEnd)
{
    struct Case {
        char const* name;
        uint64_t stage;
        std::vector<std::string> lines;
        bool done;
        std::vector<std::string> shown;
        std::vector<std::string> not_shown;
        bool marker;
    };
    Case const cases[] = {
        { "the thrust lesson marks its next pad", 1, {}, false, { "Thrust", "Lesson 2 of 16" }, {}, true },
        { "targets count", 4,
            { R"({"kind":"stage","id":"enemies","index":4,"count":16})",
                R"({"kind":"progress","id":"enemies","value":1})" },
            false, { "Targets 1 of 2" }, {}, false },
        { "the radar lesson waits for the advance key", 11, {}, false,
            { "Press F8 to continue", "F9: skip the tutorial" }, {}, false },
        { "the last lesson finishes with it", 15, {}, false, { "Press F8 to finish the tutorial" }, {}, false },
        { "over: no keys, no lesson count", 15, { R"({"kind":"complete"})" }, true, { "Tutorial complete" },
            { "F9: skip the tutorial", "Press F8 to finish the tutorial", "Lesson 16 of 16" }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TutorialRig rig;
        rig.director().current_stage = c.stage;
        rig.director().pace.done = c.done;
        for (auto const& line : c.lines)
            tutorial::read_outbox_line(rig.world.world().tutorial_progress, line);
        rig.draw();
        for (auto const& text : c.shown)
            EXPECT_TRUE(rig.sink.find_text(text)) << text;
        for (auto const& text : c.not_shown)
            EXPECT_FALSE(rig.sink.find_text(text)) << text;
        // The next pad of the thrust lesson, (528, 496), is outlined on the map.
        bool const outlined = std::any_of(rig.sink.outlines.begin(), rig.sink.outlines.end(), [](auto const& o) {
            return o.space == game_view::Space::World && o.x == 528 * 16 - 2 && o.y == 496 * 16 - 2 && o.width == 20;
        });
        EXPECT_EQ(outlined, c.marker);
    }
}

TEST(TutorialGameView, ThePadsCarryTheirMarksAndTheNextOneIsFoundOffScreen)
{
    // The screen is 1280 x 960 units; the camera follows the own ship, so a pad lies on screen within 40 tiles
    // across and 30 up or down of it (the guide's panel covers the top rows).
    struct Case {
        char const* name;
        uint64_t stage;
        int32_t ship_x;
        int32_t ship_y;
        std::vector<std::string> marks;
        std::optional<std::string> tag;
    };
    Case const cases[] = {
        { "the numbered pads around the launch pad", 1, 512, 512, { "1", "2", "3" }, std::nullopt },
        { "the brake pad far to the east", 2, 440, 500, {}, "h >" },
        { "far to the west", 2, 580, 500, {}, "< h" },
        { "far to the north, below the guide", 2, 512, 560, {}, "^ h" },
        { "far to the south", 2, 512, 440, {}, "h v" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TutorialRig rig;
        rig.world.player(1).position = { c.ship_x * 16000 + 8000, c.ship_y * 16000 + 8000 };
        rig.director().current_stage = c.stage;
        rig.draw();
        ASSERT_FALSE(rig.sink.panels.empty());
        auto const& guide_panel = rig.sink.panels[0];
        for (auto const& mark : c.marks) {
            auto const text = rig.sink.find_text(mark);
            ASSERT_TRUE(text) << mark;
            EXPECT_EQ(text->align, render::TextAlign::Centre);
            auto const& pad = tutorial::current_stage(rig.director()).waypoints.at(std::stoul(mark) - 1);
            auto const [x, y]
                = rig.sink.world_to_interface(static_cast<float>(pad.x * 16 + 8), static_cast<float>(pad.y * 16 + 8));
            EXPECT_EQ(text->x, x) << "over its pad";
            EXPECT_LT(text->y + 12, y - 8) << "above it, clear of a ship on it";
            EXPECT_GT(text->y, y - 40);
            EXPECT_EQ(text->colour, mark == "1" ? game_view::GUIDE_KEY_COLOUR : game_view::GUIDE_TEXT_COLOUR)
                << "the next pad stands out";
        }
        if (!c.tag) {
            EXPECT_EQ(rig.sink.panels.size(), 1u) << "no tag while the pad is on screen";
            continue;
        }
        auto const tag = rig.sink.find_text(*c.tag);
        ASSERT_TRUE(tag);
        ASSERT_EQ(rig.sink.panels.size(), 2u);
        auto const& box = rig.sink.panels[1];
        EXPECT_GE(box.left, 2);
        EXPECT_LE(box.right, 1278);
        EXPECT_GT(box.top, guide_panel.bottom) << "clear of the guide";
        EXPECT_LE(box.bottom, 958);
        EXPECT_TRUE(tag->x > box.left && tag->x < box.right && tag->y > box.top && tag->y < box.bottom);
        // At the edge the pad lies toward.
        switch (c.tag->find_first_of("<>^v") == std::string::npos ? ' ' : (*c.tag)[c.tag->find_first_of("<>^v")]) {
        case '>':
            EXPECT_GT(box.right, 1200);
            break;
        case '<':
            EXPECT_LT(box.left, 80);
            break;
        case '^':
            EXPECT_LT(box.top, guide_panel.bottom + 40);
            break;
        default:
            EXPECT_GT(box.bottom, 880);
            break;
        }
    }
}

TEST(TutorialGameView, TheGuideNeverCoversTheEnergyBar)
{
    RecordingRectsHud hud;
    struct Case {
        char const* name;
        uint64_t stage;
        uint8_t mask;
    };
    Case const cases[] = {
        { "the energy lesson, which asks the player to watch the bar", 3,
            tutorial::hud_bit(tutorial::HudElement::Energy) },
        { "the targets lesson", 4, tutorial::hud_bit(tutorial::HudElement::Energy) },
        { "the radar lesson", 11, 7 },
        { "the duel shows every element", 14, tutorial::HUD_ALL },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TutorialRig rig;
        rig.director().current_stage = c.stage;
        rig.director().hud_mask = c.mask;
        rig.draw(hud);
        auto const& panel = rig.guide_panel();
        EXPECT_GE(panel.top, 20 + game_view::GUIDE_HUD_GAP) << "below the energy bar it shares columns with";
        EXPECT_LT(panel.bottom, 480 - 20) << "clear of the ship at the middle";
        for (auto const& text : rig.sink.texts) {
            if (text.layer == game_view::GUIDE_TEXT_LAYER) {
                EXPECT_GT(text.y, 20) << text.text;
            }
        }
    }

    // An energy bar too deep to pass leaves the guide where it keeps the ship in view.
    hud.energy_bar.height = 600.0f;
    TutorialRig rig;
    rig.director().current_stage = 3;
    rig.director().hud_mask = tutorial::hud_bit(tutorial::HudElement::Energy);
    rig.draw(hud);
    EXPECT_GE(rig.guide_panel().top, game_view::GUIDE_TOP);
    EXPECT_LE(rig.guide_panel().bottom, 480 - 20);
}

TEST(TutorialGameView, AMenuOpenOverTheGuideReadsWhole)
{
    // The game menu lesson holds the game menu open at the top of the screen; the settings menu opens from it.
    RecordingRectsHud hud;
    TutorialRig rig;
    rig.director().current_stage = 13;
    rig.director().hud_mask = tutorial::HudElement::Energy | tutorial::HudElement::Items | tutorial::HudElement::Radar
        | tutorial::HudElement::Chat;
    rig.settings.show_chat = true;
    rig.frame.menu_open = true;
    rig.draw(hud);
    ASSERT_TRUE(rig.sink.find_text("Game menu"));
    auto const menu_panel = rig.guide_panel();
    EXPECT_LT(menu_panel.layer, MENU_PANEL_LAYER) << "under any menu's panel, so a menu over it reads whole";
    EXPECT_GT(menu_panel.top, 480 + 20) << "stepped down out of the menus' way, below the ship";
    EXPECT_LE(menu_panel.bottom, 860 - game_view::GUIDE_HUD_GAP) << "above the chat";
    for (auto const& text : rig.sink.texts) {
        if (text.text == "Game menu" || text.text.starts_with("Press F8")) {
            EXPECT_LT(text.layer, MENU_PANEL_LAYER) << text.text;
            EXPECT_GT(text.y, menu_panel.top) << text.text;
        }
    }

    // Closed again: back at the top, above the play field and the HUD.
    rig.frame.menu_open = false;
    rig.draw(hud);
    auto const& panel = rig.guide_panel();
    EXPECT_EQ(panel.layer, game_view::GUIDE_PANEL_LAYER);
    EXPECT_LT(panel.bottom, 480);
    EXPECT_EQ(rig.sink.find_text("Game menu")->layer, game_view::GUIDE_TEXT_LAYER);
}

// A menu opened in a lesson (Escape in play, or the one the game menu lesson holds) sends the guide down out of its
// way, but never onto the drone the lesson points to while it is in sight: 17 tiles below the ship it would lie
// under the bottom place. Out of sight, or in a lesson that points to nothing, the guide steps down.
TEST(TutorialGameView, AMenuNeverSendsTheGuideOntoTheDroneItPointsTo)
{
    struct Case {
        char const* name;
        uint64_t stage;
        int32_t drone_below;
        bool down;
        std::optional<std::string> tag;
    };
    Case const cases[] = {
        { "the duel, the drone in sight", 14, 17, false, std::nullopt },
        { "the mine lesson, the drone on its way in sight", 6, 17, false, std::nullopt },
        { "the duel, the drone out of sight", 14, 40, true, "Drone v" },
        { "the game menu lesson points to nothing", 13, 17, true, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRectsHud hud;
        TutorialRig rig;
        rig.director().current_stage = c.stage;
        rig.settings.show_chat = true;
        rig.target(tutorial::COMPANION_ID, 512 * 16 + 8, (512 + c.drone_below) * 16 + 8);
        rig.frame.menu_open = true;
        rig.draw(hud);
        auto const& guide = rig.guide_panel();
        EXPECT_EQ(guide.top > 480, c.down);
        EXPECT_LT(guide.layer, MENU_PANEL_LAYER);
        int32_t const drone_y = 480 + c.drone_below * 16;
        if (!c.down) {
            EXPECT_FALSE(drone_y + 18 > guide.top && drone_y - 18 < guide.bottom) << "the drone under the panel";
        }
        std::vector<game_view::PanelCommand> tags;
        for (auto const& panel : rig.sink.panels) {
            if (&panel != &guide)
                tags.push_back(panel);
        }
        ASSERT_EQ(tags.size(), c.tag ? 1u : 0u);
        if (c.tag) {
            ASSERT_TRUE(rig.sink.find_text(*c.tag));
            EXPECT_LT(tags[0].bottom, guide.top) << "above the panel, pointing past it";
        }
    }
}

TEST(TutorialGameView, TheLessonsTargetsAreFoundOffScreenAndNeverUnderTheGuide)
{
    // The screen is 1280 x 960 units around the own ship at tile (512, 512); the guide's panel covers the top
    // hundred rows.
    struct Case {
        char const* name;
        uint64_t stage;
        player::PlayerId id;
        int32_t tile_x;
        int32_t tile_y;
        std::optional<std::string> tag;
        bool complete { false };
    };
    Case const cases[] = {
        { "a target in plain sight", 4, 16, 518, 505, std::nullopt },
        { "far to the east", 4, 16, 560, 505, "Target >" },
        { "far to the west", 5, 17, 460, 512, "< Target" },
        { "far to the north: below the guide", 4, 16, 512, 470, "^ Target" },
        { "far to the south", 5, 17, 500, 550, "Target v" },
        { "a lesson met points no more", 4, 16, 560, 505, std::nullopt, true },
        { "the duel's drone", 14, tutorial::COMPANION_ID, 470, 512, "< Drone" },
        { "the drone on its way to a mine", 6, tutorial::COMPANION_ID, 512, 550, "Drone v" },
        { "the drone at its dock, out of reach", 6, tutorial::COMPANION_ID, 468, 300, std::nullopt },
        { "the drone is no target of the targets lesson", 4, tutorial::COMPANION_ID, 560, 505, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TutorialRig rig;
        rig.director().current_stage = c.stage;
        rig.director().stage_complete = c.complete;
        auto& target = rig.target(c.id, c.tile_x * 16 + 8, c.tile_y * 16 + 8);
        if (c.id == tutorial::COMPANION_ID && c.tile_y == 300)
            target.position = tutorial::COMPANION_DOCK;
        rig.draw();
        auto const& guide = rig.guide_panel();
        EXPECT_EQ(guide.top, game_view::GUIDE_TOP);
        std::vector<game_view::PanelCommand> tags;
        for (auto const& panel : rig.sink.panels) {
            if (&panel != &guide)
                tags.push_back(panel);
        }
        if (!c.tag) {
            EXPECT_TRUE(tags.empty());
            continue;
        }
        ASSERT_EQ(tags.size(), 1u);
        auto const text = rig.sink.find_text(*c.tag);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->colour, game_view::GUIDE_KEY_COLOUR);
        auto const& box = tags[0];
        EXPECT_TRUE(text->x > box.left && text->x < box.right && text->y > box.top && text->y < box.bottom);
        EXPECT_GT(box.top, guide.bottom) << "clear of the guide";
        EXPECT_GE(box.left, 2);
        EXPECT_LE(box.right, 1278);
        EXPECT_LE(box.bottom, 958);
    }
}

TEST(TutorialGameView, ATargetUnderTheGuidesPlaceSendsTheGuideDown)
{
    TutorialRig rig;
    rig.director().current_stage = 5;
    // 26 tiles above the ship: 64 rows from the top of the screen, under the panel at the top.
    auto& target = rig.target(16, 512 * 16 + 8, 486 * 16 + 8);
    struct Step {
        char const* name;
        int32_t tile_y;
        bool down;
    };
    // Once down it comes back only when the target is well clear of the top place, so a target moving along the
    // panel's edge does not make it jump.
    Step const steps[] = {
        { "under the top place", 486, true },
        { "just below it", 491, true },
        { "well clear", 496, false },
        { "just below it again: stays up", 491, false },
        { "under it again", 487, true },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        target.position.y = (step.tile_y * 16 + 8) * 1000;
        rig.draw();
        auto const& guide = rig.guide_panel();
        EXPECT_EQ(guide.top > 480, step.down);
        EXPECT_EQ(rig.state.tutorial_guide_place == game_view::GuidePlace::Bottom, step.down);
        int32_t const y = 480 + (step.tile_y - 512) * 16;
        EXPECT_FALSE(y >= guide.top - 12 && y <= guide.bottom + 12) << "the target is never under the panel";
        EXPECT_EQ(rig.sink.panels.size(), 1u) << "a target in sight needs no tag";
    }
}

// The HUD's rectangles as the classic HUD, the item counts and the chat record them at 800 x 600 with every element
// shown: the energy bar at the top middle, the item column and its four counts at the left edge down to the ship's
// row, the chat at the bottom left.
class ClassicRectsHud final : public NoHud {
public:
    std::optional<uint32_t> draw_chat(session::World const&, game_view::HudInputs const&, game_view::ViewSink&) override
    {
        return 574;
    }
    void draw_classic_hud(session::World const&, GameSettings const&, render::GameSprites const&,
        game_view::GameViewState& state, game_view::ViewSink&) override
    {
        state.feedback[tutorial::HudSlot::Energy] = render::RectF { 260.0f, 0.0f, 280.0f, 16.0f };
        if (!tutorial::hud_shows(state.hud_mask, tutorial::HudElement::Items))
            return;
        state.feedback[tutorial::HudSlot::Items] = render::RectF { 0.0f, 248.0f, 16.0f, 112.0f };
        using tutorial::HudSlot;
        constexpr std::array<std::pair<HudSlot, float>, 4> COUNTS { { { HudSlot::Burst, 248.0f },
            { HudSlot::Repel, 264.0f }, { HudSlot::Thor, 296.0f }, { HudSlot::Rocket, 328.0f } } };
        for (auto const& [slot, top] : COUNTS)
            state.feedback[slot] = render::RectF { 0.0f, top, 16.0f, 16.0f };
    }
};

// A lesson's first frame, after the last frame of the lesson before: the drone where that lesson left it, in sight
// above the pilot or out of sight. Neither the guide's panel nor an edge tag may lie on the ship, the panel keeps
// clear of the drone and its name where the lesson is about the drone, and a drone in sight needs no tag.
TEST(TutorialGameView, ALessonsFirstFramePlacesTheGuideClearOfItsShips)
{
    struct Case {
        char const* name;
        uint64_t before;
        uint64_t stage;
        /// Tiles above the pilot.
        int32_t drone_above;
        std::optional<std::string> tag;
    };
    Case const cases[] = {
        { "the duel after the held game menu, the drone in sight under the top place", 13, 14, 17, std::nullopt },
        { "the duel, the drone out of sight above", 13, 14, 40, "^ Drone" },
        { "the repel lesson, the drone coming from its circle over the top", 9, 10, 17, std::nullopt },
    };
    auto const& stages = tutorial::tutorial_stages();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicRectsHud hud;
        TutorialRig rig;
        rig.sink.set_surface(800.0f, 600.0f);
        rig.settings.show_chat = true;
        auto& drone = rig.target(tutorial::COMPANION_ID, 512 * 16 + 8, (512 - c.drone_above) * 16 + 8);
        auto const lesson = [&](uint64_t stage) {
            rig.director().current_stage = stage;
            rig.director().stage_started = true;
            rig.director().hud_mask = stages[stage].hud_mask;
            rig.frame.menu_open = stages[stage].menu_stage;
        };
        // The lesson before, with the drone circling its station.
        lesson(c.before);
        drone.position.y = (488 * 16 + 8) * 1000;
        rig.draw(hud);
        lesson(c.stage);
        drone.position.y = ((512 - c.drone_above) * 16 + 8) * 1000;
        rig.draw(hud);

        auto const& guide = rig.guide_panel();
        int32_t const drone_y = 300 - c.drone_above * 16;
        auto const on_ship = [](game_view::PanelCommand const& panel) {
            return panel.left < 400 + 18 && panel.right > 400 - 18 && panel.top < 300 + 18 && panel.bottom > 300 - 18;
        };
        std::vector<game_view::PanelCommand> tags;
        for (auto const& panel : rig.sink.panels) {
            EXPECT_FALSE(on_ship(panel)) << "a panel from (" << panel.left << ", " << panel.top << ") to ("
                                         << panel.right << ", " << panel.bottom << ") lies on the ship";
            if (&panel != &guide)
                tags.push_back(panel);
        }
        if (c.tag) {
            ASSERT_EQ(tags.size(), 1u);
            ASSERT_TRUE(rig.sink.find_text(*c.tag));
            EXPECT_GE(tags[0].top, 16) << "below the energy bar";
            continue;
        }
        EXPECT_TRUE(tags.empty()) << "the drone is in sight";
        EXPECT_FALSE(drone_y + 18 > guide.top && drone_y - 18 < guide.bottom) << "the drone under the panel";
        auto const name = std::find_if(rig.sink.texts.begin(), rig.sink.texts.end(),
            [](auto const& text) { return text.text == "Drone" && text.layer < game_view::GUIDE_TEXT_LAYER; });
        ASSERT_NE(name, rig.sink.texts.end()) << "the drone's name is drawn";
        EXPECT_FALSE(name->y + 12 > guide.top && name->y < guide.bottom) << "its name under the panel at " << name->y;
    }
}

// The HUD's rectangles on a screen of `width` x `height` units as the classic HUD, the radar and the chat record
// them: the energy bar at the top middle, the item column at the left edge above the ship's row, the radar at the
// bottom right, the chat's lines at the bottom left.
class ScreenRectsHud final : public NoHud {
public:
    ScreenRectsHud(float width, float height)
        : m_width(width)
        , m_height(height)
    {
    }
    std::optional<uint32_t> draw_chat(session::World const&, game_view::HudInputs const&, game_view::ViewSink&) override
    {
        return static_cast<uint32_t>(m_height) - 40;
    }
    void draw_classic_hud(session::World const&, GameSettings const&, render::GameSprites const&,
        game_view::GameViewState& state, game_view::ViewSink&) override
    {
        float const bar = std::min(280.0f, m_width * 0.45f);
        state.feedback[tutorial::HudSlot::Energy] = render::RectF { (m_width - bar) / 2.0f, 0.0f, bar, 16.0f };
        if (tutorial::hud_shows(state.hud_mask, tutorial::HudElement::Items))
            state.feedback[tutorial::HudSlot::Items] = render::RectF { 0.0f, m_height / 2.0f - 52.0f, 16.0f, 112.0f };
    }
    void draw_radar(session::World const&, GameSettings const&, render::GameSprites const&,
        game_view::GameViewState& state, game_view::ViewSink&) override
    {
        float const side = std::floor(m_width / 6.0f / 4.0f) * 4.0f;
        state.feedback[tutorial::HudSlot::Radar]
            = render::RectF { m_width - side - 6.0f, m_height - side - 6.0f, side, side };
    }

private:
    float m_width;
    float m_height;
};

// Every lesson in a small window and the usual ones, each lesson's HUD shown: no panel of the guide lies on the own
// ship in the middle of the screen, an edge tag neither, and every row of the guide is drawn on a panel (in a window
// too small for the whole guide above or below the ship, its rows stand above and below the ship's).
TEST(TutorialGameView, EveryLessonLeavesTheShipInSightInWindowsSmallAndLarge)
{
    struct Size {
        float width;
        float height;
        bool split_allowed;
    };
    constexpr Size sizes[] { { 320.0f, 240.0f, true }, { 640.0f, 480.0f, false }, { 800.0f, 600.0f, false } };
    auto const& stages = tutorial::tutorial_stages();
    input::KeyMap keys;
    input::bind_default_keys(keys);
    for (auto const& size : sizes) {
        for (uint64_t stage = 0; stage < stages.size(); ++stage) {
            SCOPED_TRACE(std::to_string(static_cast<int>(size.width)) + " x "
                + std::to_string(static_cast<int>(size.height)) + ", lesson " + std::to_string(stage + 1));
            TutorialRig rig;
            rig.sink.set_surface(size.width, size.height);
            rig.settings.show_chat = true;
            rig.frame.key_map = &keys;
            rig.director().current_stage = stage;
            rig.director().stage_started = true;
            rig.director().hud_mask = stages[stage].hud_mask;
            rig.frame.menu_open = stages[stage].menu_stage;
            ScreenRectsHud hud(size.width, size.height);
            rig.draw(hud);

            auto const middle_x = static_cast<int32_t>(size.width) / 2;
            auto const middle_y = static_cast<int32_t>(size.height) / 2;
            // The ship's frame is 36 units; a panel's bevel reaches 2 units past its edges.
            for (auto const& panel : rig.sink.panels) {
                EXPECT_FALSE(panel.left - 2 < middle_x + 18 && panel.right + 2 > middle_x - 18
                    && panel.top - 2 < middle_y + 18 && panel.bottom + 2 > middle_y - 18)
                    << "a panel from (" << panel.left << ", " << panel.top << ") to (" << panel.right << ", "
                    << panel.bottom << ") lies on the ship";
            }
            EXPECT_TRUE(size.split_allowed || rig.state.tutorial_guide_place != game_view::GuidePlace::Split);

            auto const guide = tutorial::tutorial_guide(
                rig.director(), rig.world.get().tutorial_progress, keys, game_view::guide_facts(rig.world.get()));
            auto const columns = static_cast<std::size_t>(
                std::clamp((static_cast<int32_t>(size.width) - 32) / 8, int32_t { 16 }, int32_t { 72 }));
            std::vector<std::string> rows { guide.title, guide.lesson };
            for (auto const* text : { &guide.lines[0], &guide.progress }) {
                if (!text->empty()) {
                    for (auto const& row : game_view::wrap_words(*text, columns))
                        rows.push_back(row);
                }
            }
            for (std::size_t i = 1; i < guide.lines.size(); ++i) {
                for (auto const& row : game_view::wrap_words(guide.lines[i], columns))
                    rows.push_back(row);
            }
            if (guide.skip)
                rows.push_back("F9: skip the tutorial");
            for (auto const& row : rows) {
                auto const text = std::find_if(rig.sink.texts.begin(), rig.sink.texts.end(),
                    [&](auto const& t) { return t.text == row && t.layer >= game_view::GUIDE_TEXT_LAYER_UNDER_MENU; });
                ASSERT_NE(text, rig.sink.texts.end()) << "the row \"" << row << "\" is not drawn";
                bool const on_a_panel = std::any_of(rig.sink.panels.begin(), rig.sink.panels.end(),
                    [&](auto const& panel) { return text->y > panel.top && text->y + 12 < panel.bottom; });
                EXPECT_TRUE(on_a_panel) << row;
            }
        }
    }
}

// A window too small for every row even above and below the ship: the last instructions are left out, and the
// lesson's title, its progress, the skip key and the ship stay in sight.
TEST(TutorialGameView, AWindowTooSmallForEveryRowLeavesOutTheLastInstructions)
{
    TutorialRig rig;
    rig.sink.set_surface(320.0f, 200.0f);
    rig.director().current_stage = 1;
    rig.draw();
    EXPECT_EQ(rig.state.tutorial_guide_place, game_view::GuidePlace::Split);
    for (auto const* text :
        { "Thrust", "Lesson 2 of 16", "Up thrusts forward; hold Shift as", "Pad 1 of 3", "F9: skip the tutorial" })
        EXPECT_TRUE(rig.sink.find_text(text)) << text;
    EXPECT_FALSE(rig.sink.find_text("turn around and thrust to slow down."));
    for (auto const& panel : rig.sink.panels) {
        EXPECT_FALSE(panel.left < 160 + 20 && panel.right > 160 - 20 && panel.top < 100 + 20 && panel.bottom > 100 - 20)
            << "a panel from (" << panel.left << ", " << panel.top << ") to (" << panel.right << ", " << panel.bottom
            << ") lies on the ship";
        EXPECT_GE(panel.top, 2);
        EXPECT_LE(panel.bottom, 198);
    }
}

TEST(TutorialGameView, TheGuideCountsWhatTheWorldHolds)
{
    TutorialRig rig;
    rig.world.flying(1, 812'345, 1'600'000);
    rig.director().current_stage = 3;
    rig.draw();
    EXPECT_TRUE(rig.sink.find_text("Energy 812 (the goal: below 50)"));

    rig.director().current_stage = 12;
    rig.world.world().chat.input_open = true;
    rig.world.world().chat.input_line = "hi \xe9";
    rig.draw();
    EXPECT_TRUE(rig.sink.find_text("You type: hi \xc3\xa9_")) << "the line's Windows-1252 shown as it is typed";
    // The default keys bind nothing to open the chat line: the first letter starts it, and the line holds text while
    // it is not open.
    rig.world.world().chat.input_open = false;
    rig.world.world().chat.input_line = "hello";
    rig.draw();
    EXPECT_TRUE(rig.sink.find_text("You type: hello_")) << "the line typed without Enter first";
    rig.world.world().chat.input_line.clear();
    rig.draw();
    EXPECT_FALSE(rig.sink.find_text("You type: _")) << "no line, nothing typed";

    // The game menu lesson: the newest timed message, the answer to the menu's last key, which the held menu hides.
    rig.director().current_stage = 13;
    auto& messages = rig.world.world().timed_messages;
    simulation::show_timed_message(messages, "The tutorial flies one ship.", simulation::TextColour::Yellow);
    simulation::show_timed_message(messages, "This lesson hides the statbox.", simulation::TextColour::Yellow);
    messages.slots[0].timer -= 30;
    rig.frame.menu_open = true;
    rig.draw();
    EXPECT_TRUE(rig.sink.find_text("This lesson hides the statbox.")) << "the newest answer, in the guide";
    EXPECT_FALSE(rig.sink.find_text("The tutorial flies one ship.")) << "neither the older nor the timed messages";
    rig.frame.menu_open = false;

    rig.director().current_stage = 2;
    rig.director().hold_active = true;
    rig.director().hold_start = 1000;
    rig.world.tick(1320);
    rig.draw();
    EXPECT_TRUE(rig.sink.find_text("On the pad: 3 of 5 seconds"));
}

TEST(TutorialGameView, TheGuideGoesAFewSecondsAfterTheTutorialEnds)
{
    TutorialRig rig;
    rig.director().current_stage = 15;
    rig.world.tick(5000);
    rig.draw();
    EXPECT_EQ(rig.sink.panels.size(), 1u);
    EXPECT_FALSE(rig.state.tutorial_end_tick);

    rig.director().pace.done = true;
    tutorial::read_outbox_line(rig.world.world().tutorial_progress, R"({"kind":"complete"})");
    struct Case {
        uint32_t tick;
        bool shown;
    };
    // Counted from the first frame that finds it over, not from any tick of the director.
    Case const cases[] { { 6000, true }, { 6000 + game_view::GUIDE_TICKS_AFTER_END - 1, true },
        { 6000 + game_view::GUIDE_TICKS_AFTER_END, false }, { 90000, false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.tick);
        rig.world.tick(c.tick);
        rig.draw();
        EXPECT_EQ(rig.sink.panels.size(), c.shown ? 1u : 0u);
        EXPECT_EQ(rig.sink.find_text("Tutorial complete").has_value(), c.shown);
    }
    // A tutorial that runs again brings it back.
    rig.director().pace.done = false;
    rig.draw();
    EXPECT_EQ(rig.sink.panels.size(), 1u);
    EXPECT_FALSE(rig.state.tutorial_end_tick);
}

TEST(TutorialGameView, LongLinesWrapAtWordsToFitANarrowScreen)
{
    struct Case {
        std::string_view text;
        std::size_t columns;
        std::vector<std::string> expected;
    };
    Case const cases[] = {
        { "Hold Left or Right to turn", 12, { "Hold Left or", "Right to", "turn" } },
        { "fits", 10, { "fits" } },
        { "", 10, { "" } },
        { "  spaced   words  ", 20, { "spaced words" } },
        { "abcdefghijklmnop xy", 6, { "abcdef", "ghijkl", "mnop", "xy" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(game_view::wrap_words(c.text, c.columns), c.expected);
    }

    // At 320 units wide the guide's rows still fit inside the screen, the keys' prompts on rows of their own. The
    // guide is too tall there to stand whole above or below the ship: its rows are split around the ship's.
    TutorialRig rig;
    rig.director().current_stage = 11;
    rig.sink.set_surface(320.0f, 240.0f);
    rig.draw();
    auto const advance = rig.sink.find_text("Press F8 to continue");
    auto const skip = rig.sink.find_text("F9: skip the tutorial");
    ASSERT_TRUE(advance && skip);
    EXPECT_GT(skip->y, advance->y);
    ASSERT_EQ(rig.state.tutorial_guide_place, game_view::GuidePlace::Split);
    ASSERT_EQ(rig.sink.panels.size(), 2u);
    for (auto const& panel : rig.sink.panels) {
        EXPECT_GE(panel.left, 2);
        EXPECT_LE(panel.right, 318);
    }
    for (auto const& text : rig.sink.texts) {
        if (text.layer == game_view::GUIDE_TEXT_LAYER && text.align == render::TextAlign::Left) {
            auto const panel = std::find_if(rig.sink.panels.begin(), rig.sink.panels.end(),
                [&](auto const& p) { return text.y > p.top && text.y < p.bottom; });
            ASSERT_NE(panel, rig.sink.panels.end()) << text.text;
            EXPECT_GE(text.x, panel->left) << text.text;
            EXPECT_LE(text.x + static_cast<int32_t>(text.text.size()) * 8, panel->right) << text.text;
        }
    }
}

}
}
