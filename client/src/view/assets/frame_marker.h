// The marker texels of the generated classic sheets, which let a pixel test tell which frame was drawn.
//
// Every frame of a generated sheet, except those of colors.bm2 and gradient.bm2 (whose texels are colour
// data), carries two marker texels: its top-left texel names the sheet and the frame's row, its top-right
// texel the sheet and the frame's column; the frame is row x columns + column. Two texels rather than one
// because a sheet's 8-bit palette cannot hold one colour per frame of the 320-frame ships sheet. The colours
// are dark, so the markers hardly show against space, and never pure black, so they are always drawn.
#pragma once

#include <cstdint>
#include <optional>

namespace quellix::assets {

struct MarkerColor {
    std::uint8_t r { 0 };
    std::uint8_t g { 0 };
    std::uint8_t b { 0 };
    friend constexpr bool operator==(MarkerColor, MarkerColor) = default;
};

/// Blue channel of a top-left (row) marker and of a top-right (column) marker.
constexpr std::uint8_t ROW_MARKER_TAG = 0x10;
constexpr std::uint8_t COLUMN_MARKER_TAG = 0x18;
constexpr std::uint8_t MARKER_BASE = 0x20;

/// The top-left marker of a frame in row `row` of sheet `sheet` (0 to 41).
constexpr MarkerColor row_marker(unsigned sheet, unsigned row)
{
    return { static_cast<std::uint8_t>(MARKER_BASE + sheet), static_cast<std::uint8_t>(MARKER_BASE + row),
        ROW_MARKER_TAG };
}

/// The top-right marker of a frame in column `column` of sheet `sheet`.
constexpr MarkerColor column_marker(unsigned sheet, unsigned column)
{
    return { static_cast<std::uint8_t>(MARKER_BASE + sheet), static_cast<std::uint8_t>(MARKER_BASE + column),
        COLUMN_MARKER_TAG };
}

struct FrameId {
    unsigned sheet { 0 };
    unsigned frame { 0 };
    friend constexpr bool operator==(FrameId, FrameId) = default;
};

/// Reads the two markers of a drawn frame back: nothing when they are not markers or disagree on the sheet.
constexpr std::optional<FrameId> decode_frame_markers(MarkerColor top_left, MarkerColor top_right, unsigned columns)
{
    if (top_left.b != ROW_MARKER_TAG || top_right.b != COLUMN_MARKER_TAG || top_left.r != top_right.r
        || top_left.r < MARKER_BASE || top_left.g < MARKER_BASE || top_right.g < MARKER_BASE)
        return std::nullopt;
    unsigned column = top_right.g - MARKER_BASE;
    if (column >= columns)
        return std::nullopt;
    return FrameId { static_cast<unsigned>(top_left.r - MARKER_BASE),
        static_cast<unsigned>(top_left.g - MARKER_BASE) * columns + column };
}

}
