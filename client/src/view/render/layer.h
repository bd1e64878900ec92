// The draw levels: each sprite's depth is its level plus its submission order, and a higher level lies above.
#pragma once

#include <cstdint>

namespace quellix::render {

/// The 19 draw levels 0 to 18. Only a few carry names; the others are used by number (see the drawing code).
enum class Layer : uint8_t {
    Background = 1,
    Tiles = 3,
    AfterShips = 8,
    Top = 18,
};

inline constexpr uint8_t LAYER_COUNT = 19;
/// The highest level of the world (repels); the HUD, chat, radar, statbox and menus lie above it.
inline constexpr uint8_t LAST_WORLD_LEVEL = 10;

/// A level's depth value: the level number as a float.
constexpr float layer_depth(Layer layer) { return static_cast<float>(static_cast<uint8_t>(layer)); }

/// The level of a number that came from outside the program (a zone's or a file's byte): numbers above the top
/// level are clamped to it, so an lvz object or a server message can never index past the level table.
constexpr Layer layer_from_index(uint8_t index)
{
    return static_cast<Layer>(index < LAYER_COUNT ? index : static_cast<uint8_t>(LAYER_COUNT - 1));
}

}
