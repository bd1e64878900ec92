// The offline tutorial in the game view: the time controls and HUD mask the frame takes from the director, and
// the on-screen guide (the lesson's title, instructions and progress, and the keys that move on and skip) in a
// panel at the top of the screen, clear of the own ship in the middle and of the HUD; the pads a lesson names
// carry their marks ("1", "h"), the one to fly to is outlined and, like the ships the lesson asks the player to
// hit, pointed at from the edge of the view while it is off screen. The guide never hides what its lesson asks
// the player to watch: when the next pad or a target comes under the panel, and while a menu is open (unless what
// the lesson points to is in sight), the panel steps down to the bottom of the screen; with a menu open it lies
// under the menus' layers, so a menu that reaches it still reads whole. In a window too small for the whole panel
// above or below the ship, its rows are split around the ship's rows, and an edge tag never lies on the ship.
#pragma once

#include "game_view/game_view.h"
#include "game_view/view_sink.h"
#include "session/world.h"
#include "tutorial/tutorial_guide.h"

#include <optional>
#include <string>
#include <vector>

namespace quellix::game_view {

/// The guide panel's distance from the top of the screen, interface units.
inline constexpr int32_t GUIDE_TOP = 8;
/// Space between the panel's edge and its text, interface units.
inline constexpr int32_t GUIDE_PADDING = 8;
/// The panel and its text lie above the play field and the HUD.
inline constexpr Layer GUIDE_PANEL_LAYER = Layer::Panels;
inline constexpr Layer GUIDE_TEXT_LAYER = Layer::Top;
/// While a menu is open they lie just below the menus' panels.
inline constexpr Layer GUIDE_PANEL_LAYER_UNDER_MENU = Layer::StatboxPanel;
inline constexpr Layer GUIDE_TEXT_LAYER_UNDER_MENU = Layer::StatboxText;
/// Space kept between the panel and the HUD elements it stays clear of, interface units.
inline constexpr int32_t GUIDE_HUD_GAP = 4;
inline constexpr float GUIDE_PANEL_OPACITY = 1.0f;

// Font colours of the guide's rows.
inline constexpr TextColour GUIDE_TITLE_COLOUR = TextColour::Yellow;
inline constexpr TextColour GUIDE_LESSON_COLOUR = TextColour::Blue;
inline constexpr TextColour GUIDE_TEXT_COLOUR = TextColour::Grey;
inline constexpr TextColour GUIDE_PROGRESS_COLOUR = TextColour::Green;
inline constexpr TextColour GUIDE_KEY_COLOUR = TextColour::Yellow;

/// The tutorial's time controls and HUD mask for the frame; none without a director. A finished tutorial lets
/// time run as usual.
std::optional<TutorialView> tutorial_view_of(session::World const& world);

/// The words of `text` in lines of at most `columns` glyphs; a word longer than a line is cut. At least one line.
std::vector<std::string> wrap_words(std::string_view text, std::size_t columns);

/// How long the guide stays once the tutorial is over, ticks.
inline constexpr int32_t GUIDE_TICKS_AFTER_END = 800;

/// Whether the guide is drawn at `tick`: while the tutorial runs, and for GUIDE_TICKS_AFTER_END ticks after
/// `end_tick`, which records when the frames first found it over.
bool guide_visible(session::World const& world, uint32_t tick, std::optional<uint32_t>& end_tick);

/// What the guide counts of the World beside its director: the tick, the own ship's energy, the chat line typed.
tutorial::GuideFacts guide_facts(session::World const& world);

/// What the frame holds around the guide.
struct GuideSurroundings {
    /// A menu is drawn over the view this frame.
    bool menu_open { false };
    /// The HUD's rectangles this frame (interface units), which the panel keeps clear of.
    std::vector<render::RectF> hud;
};

/// The part of the screen the play field shows around the panel, interface rows: marks and edge tags stay in it.
struct GuideField {
    int32_t top { 0 };
    int32_t bottom { 0 };
};

/// Draws the guide for the World's director with the player's keys, the marks on the pads it names and the edge
/// tags of its off-screen pad and targets; nothing without a director. `place` is where the panel stood in the
/// last frame, and takes where it stands in this one.
void draw_tutorial_guide(session::World const& world, input::KeyMap const& keys, GuideSurroundings const& around,
    GuidePlace& place, ViewSink& sink);

/// Draws a guide model's panel and its rows where `place` (the last frame's) and the surroundings allow, and
/// updates `place`; returns the field the panel leaves to the play field.
GuideField draw_guide(
    tutorial::TutorialGuide const& guide, GuideSurroundings const& around, GuidePlace& place, ViewSink& sink);

/// Draws the marks on the guide's pads where they are in the field, outlines the next pad, and points to the
/// next pad and to each target from the edge of the field while it is outside it. `menu_open` puts the tags
/// under the menus' layers.
void draw_guide_marks(tutorial::TutorialGuide const& guide, GuideField field, bool menu_open, ViewSink& sink);

}
