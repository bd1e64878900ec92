// The pilots of the training flights: scripted and randomised ways of flying that hold the movement keys as
// people do (for stretches, with reaction delays): heading for waypoints, dogfighting a moving opponent,
// circling, mashing keys, and cruising with long coasts.
#pragma once

#include "arenas.h"
#include "random.h"

#include "player/player.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace quellix::predictor_tools {

enum class PilotKind : uint8_t {
    Seeker,
    Dogfighter,
    Circler,
    KeyMasher,
    Cruiser,
};

inline constexpr std::size_t PILOT_KIND_COUNT = 5;

std::string_view pilot_name(PilotKind kind);

/// What a pilot sees of its own ship each tick.
struct PilotView {
    player::IntVec2 position;
    player::IntVec2 velocity;
    uint8_t rotation { 0 };
    TileArea area;
};

class Pilot {
public:
    virtual ~Pilot() = default;
    /// The held movement keys for this tick, as an action bit set.
    virtual uint64_t held(PilotView const& view, Random& random) = 0;
};

/// A pilot of that kind with its own randomised habits.
std::unique_ptr<Pilot> make_pilot(PilotKind kind, Random& random);

/// A pilot kind drawn with the mix the flights use.
PilotKind draw_pilot_kind(Random& random);

}
