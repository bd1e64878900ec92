// The guide's texts and what it reads from the outbox lines.
#include "tutorial/tutorial_guide.h"

#include "base/game_time.h"
#include "input/key_display.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

namespace quellix::tutorial {

namespace {

// One lesson's guide text: a title and up to three lines, where an empty line is not shown.
struct LessonText {
    std::string_view title;
    /// Action names between braces become the keys bound to them.
    std::string_view first;
    std::string_view second;
    std::string_view third {};
};

// One per lesson, in the order of the lesson table. They name only what the player can see: the pads carry the
// marks the view draws on them.
constexpr std::array<LessonText, STAGE_COUNT> LESSONS { {
    { "Turning", "Hold {MoveLeft} or {MoveRight} to turn your ship.", "Turn one full circle in one direction." },
    // Reverse thrust is the next lesson's, so the key does nothing here; a newcomer who tries it to brake learns
    // from the guide why, and what slows the ship instead.
    { "Thrust", "{MoveForward} thrusts forward; hold {Afterburner} as well to go faster.",
        "Fly over the three numbered pads, 1, 2 and 3, in that order.",
        "No brakes yet ({MoveBackward} comes next): turn around and thrust to slow down." },
    { "Braking", "{MoveBackward} slows you down and backs you up.",
        "Come to rest on the pad marked h and stay on it for five seconds." },
    { "Energy", "Your energy is your shield and your ammunition at once.",
        "Hold {Bullet} to fire your guns until the energy falls below 50." },
    { "Targets", "Shoot the targets with your guns ({Bullet}). They come one at a time.",
        "The second one patrols its lane: lead your shots." },
    { "Bombs", "Bullets glance off this target: fire a bomb at it with {Bomb}.",
        "A bomb that misses bursts on the wall behind the target." },
    { "Mines", "Lay a mine with {Mine} and hold still.", "The drone flies to your newest mine: let it blow up on it." },
    { "Burst", "A burst throws a ring of bouncing shards. Fire all three with {Burst}.", "" },
    { "Rockets", "A rocket gives you a short, fast boost. Use all three with {Rocket}.", "" },
    { "Thor's hammer", "A thor flies through walls. Fire all three with {Thor}.", "" },
    { "Repels", "The drone hovers above you and drops bombs.", "Push them away with {Repel}; use all three repels." },
    { "Radar", "The radar in the lower right corner maps the arena around you; the dots are ships.",
        "Hold {FullRadar} to see the whole arena." },
    { "Chat", "Press Enter, type a greeting and press Enter again.", "The drone will answer you." },
    // The lesson holds the menu open, so Escape cannot close it here; the keys named are those that act.
    { "Game menu", "Escape opens the game menu in play: ships, settings, keys and more.",
        "Here it stays open: G opens the settings and Escape closes them again." },
    { "Duel", "The drone fights back now. Hit it three times.", "The harbour below the hall is a safe zone." },
    { "Ready to fly", "That is everything the ship can do.", "Fly on here as long as you like." },
} };

// Indexed by a UseUpItem lesson's goal variant, in the same order as the director's item counters.
constexpr std::array<std::string_view, 4> ITEM_NAMES { "Bursts", "Rockets", "Thors", "Repels" };
// The director's energy is in thousandths of a point, and integer division drops the rest: 49 600
// shows as 49.
constexpr uint32_t ENERGY_UNITS_PER_POINT = 1000;

// An unknown action name comes back as written, without its braces; a bound action shows the label
// of its first binding only.
std::string key_for(std::string_view action_name, input::KeyMap const& keys)
{
    auto const action = input::action_from_name(action_name);
    if (!action)
        return std::string(action_name);
    auto const bindings = keys.bindings_for_action(*action);
    auto const labels = input::binding_labels(bindings);
    if (labels.empty())
        return "(no key)";
    return labels.front();
}

// The text with every {Action} replaced by its key.
std::string with_keys(std::string_view text, input::KeyMap const& keys)
{
    // Copies the text up to each braced name and then the name's key; a '{' without a later '}'
    // ends the loop, and the rest is copied unchanged with its brace.
    std::string result;
    while (!text.empty()) {
        auto const open = text.find('{');
        auto const close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            result += text;
            break;
        }
        result += text.substr(0, open);
        result += key_for(text.substr(open + 1, close - open - 1), keys);
        text.remove_prefix(close + 1);
    }
    return result;
}

// The value of a member of a one-line JSON object as the director writes it: a quoted text or a number.
std::optional<std::string_view> member(std::string_view line, std::string_view name)
{
    // Finds the first place the quoted name and colon appear; a quoted value ends at the next
    // quote, any other value at the next comma or closing brace.
    auto const key = fmt::format("\"{}\":", name);
    auto const at = line.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    // For {"kind":"used","left":2} and the name left, the value is "2".
    auto value = line.substr(at + key.size());
    if (value.starts_with('"')) {
        value.remove_prefix(1);
        auto const end = value.find('"');
        return end == std::string_view::npos ? std::nullopt : std::optional(value.substr(0, end));
    }
    auto const end = value.find_first_of(",}");
    return end == std::string_view::npos ? std::nullopt : std::optional(value.substr(0, end));
}

// The whole value must parse as an unsigned number: "-1" fails to parse, and "2.5" stops at the
// dot, so both give none.
std::optional<uint64_t> member_number(std::string_view line, std::string_view name)
{
    auto const text = member(line, name);
    if (!text)
        return std::nullopt;
    uint64_t value = 0;
    auto const [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc {} || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

std::string_view item_name(TutorialStage const& stage)
{
    // Any variant beyond the four names shows as "Items".
    return stage.goal_variant < ITEM_NAMES.size() ? ITEM_NAMES[stage.goal_variant] : "Items";
}

// The count a lesson shows before (or without) a line of the director about it.
std::string live_progress(TutorialDirector const& director, TutorialStage const& stage, GuideFacts const& facts)
{
    // The director's and the session's own figures; the counts that only the outbox lines advance
    // show their starting value.
    bool const met = director.stage_complete;
    switch (stage.goal) {
    case TutorialGoal::Rotate: {
        // Percent of the goal turned in one direction: a total of -18 with a goal of 40 gives 18 *
        // 100 / 40 = 45%; the goal is at least 1, so a zero goal cannot divide by zero.
        auto const turned = met ? uint64_t { stage.goal_amount }
                                : static_cast<uint64_t>(std::abs(int64_t { director.rotation_total }));
        uint64_t const goal = std::max<uint64_t>(stage.goal_amount, 1);
        return fmt::format("Circle {}% turned", std::min<uint64_t>(turned * 100 / goal, 100));
    }
    case TutorialGoal::Waypoints: {
        auto const count = stage.waypoints.size();
        if (met || director.waypoints_reached >= count)
            return fmt::format("All {} pads reached", count);
        // Numbered from 1: after one pad reached this reads "Pad 2 of 3".
        return fmt::format("Pad {} of {}", director.waypoints_reached + 1, count);
    }
    case TutorialGoal::HoldPosition: {
        uint64_t const goal_seconds = base::ticks_to_whole_seconds(stage.goal_parameter);
        uint64_t held_seconds = goal_seconds;
        if (!met) {
            // A tick difference below zero counts as no time held, and the seconds shown never
            // exceed the goal's.
            int64_t const held = director.hold_active ? base::tick_diff(facts.tick, director.hold_start) : 0;
            held_seconds = std::min<uint64_t>(
                base::ticks_to_whole_seconds(static_cast<uint64_t>(std::max<int64_t>(held, 0))), goal_seconds);
        }
        return fmt::format("On the pad: {} of {} seconds", held_seconds, goal_seconds);
    }
    case TutorialGoal::DrainEnergy: {
        // Once the goal is met, the figure that met it: the ship recharges while the next lesson waits.
        auto const energy = met && director.goal_energy ? director.goal_energy : facts.energy;
        // Without an energy figure the lesson shows no count.
        if (!energy)
            return {};
        return fmt::format("Energy {} (the goal: below {})", *energy / ENERGY_UNITS_PER_POINT,
            stage.goal_amount / ENERGY_UNITS_PER_POINT);
    }
    case TutorialGoal::DestroyTargets:
        if (stage.goal_variant == 2)
            return "Mine hits on the drone: 0 of 1";
        return fmt::format("Targets 0 of {}", stage.goal_parameter);
    case TutorialGoal::UseUpItem:
        return fmt::format("{} left: {}", item_name(stage), LESSON_ITEMS);
    case TutorialGoal::SendChat:
        // While the delayed answer is still queued the pilot sees it coming; once it has left the
        // queue the answer's text is shown.
        if (director.chat_sent) {
            if (director.delayed_chat.empty())
                return fmt::format("Drone: {}", GREETING_TEXT);
            return "Sent! The drone is answering...";
        }
        // The line being typed is shown with an underscore as its cursor.
        if (facts.typing)
            return fmt::format("You type: {}_", *facts.typing);
        return {};
    case TutorialGoal::Duel:
        return fmt::format("Hits 0 of {}", stage.goal_amount);
    case TutorialGoal::Manual:
        return {};
    }
    return {};
}

// The pads a lesson names: the numbered waypoints (the next one to fly to first in line) and the brake pad.
std::vector<GuidePad> lesson_pads(TutorialDirector const& director, TutorialStage const& stage)
{
    // Only the next pad to fly to is marked, and none once the lesson is complete or all pads are
    // reached.
    std::vector<GuidePad> pads;
    if (stage.goal == TutorialGoal::Waypoints) {
        for (std::size_t number = 0; number < stage.waypoints.size(); ++number)
            pads.push_back({ stage.waypoints[number], fmt::format("{}", number + 1),
                number == director.waypoints_reached && !director.stage_complete });
    } else if (stage.goal == TutorialGoal::HoldPosition) {
        pads.push_back({ stage.goal_tile, "h", !director.stage_complete });
    }
    return pads;
}

// The ships a lesson's hits count: its live targets, and the drone where hits on it count, except while it waits
// at its dock outside the hall, where no shot reaches it.
std::vector<GuideTarget> lesson_targets(
    TutorialDirector const& director, TutorialStage const& stage, GuideFacts const& facts)
{
    // Lists nothing once the lesson is complete; only destroy lessons list their live target
    // ships.
    std::vector<GuideTarget> targets;
    if (director.stage_complete)
        return targets;
    bool const destroy = stage.goal == TutorialGoal::DestroyTargets;
    // The drone is a target in the mine lesson (variant 2) and in the duel.
    bool const drone = (destroy && stage.goal_variant == 2) || stage.goal == TutorialGoal::Duel;
    for (auto const& ship : facts.ships) {
        bool const dummy = destroy && std::any_of(director.dummies.begin(), director.dummies.end(), [&](auto const& d) {
            return d.id == ship.id;
        });
        if (dummy)
            targets.push_back({ ship.position, "Target" });
        else if (drone && ship.id == COMPANION_ID && ship.position != COMPANION_DOCK)
            targets.push_back({ ship.position, "Drone" });
    }
    return targets;
}

// The drone where the lesson is about what it does (hovering above the pilot and dropping bombs) without its
// hits counting.
std::vector<GuideTarget> lesson_watched(TutorialStage const& stage, GuideFacts const& facts)
{
    // Only the escort lesson watches the drone.
    std::vector<GuideTarget> watched;
    if (stage.companion != CompanionMode::Escort)
        return watched;
    for (auto const& ship : facts.ships) {
        if (ship.id == COMPANION_ID)
            watched.push_back({ ship.position, "Drone" });
    }
    return watched;
}

// Pairs a key with its short name, the text and the command a press of it sends.
GuidePrompt prompt(input::KeyCode key, std::string text, std::string_view command)
{
    return { key, std::string(input::key_short_name(key)), std::move(text), command };
}

}

// Updates the guide's view of progress from one outbox line; a line without a kind, or of a kind
// not tested here such as "state" or "anchors", changes nothing.
void read_outbox_line(GuideProgress& progress, std::string_view line)
{
    auto const kind = member(line, "kind");
    if (!kind)
        return;
    auto const& stages = tutorial_stages();
    // Read before a stage line can change the index, so the other kinds are phrased for the lesson
    // the guide already shows.
    auto const& stage = stages[std::min<uint64_t>(progress.stage, stages.size() - 1)];
    if (*kind == "stage") {
        auto const index = member_number(line, "index");
        if (!index)
            return;
        // A new lesson drops the previous lesson's text and its deflect note.
        progress.stage = std::min<uint64_t>(*index, STAGE_COUNT - 1);
        progress.text.clear();
        progress.deflected = false;
    } else if (*kind == "progress") {
        auto const value = member_number(line, "value");
        if (!value)
            return;
        // A progress line clears the deflect note, and its phrasing depends on the lesson kind.
        progress.deflected = false;
        if (stage.goal == TutorialGoal::Duel)
            progress.text = "The drone is down!";
        else if (stage.goal == TutorialGoal::DestroyTargets && stage.goal_variant == 2)
            progress.text = "Your mine got the drone!";
        else
            progress.text = fmt::format("Targets {} of {}", *value, stage.goal_parameter);
    } else if (*kind == "hit") {
        auto const left = member_number(line, "left");
        // Shown as hits made: a "left" of 2 with a goal of 3 reads "Hits 1 of 3"; a "left" not
        // below the goal is ignored.
        if (left && *left < stage.goal_amount)
            progress.text = fmt::format("Hits {} of {}", stage.goal_amount - *left, stage.goal_amount);
    } else if (*kind == "used") {
        auto const left = member_number(line, "left");
        if (!left)
            return;
        progress.text = fmt::format("{} left: {}", item_name(stage), *left);
    } else if (*kind == "deflect") {
        // Kept until the next stage or progress line.
        progress.deflected = true;
    } else if (*kind == "complete" || *kind == "skip" || *kind == "reveal") {
        // Remembers how the tutorial ended, which picks the finished title.
        progress.ended = std::string(*kind);
    }
}

// Builds what the guide shows this frame; once the tutorial is done only the finished screen is
// built.
TutorialGuide tutorial_guide(
    TutorialDirector const& director, GuideProgress const& progress, input::KeyMap const& keys, GuideFacts const& facts)
{
    TutorialGuide guide;
    if (director.pace.done) {
        guide.finished = true;
        // Only a tutorial that ran to its end reads "Tutorial complete"; skip and reveal give
        // "Tutorial over".
        guide.title = progress.ended == "complete" ? "Tutorial complete" : "Tutorial over";
        guide.lines = { "Fly on as long as you like; Escape then Q leaves." };
        return guide;
    }
    // Clamped like current_stage, so the lesson text index stays inside the table.
    auto const index = std::min<uint64_t>(director.current_stage, STAGE_COUNT - 1);
    auto const& stage = current_stage(director);
    auto const& text = LESSONS[index];
    guide.title = std::string(text.title);
    guide.lines.push_back(with_keys(text.first, keys));
    for (auto const line : { text.second, text.third }) {
        if (!line.empty())
            guide.lines.push_back(with_keys(line, keys));
    }
    guide.lesson = fmt::format("Lesson {} of {}", index + 1, STAGE_COUNT);
    guide.lesson_complete = director.stage_complete;
    if (guide.lesson_complete)
        guide.complete_note = "Well done! The next lesson follows shortly.";
    // The lines' count, once one came for this lesson; until then (and for the lessons without lines) the
    // director's and the session's own figures.
    if (progress.stage == index && !progress.text.empty())
        guide.progress = progress.text;
    else
        guide.progress = live_progress(director, stage, facts);
    // The deflect note, and after it the menu answer, override any count chosen above.
    if (progress.stage == index && progress.deflected)
        guide.progress = "That weapon glances off: use the one this lesson teaches.";
    if (stage.menu_stage && facts.answer)
        guide.progress = *facts.answer;
    guide.pads = lesson_pads(director, stage);
    guide.targets = lesson_targets(director, stage, facts);
    guide.watched = lesson_watched(stage, facts);
    // Manual lessons get the advance prompt, the last one phrased as finishing the tutorial.
    if (stage.goal == TutorialGoal::Manual)
        guide.advance
            = prompt(GUIDE_ADVANCE_KEY, index + 1 == STAGE_COUNT ? "finish the tutorial" : "continue", "advance");
    // Every running lesson offers the skip.
    guide.skip = prompt(GUIDE_SKIP_KEY, "skip the tutorial", "skip");
    return guide;
}

std::string held_menu_answer()
{
    return fmt::format("This lesson holds the menu open: {} goes on.", input::key_short_name(GUIDE_ADVANCE_KEY));
}

// Turns a guide key into a director command; nothing while the tutorial is done, and the advance
// key only in a Manual lesson, where it is tested before the skip key.
std::optional<std::string_view> guide_command_for_key(TutorialDirector const& director, input::KeyCode key)
{
    if (director.pace.done)
        return std::nullopt;
    if (key == GUIDE_ADVANCE_KEY && current_stage(director).goal == TutorialGoal::Manual)
        return "advance";
    if (key == GUIDE_SKIP_KEY)
        return "skip";
    return std::nullopt;
}

}
