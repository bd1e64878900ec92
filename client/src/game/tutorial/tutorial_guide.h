// The on-screen guide of the offline tutorial, as a model the HUD draws: the lesson's title and instructions,
// its progress as the director's outbox lines tell it, the prompt whose key moves on at the lessons that wait
// for it, and the key that skips the tutorial. Without it three lessons (radar, esc, done) could never end:
// they wait for an "advance" command that only a player's key can send.
//
// The guide's keys are unbound in the default key map, so they act in every lesson without taking a key the
// lesson teaches; the application routes them before the key map (guide_command_for_key) and posts the command
// as a tutorial text.
#pragma once

#include "input/key_code.h"
#include "input/key_map.h"
#include "tutorial/tutorial_director.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::tutorial {

/// Moves on at the lessons that wait for the player.
inline constexpr input::KeyCode GUIDE_ADVANCE_KEY = input::KeyCode::F8;
/// Ends the tutorial at once.
inline constexpr input::KeyCode GUIDE_SKIP_KEY = input::KeyCode::F9;

/// What the guide has learnt from the outbox lines of the lesson running now.
struct GuideProgress {
    /// The lesson the lines are about (the last stage line's index).
    uint64_t stage { 0 };
    /// The progress text, empty until a line gives one.
    std::string text;
    /// A wrong weapon met a target since the last progress.
    bool deflected { false };
    /// How the tutorial ended: "complete", "skip" or "reveal"; empty while it runs.
    std::string ended;
    /// The outbox lines of the latest session step, oldest first (the outbox itself is emptied every step).
    std::vector<std::string> step_lines;
};

/// Takes one outbox line into the progress. Lines the guide has no use for (state, anchors) and lines that are
/// not the director's are passed over.
void read_outbox_line(GuideProgress& progress, std::string_view line);

/// A key the guide shows and what it posts.
struct GuidePrompt {
    input::KeyCode key { input::KeyCode::F8 };
    /// The key's name as shown ("F8").
    std::string key_label;
    std::string text;
    /// The tutorial command the key posts.
    std::string_view command;
};

/// A ship of the session where it is drawn now.
struct GuideShip {
    player::PlayerId id { player::NO_PLAYER };
    /// Thousandths of a pixel.
    player::IntVec2 position;
};

/// What the guide shows of the session beside the director and its lines: live figures some lessons count.
struct GuideFacts {
    /// The session's current tick: the brake lesson counts its hold with it.
    uint32_t tick { 0 };
    /// The own ship's energy, thousandths of a point; none without an own ship.
    std::optional<uint32_t> energy;
    /// The chat line being typed (UTF-8), while it is open or holds text.
    std::optional<std::string> typing;
    /// The newest timed message (UTF-8): in the game menu lesson, the answer to the menu's last key. The lesson holds
    /// the menu open, and an open menu hides the timed messages.
    std::optional<std::string> answer;
    /// The live target ships and the drone, those that are alive and have a position.
    std::vector<GuideShip> ships;
};

/// A pad the lesson names, with the mark the view draws on it.
struct GuidePad {
    TileXY tile;
    /// "1", "2", "3" or "h".
    std::string mark;
    /// The pad to fly to now: outlined, and pointed at from the edge of the view while it is off screen.
    bool next { false };
    bool operator==(GuidePad const&) const = default;
};

/// A ship the lesson asks the player to hit, pointed at from the edge of the view while it is off screen.
struct GuideTarget {
    /// Thousandths of a pixel.
    player::IntVec2 position;
    /// "Target" or "Drone".
    std::string mark;
    bool operator==(GuideTarget const&) const = default;
};

/// The guide as the HUD draws it.
struct TutorialGuide {
    std::string title;
    /// One to three lines of instructions.
    std::vector<std::string> lines;
    /// "Lesson 3 of 16".
    std::string lesson;
    /// How far the player is with the lesson's goal ("Pad 2 of 3", "Targets 1 of 2"); empty where there is
    /// nothing to count.
    std::string progress;
    /// The lesson's goal is met: the next one follows shortly.
    bool lesson_complete { false };
    /// Said once the goal is met.
    std::string complete_note;
    /// The tutorial is over; only the title and the lines are shown.
    bool finished { false };
    /// The key that moves on, at the lessons that wait for it.
    std::optional<GuidePrompt> advance;
    /// The key that skips the tutorial, while it runs.
    std::optional<GuidePrompt> skip;
    /// The pads the lesson names (the numbered waypoints, the brake pad h), each with its mark.
    std::vector<GuidePad> pads;
    /// The ships the lesson's hits count, while its goal is not met.
    std::vector<GuideTarget> targets;
    /// Ships the lesson shows the player without asking for hits (the drone that drops bombs in the repel
    /// lesson): the panel keeps clear of them, and no edge tag points to them.
    std::vector<GuideTarget> watched;
};

/// The guide for the director's state, the progress read from its lines and the session's live figures. The
/// instructions name the keys `keys` binds to the actions they mention.
TutorialGuide tutorial_guide(TutorialDirector const& director, GuideProgress const& progress, input::KeyMap const& keys,
    GuideFacts const& facts = {});

/// The tutorial's answer to Escape on the game menu its lesson holds open: the menu stays, and the guide's key goes on.
std::string held_menu_answer();

/// The tutorial command a guide key posts now: "advance" at a lesson that waits for it, "skip" while the
/// tutorial runs; none for any other key or state.
std::optional<std::string_view> guide_command_for_key(TutorialDirector const& director, input::KeyCode key);

}
