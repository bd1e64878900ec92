// The generated classic sheets as the renderer will load them: names, sizes, grids, frame markers, visible
// texels, animation frames, the ships' hulls and rotations, and the colour swatches' shimmer.
#include "assets/bmp_image.h"
#include "assets/frame_marker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace quellix::test {

namespace {

namespace fs = std::filesystem;

// One expected sheet: its id as the program numbers it, its file name, its pixel size and its
// grid; each frame is width/columns by height/rows.
struct SheetCase {
    unsigned id;
    char const* file;
    int width;
    int height;
    int columns;
    int rows;
};

// The names, sizes and grids the program expects; colors.bm2 (17) and gradient.bm2 (19) hold colour data
// and no frame markers.
constexpr SheetCase SHEETS[] = {
    { 0, "ships.bm2", 360, 1152, 10, 32 },
    { 1, "bullets.bm2", 20, 50, 4, 10 },
    { 2, "bombs.bm2", 160, 208, 10, 13 },
    { 3, "mines.bm2", 160, 128, 10, 8 },
    { 4, "shrapnel.bm2", 80, 48, 10, 6 },
    { 5, "flag.bm2", 160, 32, 10, 2 },
    { 6, "goal.bm2", 144, 32, 9, 2 },
    { 7, "over1.bm2", 240, 32, 15, 2 },
    { 8, "over2.bm2", 320, 96, 10, 3 },
    { 9, "over3.bm2", 240, 32, 15, 2 },
    { 10, "over4.bm2", 480, 192, 5, 2 },
    { 11, "over5.bm2", 320, 480, 4, 6 },
    { 12, "explode0.bm2", 112, 16, 7, 1 },
    { 13, "explode2.bm2", 320, 880, 4, 11 },
    { 14, "explode1.bm2", 288, 288, 6, 6 },
    { 15, "empburst.bm2", 400, 160, 5, 2 },
    { 16, "warp.bm2", 288, 144, 6, 3 },
    { 17, "colors.bm2", 128, 40, 1, 1 },
    { 18, "powerb.bm2", 160, 48, 10, 3 },
    { 19, "gradient.bm2", 14, 8, 14, 8 },
    { 20, "trail.bm2", 160, 80, 10, 5 },
    { 21, "spectate.bm2", 88, 8, 11, 1 },
    { 22, "wall.bm2", 160, 32, 10, 2 },
    { 23, "turret.bm2", 320, 200, 8, 5 },
    { 24, "hlthbar.bm2", 232, 28, 2, 1 },
    { 25, "engyfont.bm2", 160, 24, 10, 1 },
    { 26, "icondoor.bm2", 132, 26, 12, 2 },
    { 27, "Icons.bm2", 234, 144, 9, 6 },
    { 28, "warppnt.bm2", 160, 16, 10, 1 },
    { 29, "spark.bm2", 400, 40, 10, 1 },
    { 30, "dropflag.bm2", 160, 16, 10, 1 },
    { 31, "super.bm2", 160, 16, 10, 1 },
    { 32, "shield.bm2", 160, 16, 10, 1 },
    { 33, "turret2.bm2", 320, 32, 20, 2 },
    { 34, "prizes.bm2", 160, 16, 10, 1 },
    { 35, "exhaust.bm2", 304, 32, 19, 2 },
    { 36, "rocket.bm2", 312, 48, 13, 2 },
    { 37, "king.bm2", 160, 16, 10, 1 },
    { 38, "kingex.bm2", 160, 16, 10, 1 },
    { 39, "ssshield.bm2", 160, 16, 10, 1 },
    { 40, "bombflsh.bm2", 48, 8, 6, 1 },
    { 41, "repel.bm2", 480, 192, 5, 2 },
};

bool has_markers(SheetCase const& sheet) { return sheet.id != 17 && sheet.id != 19; }

// The folder comes from a macro the test is compiled with; the folder test below expects it to
// hold exactly these files.
fs::path sheet_path(SheetCase const& sheet) { return fs::path(QUELLIX_CLASSIC_SHEETS_DIR) / sheet.file; }

// Decodes every sheet once for the whole suite.
std::map<unsigned, BmpImage> const& sheets()
{
    // The lambda runs on the first call only, so every test shares one decoding per sheet; a sheet
    // SDL refuses is stored with width 0, which the decode test catches.
    static std::map<unsigned, BmpImage> const DECODED = [] {
        std::map<unsigned, BmpImage> out;
        for (auto const& sheet : SHEETS)
            out[sheet.id] = decode_bmp(read_file(sheet_path(sheet)));
        return out;
    }();
    return DECODED;
}

// A frame-sized window into a decoded sheet; it points into the map sheets() keeps for the whole
// run and owns nothing.
struct Frame {
    BmpImage const* image;
    int x0;
    int y0;
    int width;
    int height;

    Texel at(int x, int y) const { return image->at(x0 + x, y0 + y); }
    // The frame markers are the top-left and top-right texels of the frame's first row; sheets
    // without markers pass false so no texel is skipped.
    bool is_marker(int x, int y, bool markers) const { return markers && y == 0 && (x == 0 || x == width - 1); }
};

// Frames are numbered row by row. For ships.bm2 a frame is 360/10 by 1152/32, 36 by 36, and frame
// 47 sits at column 7, row 4: x0 252, y0 144.
Frame frame_of(SheetCase const& sheet, int index)
{
    int fw = sheet.width / sheet.columns;
    int fh = sheet.height / sheet.rows;
    return { &sheets().at(sheet.id), index % sheet.columns * fw, index / sheet.columns * fh, fw, fh };
}

// Black texels count as see-through, so this counts what would be drawn, leaving out the markers.
int visible_texels(Frame const& frame, bool markers)
{
    int count = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (!frame.is_marker(x, y, markers) && !frame.at(x, y).is_black())
                ++count;
    return count;
}

// Reads b with a's size, so both frames should come from the same sheet; marker texels are skipped
// because they differ from frame to frame.
bool same_picture(Frame const& a, Frame const& b, bool markers)
{
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!a.is_marker(x, y, markers) && !(a.at(x, y) == b.at(x, y)))
                return false;
    return true;
}

// Indexing by id works because each entry's id equals its position, 0 to 41.
SheetCase const& sheet_case(unsigned id) { return SHEETS[id]; }

}

// Comparing sets fails on a missing file and on any extra one.
TEST(ClassicSheets, FolderHoldsExactlyTheFortyTwoFiles)
{
    std::set<std::string> expected;
    for (auto const& sheet : SHEETS)
        expected.insert(sheet.file);
    std::set<std::string> found;
    for (auto const& entry : fs::directory_iterator(QUELLIX_CLASSIC_SHEETS_DIR))
        found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected);
}

TEST(ClassicSheets, DecodeThroughSdlAsEightBitPaletteBitmapsOfTheirSize)
{
    int run_length = 0;
    for (auto const& sheet : SHEETS) {
        SCOPED_TRACE(sheet.file);
        BmpImage const& image = sheets().at(sheet.id);
        // ASSERT ends the test at the first sheet of the wrong width, which also catches a sheet
        // SDL refused.
        ASSERT_EQ(image.width, sheet.width);
        EXPECT_EQ(image.height, sheet.height);
        EXPECT_EQ(image.bits_per_pixel, 8);
        // 1078 is the 14-byte file header, the 40-byte info header and 256 palette entries of 4
        // bytes each.
        EXPECT_EQ(image.pixel_offset, 1078u);
        // A positive height in the BMP header means the rows are stored bottom-up.
        EXPECT_GT(image.header_height, 0) << "rows are stored bottom-up";
        // 0 is uncompressed and 1 is 8-bit run-length; the count below asks for at least one and
        // fewer than ten run-length sheets, so both forms go through SDL.
        EXPECT_TRUE(image.compression == 0 || image.compression == 1);
        run_length += image.compression == 1 ? 1 : 0;
    }
    EXPECT_GE(run_length, 1);
    EXPECT_LT(run_length, 10);
}

TEST(ClassicSheets, FrameMarkersNameTheSheetAndTheFrame)
{
    for (auto const& sheet : SHEETS) {
        if (!has_markers(sheet))
            continue;
        SCOPED_TRACE(sheet.file);
        for (int index = 0; index < sheet.columns * sheet.rows; ++index) {
            Frame frame = frame_of(sheet, index);
            Texel tl = frame.at(0, 0);
            Texel tr = frame.at(frame.width - 1, 0);
            // A black marker would read as see-through and could carry no frame number.
            ASSERT_FALSE(tl.is_black());
            ASSERT_FALSE(tr.is_black());
            // The top-left and top-right colours together, with the sheet's column count, must
            // name exactly this sheet and frame index.
            auto id = assets::decode_frame_markers(
                { tl.r, tl.g, tl.b }, { tr.r, tr.g, tr.b }, static_cast<unsigned>(sheet.columns));
            ASSERT_TRUE(id.has_value()) << "frame " << index;
            EXPECT_EQ(*id, (assets::FrameId { sheet.id, static_cast<unsigned>(index) })) << "frame " << index;
        }
    }
}

TEST(ClassicSheets, FrameMarkersOfAnotherFrameOrSheetDoNotDecodeAsThisOne)
{
    // Ship 2 at rotation 7 is frame 47: row 4, column 7.
    EXPECT_EQ(assets::row_marker(0, 4), (assets::MarkerColor { 0x20, 0x24, 0x10 }));
    EXPECT_EQ(assets::decode_frame_markers(assets::row_marker(0, 4), assets::column_marker(0, 7), 10),
        (assets::FrameId { 0, 47 }));
    // A column marker of sheet 1, markers with their roles swapped, and column 10 of a 10-column
    // sheet are each expected to name no frame.
    EXPECT_FALSE(assets::decode_frame_markers(assets::row_marker(0, 4), assets::column_marker(1, 7), 10));
    EXPECT_FALSE(assets::decode_frame_markers(assets::column_marker(0, 4), assets::row_marker(0, 7), 10));
    EXPECT_FALSE(assets::decode_frame_markers(assets::row_marker(0, 4), assets::column_marker(0, 10), 10));
}

TEST(ClassicSheets, EveryFrameShowsSomethingAndColourDataHasNoTransparentTexel)
{
    for (auto const& sheet : SHEETS) {
        SCOPED_TRACE(sheet.file);
        bool markers = has_markers(sheet);
        for (int index = 0; index < sheet.columns * sheet.rows; ++index) {
            Frame frame = frame_of(sheet, index);
            // Colour data must be fully opaque. A marked frame needs a 64th of its area visible
            // and never fewer than 3 texels: a 36 by 36 ship frame needs 20, an 8 by 8 bombflsh
            // frame (area 64) falls to the floor of 3.
            int visible = visible_texels(frame, markers);
            if (!markers)
                EXPECT_EQ(visible, frame.width * frame.height) << "frame " << index;
            else
                EXPECT_GE(visible, std::max(3, frame.width * frame.height / 64)) << "frame " << index;
        }
    }
}

TEST(ClassicSheets, NeighbouringFramesOfEveryAnimationDiffer)
{
    for (auto const& sheet : SHEETS) {
        // Icons and the colour data are not animations; every other sheet's frames move or change.
        if (!has_markers(sheet) || sheet.id == 27)
            continue;
        SCOPED_TRACE(sheet.file);
        // Each frame is compared with the one before it, including across the end of a grid row.
        for (int index = 1; index < sheet.columns * sheet.rows; ++index)
            EXPECT_FALSE(same_picture(frame_of(sheet, index - 1), frame_of(sheet, index), true)) << "frame " << index;
    }
}

TEST(Ships, EveryHullPointsUpAtRotationZeroAndTurnsClockwise)
{
    // At rotations 0, 10, 20 and 30 the nose is the extreme texel up, right, down and left, on the centre line.
    for (int ship = 0; ship < 8; ++ship) {
        for (int quarter = 0; quarter < 4; ++quarter) {
            SCOPED_TRACE(testing::Message() << "ship " << ship + 1 << " rotation " << quarter * 10);
            // The ships sheet holds 8 hulls of 40 rotations each, so ship 2 at rotation 10 is
            // frame 50.
            Frame frame = frame_of(sheet_case(0), ship * 40 + quarter * 10);
            int best = -1;
            double across_sum = 0;
            int across_count = 0;
            // along counts lines in from the edge the nose should face; once a line holds any
            // visible texel best is set and the scan stops, so the sums cover only that first
            // line.
            for (int along = 0; along < 36 && best < 0; ++along) {
                for (int across = 0; across < 36; ++across) {
                    // Walk inward from the side the nose should face.
                    int x = quarter == 0 ? across : quarter == 1 ? 35 - along : quarter == 2 ? across : along;
                    int y = quarter == 0 ? along : quarter == 1 ? across : quarter == 2 ? 35 - along : across;
                    // Row 0's corners hold markers, which would otherwise pass for the nose when
                    // scanning from the top.
                    if (frame.is_marker(x, y, true) || frame.at(x, y).is_black())
                        continue;
                    best = along;
                    across_sum += across;
                    ++across_count;
                }
            }
            ASSERT_GE(best, 0);
            EXPECT_LE(best, 3) << "the nose reaches the frame's edge region";
            // 17.5 is the middle of positions 0 to 35, so the nose line's mean position must lie
            // within 2.5 of the frame's centre.
            EXPECT_NEAR(across_sum / across_count, 17.5, 2.5) << "the nose lies on the centre line";
        }
    }
}

TEST(Ships, EveryHullHasItsOwnColour)
{
    std::vector<std::array<double, 3>> means;
    for (int ship = 0; ship < 8; ++ship) {
        Frame frame = frame_of(sheet_case(0), ship * 40);
        std::array<double, 3> sum {};
        int count = 0;
        // Starting at row 1 keeps the frame markers out of the colour average.
        for (int y = 1; y < 36; ++y)
            for (int x = 0; x < 36; ++x)
                if (Texel t = frame.at(x, y); !t.is_black()) {
                    sum[0] += t.r;
                    sum[1] += t.g;
                    sum[2] += t.b;
                    ++count;
                }
        means.push_back({ sum[0] / count, sum[1] / count, sum[2] / count });
    }
    for (std::size_t a = 0; a < means.size(); ++a)
        for (std::size_t b = a + 1; b < means.size(); ++b) {
            // Euclidean distance between two mean colours in RGB; every pair of the 8 hulls must
            // be more than 30 apart.
            double d = std::hypot(means[a][0] - means[b][0], means[a][1] - means[b][1], means[a][2] - means[b][2]);
            EXPECT_GT(d, 30.0) << "ships " << a + 1 << " and " << b + 1;
        }
}

// 40 rotations give 780 pairs per hull, and each pair must differ outside the markers.
TEST(Ships, FortyRotationsOfOneHullAreAllDifferent)
{
    for (int ship = 0; ship < 8; ++ship)
        for (int a = 0; a < 40; ++a)
            for (int b = a + 1; b < 40; ++b)
                EXPECT_FALSE(
                    same_picture(frame_of(sheet_case(0), ship * 40 + a), frame_of(sheet_case(0), ship * 40 + b), true))
                    << "ship " << ship + 1 << " rotations " << a << " and " << b;
}

TEST(Colors, EveryRowShimmersGentlyAcrossTheColumnsTheCycleWalks)
{
    // Sheet 17 is colors.bm2, 128 columns wide; each row is one colour across the columns a cycle
    // steps through.
    BmpImage const& colors = sheets().at(17);
    auto const channels = [](Texel t) { return std::array<int, 3> { t.r, t.g, t.b }; };
    // One column a tick: two looks half a second apart see columns 50 apart.
    constexpr int HALF_SECOND = 50;
    for (int row = 0; row < colors.height; ++row) {
        SCOPED_TRACE(row);
        Texel const own = colors.at(0, row);
        std::set<std::array<int, 3>> seen;
        for (int x = 0; x < colors.width; ++x) {
            Texel const here = colors.at(x, row);
            ASSERT_FALSE(here.is_black()) << "column " << x;
            seen.insert(channels(here));
            // Gentle: within a quarter of the row's own colour; the panel's rims and fill, which a player watches,
            // without a jump from one column to the next (the last column leads back to the first).
            Texel const next = colors.at((x + 1) % colors.width, row);
            bool const panel = row == 1 || row == 2 || row == 3 || row == 16;
            for (std::size_t c = 0; c < 3; ++c) {
                // A channel may stray from column 0's by a quarter of it plus 2: for a column-0
                // value of 200, anything from 148 to 252 passes.
                EXPECT_LE(std::abs(channels(here)[c] - channels(own)[c]), channels(own)[c] / 4 + 2) << "column " << x;
                if (panel) {
                    // Neighbouring columns of the panel rows differ by at most 12 per channel, and
                    // the modulo makes column 127 the neighbour of column 0.
                    EXPECT_LE(std::abs(channels(here)[c] - channels(next)[c]), 12) << "column " << x;
                }
            }
        }
        // At least three distinct colours, so the row really shimmers rather than staying flat.
        EXPECT_GE(seen.size(), 3u) << "the row does not change across the columns";
    }
    for (int x = 0; x < colors.width; ++x) {
        SCOPED_TRACE(x);
        Texel const fill = colors.at(x, 16);
        EXPECT_LT(std::max({ fill.r, fill.g, fill.b }), 64) << "the panel fill is a dark backdrop for text";
        for (int row : { 1, 2, 3 }) {
            Texel const rim = colors.at(x, row);
            // Brightness is compared as the sum of the three channels.
            EXPECT_GT(rim.r + rim.g + rim.b, fill.r + fill.g + fill.b) << "rim row " << row;
            // The offset wraps at the sheet width, so column 100 is compared with column 22.
            EXPECT_NE(rim, colors.at((x + HALF_SECOND) % colors.width, row)) << "rim row " << row;
        }
        EXPECT_NE(colors.at(x, 1), colors.at(x, 2));
        EXPECT_NE(colors.at(x, 2), colors.at(x, 3));
    }
}

}
