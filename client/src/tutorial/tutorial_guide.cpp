// The guide's texts and what it reads from the outbox lines.
#include "tutorial/tutorial_guide.h"

#include "input/key_display.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace quellix::tutorial {

namespace {

struct LessonText {
    std::string_view title;
    /// Action names between braces become the keys bound to them.
    std::string_view first;
    std::string_view second;
};

// One per lesson, in the order of the lesson table.
constexpr std::array<LessonText, STAGE_COUNT> LESSONS { {
    { "Turning", "Hold {MoveLeft} or {MoveRight} to turn your ship.", "Turn one full circle in one direction." },
    { "Thrust", "{MoveForward} thrusts forward; hold {Afterburner} as well to go faster.",
        "Fly over the three numbered pads, 1, 2 and 3, in that order." },
    { "Braking", "{MoveBackward} slows you down and backs you up.",
        "Come to rest on the pad marked h and stay on it for five seconds." },
    { "Energy", "The bar is your energy: it is your shield and your ammunition at once.",
        "Fire your guns with {Bullet} until the energy falls below 50." },
    { "Targets", "Shoot the targets with your guns ({Bullet}). They come one at a time.",
        "The second one patrols its lane: lead your shots." },
    { "Bombs", "Bullets glance off this target: fire a bomb at it with {Bomb}.",
        "A bomb that misses bursts on the wall behind the target." },
    { "Mines", "Lay a mine with {Mine} and hold still.", "The drone flies to your newest mine: let it blow up on it." },
    { "Burst", "A burst throws a ring of bouncing shards. Fire all three with {Burst}.", "" },
    { "Rockets", "A rocket gives you a short, fast boost. Use all three with {Rocket}.", "" },
    { "Thor's hammer", "A thor flies through walls. Fire all three with {Thor}.", "" },
    { "Repels", "The drone hovers above you and drops bombs.", "Push them away with {Repel}; use all three repels." },
    { "Radar", "The radar in the corner shows the arena around you.", "Hold {FullRadar} to see the whole map." },
    { "Chat", "Press Enter, type a greeting and press Enter again.", "The drone will answer you." },
    { "Game menu", "Escape opens this menu: ships, settings, keys and leaving the game.",
        "Escape closes it again when you are back in a zone." },
    { "Duel", "The drone fights back now. Hit it three times.", "The harbour below the hall is a safe zone." },
    { "Ready to fly", "That is everything the ship can do.", "Find a zone and fly with others." },
} };

constexpr std::array<std::string_view, 4> ITEM_NAMES { "Bursts", "Rockets", "Thors", "Repels" };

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
    auto const key = fmt::format("\"{}\":", name);
    auto const at = line.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    auto value = line.substr(at + key.size());
    if (value.starts_with('"')) {
        value.remove_prefix(1);
        auto const end = value.find('"');
        return end == std::string_view::npos ? std::nullopt : std::optional(value.substr(0, end));
    }
    auto const end = value.find_first_of(",}");
    return end == std::string_view::npos ? std::nullopt : std::optional(value.substr(0, end));
}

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

GuidePrompt prompt(input::KeyCode key, std::string text, std::string_view command)
{
    return { key, std::string(input::key_short_name(key)), std::move(text), command };
}

}

void read_outbox_line(GuideProgress& progress, std::string_view line)
{
    auto const kind = member(line, "kind");
    if (!kind)
        return;
    auto const& stages = tutorial_stages();
    auto const& stage = stages[std::min<uint64_t>(progress.stage, stages.size() - 1)];
    if (*kind == "stage") {
        auto const index = member_number(line, "index");
        if (!index)
            return;
        progress.stage = std::min<uint64_t>(*index, STAGE_COUNT - 1);
        progress.text.clear();
        progress.deflected = false;
    } else if (*kind == "progress") {
        auto const value = member_number(line, "value");
        if (!value)
            return;
        progress.deflected = false;
        if (stage.goal == TutorialGoal::Duel)
            progress.text = "The drone is down!";
        else if (stage.goal == TutorialGoal::DestroyTargets && stage.goal_variant == 2)
            progress.text = "Your mine got the drone!";
        else
            progress.text = fmt::format("Targets destroyed: {} of {}", *value, stage.goal_parameter);
    } else if (*kind == "hit") {
        if (auto const left = member_number(line, "left"))
            progress.text = fmt::format("Hit! {} more to go", *left);
    } else if (*kind == "used") {
        auto const left = member_number(line, "left");
        if (!left)
            return;
        auto const name = stage.goal_variant < ITEM_NAMES.size() ? ITEM_NAMES[stage.goal_variant] : "Items";
        progress.text = fmt::format("{} left: {}", name, *left);
    } else if (*kind == "deflect") {
        progress.deflected = true;
    } else if (*kind == "complete" || *kind == "skip" || *kind == "reveal") {
        progress.ended = std::string(*kind);
    }
}

TutorialGuide tutorial_guide(TutorialDirector const& director, GuideProgress const& progress, input::KeyMap const& keys)
{
    TutorialGuide guide;
    if (director.pace.done) {
        guide.finished = true;
        guide.title = progress.ended == "complete" ? "Tutorial complete" : "Tutorial over";
        guide.lines = { "Fly on as long as you like, or press Escape for the menu." };
        return guide;
    }
    auto const index = std::min<uint64_t>(director.current_stage, STAGE_COUNT - 1);
    auto const& stage = current_stage(director);
    auto const& text = LESSONS[index];
    guide.title = std::string(text.title);
    guide.lines.push_back(with_keys(text.first, keys));
    if (!text.second.empty())
        guide.lines.push_back(with_keys(text.second, keys));
    guide.lesson = fmt::format("Lesson {} of {}", index + 1, STAGE_COUNT);
    if (progress.stage == index) {
        guide.progress = progress.text;
        if (progress.deflected)
            guide.progress = "That weapon glances off: use the one this lesson teaches.";
    }
    guide.lesson_complete = director.stage_complete;
    if (guide.lesson_complete)
        guide.progress = "Well done! The next lesson follows shortly.";
    if (stage.goal == TutorialGoal::Waypoints && director.waypoints_reached < stage.waypoints.size())
        guide.marker = stage.waypoints[director.waypoints_reached];
    else if (stage.goal == TutorialGoal::HoldPosition)
        guide.marker = stage.goal_tile;
    if (stage.goal == TutorialGoal::Manual)
        guide.advance
            = prompt(GUIDE_ADVANCE_KEY, index + 1 == STAGE_COUNT ? "finish the tutorial" : "continue", "advance");
    guide.skip = prompt(GUIDE_SKIP_KEY, "skip the tutorial", "skip");
    return guide;
}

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
