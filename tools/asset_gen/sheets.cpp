// The sheet table, frame markers and the dispatch to the painters.
#include "sheets.h"

#include "assets/frame_marker.h"

#include <stdexcept>

namespace quellix::asset_gen {

namespace {

// Short aliases that keep each table row on one line.
constexpr auto PLAIN = BmpCompression::None;
constexpr auto RLE = BmpCompression::Rle8;

// Sizes are the frame grids times the frame sizes every replacement graphic of that sheet must have.
constexpr std::array<SheetLayout, 42> SHEETS { {
    { 0, "ships.bm2", 360, 1152, 10, 32, true, PLAIN },
    { 1, "bullets.bm2", 20, 50, 4, 10, true, PLAIN },
    { 2, "bombs.bm2", 160, 208, 10, 13, true, PLAIN },
    { 3, "mines.bm2", 160, 128, 10, 8, true, PLAIN },
    { 4, "shrapnel.bm2", 80, 48, 10, 6, true, PLAIN },
    { 5, "flag.bm2", 160, 32, 10, 2, true, PLAIN },
    { 6, "goal.bm2", 144, 32, 9, 2, true, PLAIN },
    { 7, "over1.bm2", 240, 32, 15, 2, true, PLAIN },
    { 8, "over2.bm2", 320, 96, 10, 3, true, PLAIN },
    { 9, "over3.bm2", 240, 32, 15, 2, true, PLAIN },
    { 10, "over4.bm2", 480, 192, 5, 2, true, RLE },
    { 11, "over5.bm2", 320, 480, 4, 6, true, PLAIN },
    { 12, "explode0.bm2", 112, 16, 7, 1, true, PLAIN },
    { 13, "explode2.bm2", 320, 880, 4, 11, true, RLE },
    { 14, "explode1.bm2", 288, 288, 6, 6, true, PLAIN },
    { 15, "empburst.bm2", 400, 160, 5, 2, true, RLE },
    { 16, "warp.bm2", 288, 144, 6, 3, true, PLAIN },
    { 17, "colors.bm2", 128, 40, 1, 1, false, PLAIN },
    { 18, "powerb.bm2", 160, 48, 10, 3, true, PLAIN },
    { 19, "gradient.bm2", 14, 8, 14, 8, false, PLAIN },
    { 20, "trail.bm2", 160, 80, 10, 5, true, PLAIN },
    { 21, "spectate.bm2", 88, 8, 11, 1, true, PLAIN },
    { 22, "wall.bm2", 160, 32, 10, 2, true, PLAIN },
    { 23, "turret.bm2", 320, 200, 8, 5, true, PLAIN },
    { 24, "hlthbar.bm2", 232, 28, 2, 1, true, PLAIN },
    { 25, "engyfont.bm2", 160, 24, 10, 1, true, PLAIN },
    { 26, "icondoor.bm2", 132, 26, 12, 2, true, PLAIN },
    { 27, "Icons.bm2", 234, 144, 9, 6, true, PLAIN },
    { 28, "warppnt.bm2", 160, 16, 10, 1, true, PLAIN },
    { 29, "spark.bm2", 400, 40, 10, 1, true, PLAIN },
    { 30, "dropflag.bm2", 160, 16, 10, 1, true, PLAIN },
    { 31, "super.bm2", 160, 16, 10, 1, true, PLAIN },
    { 32, "shield.bm2", 160, 16, 10, 1, true, PLAIN },
    { 33, "turret2.bm2", 320, 32, 20, 2, true, PLAIN },
    { 34, "prizes.bm2", 160, 16, 10, 1, true, PLAIN },
    { 35, "exhaust.bm2", 304, 32, 19, 2, true, PLAIN },
    { 36, "rocket.bm2", 312, 48, 13, 2, true, PLAIN },
    { 37, "king.bm2", 160, 16, 10, 1, true, PLAIN },
    { 38, "kingex.bm2", 160, 16, 10, 1, true, PLAIN },
    { 39, "ssshield.bm2", 160, 16, 10, 1, true, PLAIN },
    { 40, "bombflsh.bm2", 48, 8, 6, 1, true, PLAIN },
    { 41, "repel.bm2", 480, 192, 5, 2, true, RLE },
} };

// Copies the three channels of a marker colour into a texel.
Rgb8 to_rgb(assets::MarkerColor c) { return { c.r, c.g, c.b }; }

}

// Each id equals its position 0 to 41, so sheet_layouts()[id] finds that sheet.
std::array<SheetLayout, 42> const& sheet_layouts() { return SHEETS; }

// Frames are requested in row order, with index row·columns + col. On the ship sheet, for example,
// frames are 360/10 = 36 texels wide and frame 45 sits at row 4, column 5. frame_width and
// frame_height use integer division, so the table sizes must divide evenly.
SheetImage paint_frames(SheetLayout const& layout, FramePainter const& painter)
{
    SheetImage image(layout.width, layout.height);
    int fw = layout.frame_width();
    int fh = layout.frame_height();
    for (int row = 0; row < layout.rows; ++row) {
        for (int col = 0; col < layout.columns; ++col) {
            std::vector<Rgb8> frame = painter(row * layout.columns + col, fw, fh);
            // A painter that returns anything but fw·fh texels stops the run with the sheet's file
            // name, rather than blitting a misshapen frame.
            if (frame.size() != static_cast<std::size_t>(fw * fh))
                throw std::logic_error(std::string(layout.file) + ": painter gave a frame of the wrong size");
            image.blit(col * fw, row * fh, fw, fh, frame);
            // Markers are written after the blit, so they replace whatever the painter drew in
            // each frame's top-left texel (row marker) and top-right texel (column marker).
            if (layout.markers) {
                image.set(col * fw, row * fh, to_rgb(assets::row_marker(layout.id, static_cast<unsigned>(row))));
                image.set(
                    col * fw + fw - 1, row * fh, to_rgb(assets::column_marker(layout.id, static_cast<unsigned>(col))));
            }
        }
    }
    return image;
}

// Lists row markers first, then column markers, giving rows + columns colours; the ship sheet
// gives 32 + 10 = 42. A sheet without markers gives none.
std::vector<Rgb8> marker_colors(SheetLayout const& layout)
{
    std::vector<Rgb8> out;
    if (!layout.markers)
        return out;
    for (int row = 0; row < layout.rows; ++row)
        out.push_back(to_rgb(assets::row_marker(layout.id, static_cast<unsigned>(row))));
    for (int col = 0; col < layout.columns; ++col)
        out.push_back(to_rgb(assets::column_marker(layout.id, static_cast<unsigned>(col))));
    return out;
}

SheetImage paint_sheet(SheetLayout const& layout, GlyphSources const& glyphs)
{
    // Ids with no case here (17, 19, 21, 24 to 27, 31, 32 and 37 to 39) reach the default branch
    // and are painted by the HUD painter, the only one that receives the glyphs.
    switch (layout.id) {
    case 0:
        return paint_ships(layout);
    case 23:
        return paint_turret(layout, false);
    case 33:
        return paint_turret(layout, true);
    case 1:
    case 2:
    case 3:
    case 4:
    case 18:
    case 20:
    case 35:
    case 36:
    case 40:
    case 41:
        return paint_weapon_sheet(layout);
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 29:
        return paint_effect_sheet(layout);
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 22:
    case 28:
    case 30:
    case 34:
        return paint_map_object_sheet(layout);
    default:
        return paint_hud_sheet(layout, glyphs);
    }
}

}
