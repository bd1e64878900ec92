// The 42 classic sheets: their files, sizes and frame grids, and the painting of a sheet frame by frame.
#pragma once

#include "bmp.h"
#include "image.h"
#include "pcf_font.h"

#include <array>
#include <functional>

namespace quellix::asset_gen {

struct SheetLayout {
    unsigned id;
    char const* file;
    int width;
    int height;
    int columns;
    int rows;
    bool markers;
    BmpCompression compression;

    int frame_width() const { return width / columns; }
    int frame_height() const { return height / rows; }
    int frames() const { return columns * rows; }
};

std::array<SheetLayout, 42> const& sheet_layouts();

/// The glyphs that sheets with digits or letters borrow from the text fonts.
struct GlyphSources {
    PcfFont const* small { nullptr };
    PcfFont const* large { nullptr };
};

/// Paints one frame (index counted row by row) of `width` x `height` texels.
using FramePainter = std::function<std::vector<Rgb8>(int frame, int width, int height)>;

/// Paints every frame with `painter` and puts the frame markers in when the sheet has them.
SheetImage paint_frames(SheetLayout const& layout, FramePainter const& painter);

/// The colours of all marker texels of a sheet, which the quantiser must keep exact.
std::vector<Rgb8> marker_colors(SheetLayout const& layout);

/// The finished picture of one sheet.
SheetImage paint_sheet(SheetLayout const& layout, GlyphSources const& glyphs);

// Painters by theme, one file each.
SheetImage paint_ships(SheetLayout const& layout);
SheetImage paint_turret(SheetLayout const& layout, bool team);
SheetImage paint_weapon_sheet(SheetLayout const& layout);
SheetImage paint_effect_sheet(SheetLayout const& layout);
SheetImage paint_map_object_sheet(SheetLayout const& layout);
SheetImage paint_hud_sheet(SheetLayout const& layout, GlyphSources const& glyphs);

/// The program's icon, `size` x `size`: the first ship on a disc; pure black outside the disc is transparent.
SheetImage paint_program_icon(int size);

}
