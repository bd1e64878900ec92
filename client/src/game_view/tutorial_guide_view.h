// The offline tutorial in the game view: the time controls and HUD mask the frame takes from the director, and
// the on-screen guide (the lesson's title, instructions and progress, and the keys that move on and skip) in a
// panel at the top of the screen, clear of the own ship in the middle; the pads a lesson names carry their
// marks ("1", "h"), the one to fly to is outlined and, while it is off screen, pointed at from the edge of the
// view.
#pragma once

#include "client/world.h"
#include "game_view/game_view.h"
#include "game_view/view_sink.h"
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
inline constexpr uint8_t GUIDE_PANEL_LAYER = 17;
inline constexpr uint8_t GUIDE_TEXT_LAYER = 18;
inline constexpr float GUIDE_PANEL_OPACITY = 1.0f;

// Font colours of the guide's rows.
inline constexpr uint8_t GUIDE_TITLE_COLOUR = 4;
inline constexpr uint8_t GUIDE_LESSON_COLOUR = 2;
inline constexpr uint8_t GUIDE_TEXT_COLOUR = 0;
inline constexpr uint8_t GUIDE_PROGRESS_COLOUR = 1;
inline constexpr uint8_t GUIDE_KEY_COLOUR = 4;

/// The tutorial's time controls and HUD mask for the frame; none without a director. A finished tutorial lets
/// time run as usual.
std::optional<TutorialView> tutorial_view_of(client::World const& world);

/// The words of `text` in lines of at most `columns` glyphs; a word longer than a line is cut. At least one line.
std::vector<std::string> wrap_words(std::string_view text, std::size_t columns);

/// How long the guide stays once the tutorial is over, ticks.
inline constexpr int32_t GUIDE_TICKS_AFTER_END = 800;

/// Whether the guide is drawn at `tick`: while the tutorial runs, and for GUIDE_TICKS_AFTER_END ticks after
/// `end_tick`, which records when the frames first found it over.
bool guide_visible(client::World const& world, uint32_t tick, std::optional<uint32_t>& end_tick);

/// What the guide counts of the World beside its director: the tick, the own ship's energy, the chat line typed.
tutorial::GuideFacts guide_facts(client::World const& world);

/// Draws the guide for the World's director with the player's keys, and the marks on the pads it names; nothing
/// without a director.
void draw_tutorial_guide(client::World const& world, input::KeyMap const& keys, ViewSink& sink);

/// Draws a guide model's panel and its rows; returns the first interface row below the panel.
int32_t draw_guide(tutorial::TutorialGuide const& guide, ViewSink& sink);

/// Draws the marks on the guide's pads where they are on screen (the field below `field_top`), outlines the next
/// pad, and points to the next pad from the edge of the field while it is off screen.
void draw_guide_pads(tutorial::TutorialGuide const& guide, int32_t field_top, ViewSink& sink);

}
