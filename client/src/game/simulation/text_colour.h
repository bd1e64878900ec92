// The colours a text is shown in: the bitmap font's eight colour rows, named by their ink. The simulation and the
// session choose them for the texts they leave to the view (timed messages, the select box's rows), the view for
// the texts it draws itself.
#pragma once

#include <cstdint>

namespace quellix::simulation {

/// A colour row of the bitmap font, in the font's row order.
enum class TextColour : uint8_t {
    Grey,
    Green,
    Blue,
    Red,
    Yellow,
    Purple,
    Orange,
    Pink,
};

inline constexpr uint8_t TEXT_COLOURS = 8;
static_assert(static_cast<uint8_t>(TextColour::Pink) + 1 == TEXT_COLOURS);

/// A colour the font can draw: a value past the eight rows (only a cast can make one) becomes the last row, so
/// that no text reads past the font's frames.
constexpr TextColour drawable_colour(TextColour colour)
{
    return static_cast<uint8_t>(colour) < TEXT_COLOURS ? colour : TextColour::Pink;
}

/// The font's row of a colour, of a drawable one.
constexpr uint8_t colour_row(TextColour colour) { return static_cast<uint8_t>(drawable_colour(colour)); }

}
