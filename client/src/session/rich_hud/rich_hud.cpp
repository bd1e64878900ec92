// The rich HUD element map: upserts, removals with fade-out, expiry on the client clock, the demonstration set.
#include "rich_hud/rich_hud.h"

#include "base/env.h"
#include "base/game_time.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quellix::rich_hud {

namespace {

using net::packet::RichHudColour;
using net::packet::RichHudIcon;
using net::packet::RichHudKindFields;
using net::packet::RichHudPanel;
using net::packet::RichHudPips;
using net::packet::RichHudPlayer;
using net::packet::RichHudText;
using net::packet::RichHudTimer;

bool same_placement(RichHudElement const& a, RichHudElement const& b)
{
    return a.group == b.group && a.anchor == b.anchor && a.x == b.x && a.y == b.y && a.level == b.level
        && a.flags == b.flags;
}

// The unwrapped clock starts far from 0, so that a time before the first one seen stays positive.
constexpr uint64_t UNWRAPPED_START = uint64_t { 1 } << 40;

RichHudElement demo_element(uint16_t id, int16_t x, int16_t y, uint8_t anchor, uint8_t group, uint8_t level,
    uint8_t flags, RichHudKindFields fields)
{
    RichHudElement element;
    element.id = id;
    element.group = group;
    element.anchor = anchor;
    element.x = x;
    element.y = y;
    element.level = level;
    element.flags = flags;
    element.fields = std::move(fields);
    return element;
}

}

bool rich_hud_element_eq(RichHudElement const& a, RichHudElement const& b) { return a.fields == b.fields; }

// Changes a map and keeps its deadlines with it, on the clock of one call.
class RichHudWriter {
public:
    RichHudWriter(RichHudMap& map, uint32_t now_cs)
        : m_map(map)
        , m_now_cs(now_cs)
        , m_deadlines(deadlines(map, now_cs))
    {
    }

    void upsert(RichHudElement const& element)
    {
        if (auto const* old = m_map.m_elements.find(element.id)) {
            // A zone that repeats a permanent element every so often must not restart anything.
            if (!old->fading && old->lifetime == 0 && element.lifetime == 0 && same_placement(*old, element)
                && rich_hud_element_eq(*old, element))
                return;
        }
        auto& stored = m_map.m_elements.insert_or_assign(element.id, element);
        stored.fading = false;
        stored.fade_start = 0;
        stored.updated = m_now_cs;
        note(element.id, deadline(stored));
    }

    // Starts the element's fade, or removes it; an element already fading is left alone.
    void end(uint16_t id)
    {
        auto const* element = m_map.m_elements.find(id);
        if (element == nullptr || element->fading)
            return;
        if ((element->flags & RICH_HUD_FADE_FLAG) == 0) {
            m_map.erase(id);
            return;
        }
        auto* fading = m_map.m_elements.find_mut(id);
        fading->fading = true;
        fading->fade_start = m_now_cs;
        note(id, deadline(*fading));
    }

    template <typename Predicate>
    void end_matching(Predicate matches)
    {
        std::vector<uint16_t> ids;
        for (auto const& [id, element] : m_map.m_elements) {
            if (matches(element))
                ids.push_back(id);
        }
        for (auto const id : ids)
            end(id);
    }

    void expire()
    {
        auto& due = m_deadlines.due;
        while (!due.empty() && due.begin()->first <= m_deadlines.now) {
            auto const [when, id] = *due.begin();
            due.erase(due.begin());
            m_deadlines.of_id.erase(id);
            auto const* element = m_map.m_elements.find(id);
            if (element == nullptr)
                continue;
            if (auto const actual = deadline(*element); actual != when) {
                // Changed without its deadline: filed again under the right time.
                note(id, actual);
                continue;
            }
            if (element->fading)
                m_map.erase(id);
            else
                end(id);
        }
    }

    // Empties the map; its deadlines keep their clock, which the next call moves on from where it was.
    static void clear(RichHudMap& map)
    {
        map.m_elements.clear();
        if (auto* deadlines = map.m_deadlines.get()) {
            deadlines->due.clear();
            deadlines->of_id.clear();
        }
    }

private:
    // The map's deadlines advanced to `now_cs`; built from the elements when the map is a copy without them.
    static RichHudDeadlines& deadlines(RichHudMap& map, uint32_t now_cs)
    {
        if (auto* kept = map.m_deadlines.get()) {
            kept->now = static_cast<uint64_t>(static_cast<int64_t>(kept->now) + base::tick_diff(now_cs, kept->last_cs));
            kept->last_cs = now_cs;
            return *kept;
        }
        auto& built = map.m_deadlines.emplace(RichHudDeadlines { now_cs, UNWRAPPED_START, true, {}, {} });
        for (auto const& [id, element] : map.m_elements) {
            if (auto const when = deadline_of(built, now_cs, element))
                file(built, id, *when);
        }
        return built;
    }

    // When the element's fade or lifetime is over, on the unwrapped clock; none for an element without an end.
    static std::optional<uint64_t> deadline_of(
        RichHudDeadlines const& deadlines, uint32_t now_cs, RichHudElement const& element)
    {
        auto unwrapped = [&](uint32_t cs) {
            return static_cast<uint64_t>(static_cast<int64_t>(deadlines.now) - base::tick_diff(now_cs, cs));
        };
        if (element.fading)
            return unwrapped(element.fade_start) + RICH_HUD_FADE_CS;
        if (element.lifetime > 0)
            return unwrapped(element.updated) + element.lifetime;
        return std::nullopt;
    }

    static void file(RichHudDeadlines& deadlines, uint16_t id, uint64_t when)
    {
        deadlines.due.emplace(when, id);
        deadlines.of_id[id] = when;
    }

    std::optional<uint64_t> deadline(RichHudElement const& element) const
    {
        return deadline_of(m_deadlines, m_now_cs, element);
    }

    void note(uint16_t id, std::optional<uint64_t> when)
    {
        if (auto const found = m_deadlines.of_id.find(id); found != m_deadlines.of_id.end()) {
            m_deadlines.due.erase({ found->second, id });
            m_deadlines.of_id.erase(found);
        }
        if (when)
            file(m_deadlines, id, *when);
    }

    RichHudMap& m_map;
    uint32_t m_now_cs;
    RichHudDeadlines& m_deadlines;
};

std::size_t RichHudMap::erase(uint16_t id)
{
    if (auto* deadlines = m_deadlines.get()) {
        if (auto const found = deadlines->of_id.find(id); found != deadlines->of_id.end()) {
            deadlines->due.erase({ found->second, id });
            deadlines->of_id.erase(found);
        }
    }
    return m_elements.erase(id);
}

void apply_rich_hud_update(RichHudMap& elements, std::span<RichHudCommand const> commands, uint32_t now_cs)
{
    // Attacker-controlled: the commands, parsed from the zone's packet. The map holds at most one element per
    // 16-bit id, each no larger than its record was, and each command costs at most one pass over the map.
    RichHudWriter writer(elements, now_cs);
    for (auto const& command : commands) {
        std::visit(
            [&](auto const& value) {
                using Command = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Command, RichHudCommand::Upsert>) {
                    writer.upsert(value.element);
                } else if constexpr (std::is_same_v<Command, RichHudCommand::RemoveIds>) {
                    for (auto const id : value.ids)
                        writer.end(id);
                } else if constexpr (std::is_same_v<Command, RichHudCommand::RemoveGroup>) {
                    writer.end_matching([&](RichHudElement const& element) { return element.group == value.group; });
                } else {
                    writer.end_matching([](RichHudElement const&) { return true; });
                }
            },
            command.value);
    }
}

void expire_rich_hud(RichHudMap& elements, uint32_t now_cs) { RichHudWriter(elements, now_cs).expire(); }

void clear_rich_hud(RichHudMap& elements) { RichHudWriter::clear(elements); }

std::vector<RichHudCommand> rich_hud_demo_elements(uint32_t now_cs, uint16_t player_id)
{
    RichHudColour const white { 255, 255, 255, 255 };
    RichHudColour const clear { 0, 0, 0, 0 };

    auto go = demo_element(10, 0, -60, 4, 2, 10, 3, RichHudText { 64, { 255, 208, 64, 255 }, 1, "GO!" });
    go.lifetime = 400;

    std::vector<RichHudElement> const elements {
        demo_element(1, 0, 12, 1, 1, 1, 1, RichHudPanel { 280, 96, { 12, 14, 22, 190 }, { 255, 255, 255, 40 }, 1, 10 }),
        demo_element(2, 0, 20, 1, 1, 3, 1, RichHudPips { 3, 2, 30, { 96, 170, 255, 255 }, { 255, 110, 110, 255 } }),
        demo_element(3, -70, 58, 1, 1, 3, 1, RichHudPlayer { player_id, 14, clear, 1 }),
        demo_element(4, 70, 58, 1, 1, 3, 1, RichHudPlayer { player_id, 14, clear, 0 }),
        demo_element(5, 0, 80, 1, 1, 3, 1, RichHudTimer { base::tick_add(now_cs, 9000), 20, white, 0, 5, 1000 }),
        go,
        demo_element(20, 0, -44, 7, 3, 2, 0, RichHudPanel { 320, 3, { 255, 255, 255, 90 }, clear, 0, 1 }),
        demo_element(21, -120, -80, 7, 3, 2, 0, RichHudIcon { 0, 26, { 40, 190, 255, 110 }, white, 2, 0 }),
        demo_element(22, -40, -80, 7, 3, 2, 0, RichHudIcon { 3, 26, { 255, 208, 64, 110 }, white, 2, 0 }),
        demo_element(23, 40, -80, 7, 3, 2, 0, RichHudIcon { 5, 26, { 200, 120, 255, 110 }, white, 2, 0 }),
        demo_element(24, 120, -80, 7, 3, 2, 0, RichHudIcon { 6, 26, { 80, 220, 180, 110 }, white, 2, 21 }),
    };
    std::vector<RichHudCommand> commands;
    commands.reserve(elements.size());
    for (auto const& element : elements)
        commands.push_back(RichHudCommand { RichHudCommand::Upsert { element } });
    return commands;
}

bool rich_hud_demo_requested() { return base::env_var_present(RICH_HUD_DEMO_VARIABLE); }

}
