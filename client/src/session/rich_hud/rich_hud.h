// The zone's rich HUD elements as the client keeps them: an ordered map by element id, changed by the
// commands of the zone's packets, ended by removal or by their lifetime (with an optional fade-out), emptied on
// arena entry. The classic view draws none of them; the map travels with every world snapshot, sharing its
// storage in chunks, so that a snapshot costs a reference count and a change the chunk it falls in.
#pragma once

#include "base/shared_chunked_map.h"
#include "base/uncopied.h"
#include "net/packet/rich_hud_packet.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quellix::rich_hud {

using net::packet::RichHudCommand;
using net::packet::RichHudElement;

/// Which of the map's 256 chunks an id falls in: its high byte, so that the chunks in order hold the ids in order.
struct RichHudChunkOf {
    std::size_t operator()(uint16_t id) const { return id >> 8; }
};

/// When the elements that end on their own end, for the writer of the map alone: the ids by the (unwrapped) time
/// their lifetime or fade is over, so that a tick looks only at those due.
struct RichHudDeadlines {
    /// The client clock as last seen, and the same time counted without the 31-bit wrap.
    uint32_t last_cs { 0 };
    uint64_t now { 0 };
    bool started { false };
    std::set<std::pair<uint64_t, uint16_t>> due;
    std::unordered_map<uint16_t, uint64_t> of_id;
};

/// The elements by id, ascending.
class RichHudMap {
public:
    using Elements = base::SharedChunkedMap<uint16_t, RichHudElement, 256, RichHudChunkOf>;

    /// Removes the element of `id` without a fade; 1 when it was there.
    std::size_t erase(uint16_t id);

    bool operator==(RichHudMap const& other) const { return m_elements == other.m_elements; }

private:
    friend class RichHudWriter;

    Elements m_elements;
    base::Uncopied<RichHudDeadlines> m_deadlines;
};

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
/// update has passed (fading them when they have the fade flag). Costs the elements due, not the map.
void expire_rich_hud(RichHudMap& elements, uint32_t now_cs);

/// Drops every element (arena entry).
void clear_rich_hud(RichHudMap& elements);

/// The demonstration set: eleven upserts, all without a lifetime except the "GO!" text (4 seconds). `player_id`
/// is the player the view follows.
std::vector<RichHudCommand> rich_hud_demo_elements(uint32_t now_cs, uint16_t player_id);

/// True when the demonstration set was asked for in the environment (read when a session's client is built).
bool rich_hud_demo_requested();

}
