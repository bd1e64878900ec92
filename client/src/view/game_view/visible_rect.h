// The part of the world a game-view frame shows, with the margin around it that lets what hangs over its edge
// still be drawn; what lies outside is not turned into draws.
#pragma once

#include <cstdint>

namespace quellix::game_view {

/// A rectangle of the world in thousandths of a pixel, tested with its edges excluded.
struct VisibleRect {
    int32_t left { 0 };
    int32_t top { 0 };
    int32_t right { 0 };
    int32_t bottom { 0 };
    bool contains(int32_t x, int32_t y) const { return left < x && x < right && top < y && y < bottom; }
};

}
