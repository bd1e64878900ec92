// The zone's rich HUD elements as the client keeps them: an ordered map by element id, changed by the
// commands of the zone's packets, ended by removal or by their lifetime (with an optional fade-out), emptied on
// arena entry. The classic view draws none of them; the map travels with every world snapshot.
#pragma once

#include "net/packet/rich_hud_packet.h"

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace quellix::rich_hud {

using net::packet::RichHudCommand;
using net::packet::RichHudElement;

/// The elements by id, ascending.
using RichHudMap = std::map<uint16_t, RichHudElement>;

/// Flags bit 1: the element fades out when it ends instead of vanishing.
inline constexpr uint8_t RICH_HUD_FADE_FLAG = 0x02;
/// Hundredths of a second a fading element stays before it is removed.
inline constexpr int32_t RICH_HUD_FADE_CS = 15;
/// The environment variable whose presence (any value) asks for the demonstration set.
inline constexpr char const* RICH_HUD_DEMO_VARIABLE = "RICH_HUD_DEMO";

/// True when both elements have the same kind and equal kind fields (texts byte for byte).
bool rich_hud_element_eq(RichHudElement const& a, RichHudElement const& b);

/// Applies the commands in order. `now_cs` is the client clock in hundredths of a second (31 bits). An upsert
/// that repeats an element without a lifetime unchanged keeps its update time; any other upsert inserts or
/// replaces the element (ending a fade). A removal fades an element that has the fade flag and vanishes one
/// without it; an element already fading is left alone; an unknown id does nothing.
void apply_rich_hud_update(RichHudMap& elements, std::span<RichHudCommand const> commands, uint32_t now_cs);

/// Once per client tick: removes elements whose fade is over, and ends those whose lifetime since their last
/// update has passed (fading them when they have the fade flag).
void expire_rich_hud(RichHudMap& elements, uint32_t now_cs);

/// Drops every element (arena entry).
void clear_rich_hud(RichHudMap& elements);

/// The demonstration set: eleven upserts, all without a lifetime except the "GO!" text (4 seconds). `player_id`
/// is the player the view follows.
std::vector<RichHudCommand> rich_hud_demo_elements(uint32_t now_cs, uint16_t player_id);

/// True when the demonstration set was asked for in the environment (read when a session's client is built).
bool rich_hud_demo_requested();

}
