// The rich HUD element map: upserts, removals with fade-out, expiry on the client clock, the demonstration set.
#include "rich_hud/rich_hud.h"

#include "base/arith.h"
#include "base/env.h"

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

void upsert(RichHudMap& elements, RichHudElement const& element, uint32_t now_cs)
{
    auto const found = elements.find(element.id);
    if (found != elements.end()) {
        auto const& old = found->second;
        // A zone that repeats a permanent element every so often must not restart anything.
        if (!old.fading && old.lifetime == 0 && element.lifetime == 0 && same_placement(old, element)
            && rich_hud_element_eq(old, element))
            return;
    }
    auto& stored = elements.insert_or_assign(element.id, element).first->second;
    stored.fading = false;
    stored.fade_start = 0;
    stored.updated = now_cs;
}

/// Ends the element at `position`: starts its fade or removes it. Returns the position after it.
RichHudMap::iterator end_element(RichHudMap& elements, RichHudMap::iterator position, uint32_t now_cs)
{
    auto& element = position->second;
    if (element.fading)
        return std::next(position);
    if ((element.flags & RICH_HUD_FADE_FLAG) != 0) {
        element.fading = true;
        element.fade_start = now_cs;
        return std::next(position);
    }
    return elements.erase(position);
}

template <typename Predicate>
void end_matching(RichHudMap& elements, Predicate matches, uint32_t now_cs)
{
    for (auto position = elements.begin(); position != elements.end();) {
        if (matches(position->second))
            position = end_element(elements, position, now_cs);
        else
            ++position;
    }
}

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

void apply_rich_hud_update(RichHudMap& elements, std::span<RichHudCommand const> commands, uint32_t now_cs)
{
    // Attacker-controlled: the commands, parsed from the zone's packet. The map holds at most one element per
    // 16-bit id, each no larger than its record was, and each command costs at most one pass over the map.
    for (auto const& command : commands) {
        std::visit(
            [&](auto const& value) {
                using Command = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Command, RichHudCommand::Upsert>) {
                    upsert(elements, value.element, now_cs);
                } else if constexpr (std::is_same_v<Command, RichHudCommand::RemoveIds>) {
                    for (auto const id : value.ids) {
                        if (auto const found = elements.find(id); found != elements.end())
                            end_element(elements, found, now_cs);
                    }
                } else if constexpr (std::is_same_v<Command, RichHudCommand::RemoveGroup>) {
                    end_matching(
                        elements, [&](RichHudElement const& element) { return element.group == value.group; }, now_cs);
                } else {
                    end_matching(
                        elements, [](RichHudElement const&) { return true; }, now_cs);
                }
            },
            command.value);
    }
}

void expire_rich_hud(RichHudMap& elements, uint32_t now_cs)
{
    for (auto position = elements.begin(); position != elements.end();) {
        auto& element = position->second;
        if (element.fading) {
            if (base::tick_diff(now_cs, element.fade_start) >= RICH_HUD_FADE_CS) {
                position = elements.erase(position);
                continue;
            }
        } else if (element.lifetime > 0 && base::tick_diff(now_cs, element.updated) >= element.lifetime) {
            position = end_element(elements, position, now_cs);
            continue;
        }
        ++position;
    }
}

void clear_rich_hud(RichHudMap& elements) { elements.clear(); }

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
