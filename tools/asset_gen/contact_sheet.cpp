// Skyline layout of the exhibits and PNG output through stb_image_write.
#include "contact_sheet.h"

#include <stb/stb_image_write.h>

#include <algorithm>

namespace quellix::asset_gen {

// Packs the exhibits tallest first against a skyline of column heights. It then draws each label
// in 6x12 cells above its picture, scales the picture by nearest neighbour, and writes the RGB
// buffer through stbi_write_png.
bool write_contact_sheet(std::filesystem::path const& path, std::vector<Exhibit> const& exhibits,
    PcfFont const& label_font, int width, int scale)
{
    constexpr int GAP = 12;
    constexpr int LABEL = 14;
    struct Placed {
        int x;
        int y;
    };
    // Skyline packing, tallest first: each picture goes where the column of pictures below it is lowest.
    std::vector<std::size_t> order(exhibits.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // A footprint includes a trailing GAP on its right and bottom, and its width covers the label
    // at six pixels per character. Example: a 20-pixel picture at scale 2 with a 10-character
    // label is max(40, 60) + 12 = 72 wide.
    auto size_of = [&](Exhibit const& e) {
        return std::pair { std::max(e.image->width() * scale, static_cast<int>(e.label.size()) * 6) + GAP,
            e.image->height() * scale + LABEL + GAP };
    };
    // The stable sort keeps pictures of equal height in input order, so the layout is repeatable.
    std::stable_sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return size_of(exhibits[a]).second > size_of(exhibits[b]).second; });
    // skyline[x] is the lowest free y in column x; starting at GAP leaves the top margin.
    std::vector<int> skyline(static_cast<std::size_t>(width), GAP);
    std::vector<Placed> placed(exhibits.size());
    int height = GAP;
    for (std::size_t index : order) {
        auto [w, h] = size_of(exhibits[index]);
        int best_x = GAP;
        int best_y = -1;
        // Candidates are tried every 4 pixels from the left margin. x == GAP admits one position
        // even for a picture wider than the sheet, whose span is then clipped to width. The lowest
        // y wins, and ties go to the leftmost x.
        for (int x = GAP; x + w <= width || x == GAP; x += 4) {
            int y = 0;
            for (int k = x; k < std::min(x + w, width); ++k)
                y = std::max(y, skyline[static_cast<std::size_t>(k)]);
            if (best_y < 0 || y < best_y) {
                best_y = y;
                best_x = x;
            }
        }
        placed[index] = { best_x, best_y };
        for (int k = best_x; k < std::min(best_x + w, width); ++k)
            skyline[static_cast<std::size_t>(k)] = best_y + h;
        height = std::max(height, best_y + h);
    }
    // Adds the bottom margin below the lowest picture.
    height += GAP;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
    // Clips to the sheet, so a label or picture running past an edge is cut off rather than
    // written out of bounds.
    auto put = [&](int px, int py, Rgb8 c) {
        if (px < 0 || py < 0 || px >= width || py >= height)
            return;
        auto at = static_cast<std::size_t>((py * width + px) * 3);
        rgb[at] = c.r;
        rgb[at + 1] = c.g;
        rgb[at + 2] = c.b;
    };
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px)
            put(px, py, { 22, 24, 32 });
    for (std::size_t i = 0; i < exhibits.size(); ++i) {
        auto const& e = exhibits[i];
        Placed at = placed[i];
        for (std::size_t k = 0; k < e.label.size(); ++k) {
            auto cell = glyph_cell(label_font, static_cast<unsigned char>(e.label[k]), 6, 12, 0, label_font.ascent, 0);
            for (int gy = 0; gy < 12; ++gy)
                for (int gx = 0; gx < 6; ++gx)
                    if (cell[static_cast<std::size_t>(gy * 6 + gx)])
                        put(at.x + static_cast<int>(k) * 6 + gx, at.y + gy, { 200, 205, 220 });
        }
        int top = at.y + LABEL;
        for (int py = 0; py < e.image->height() * scale; ++py)
            for (int px = 0; px < e.image->width() * scale; ++px) {
                Rgb8 c = e.image->at(px / scale, py / scale);
                // Transparent texels show as a faint checker so the frames' extent stays visible.
                if (c.is_black())
                    c = ((px / (4 * scale) + py / (4 * scale)) % 2 == 0) ? Rgb8 { 0, 0, 0 } : Rgb8 { 10, 10, 14 };
                put(at.x + px, top + py, c);
            }
    }
    // stbi_write_png returns zero on failure; the row stride is width * 3 bytes.
    return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

}
