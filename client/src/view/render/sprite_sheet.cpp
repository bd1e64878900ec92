// Cutting textures into frame grids.
#include "render/sprite_sheet.h"

#include <algorithm>

namespace quellix::render {

// Frames are laid out row by row, so frame `row * columns + column` sits at column `column` of row
// `row`. For example, a region from 0 to 100 across and 0 to 64 down, cut into 3 x 2, gives frames
// 33 x 32 texels. The last texel column is dropped.
SpriteSheet cut_sheet(uint32_t texture_id, uint32_t width, uint32_t height, std::array<uint32_t, 4> region,
    uint32_t columns, uint32_t rows)
{
    SpriteSheet sheet;
    sheet.texture_id = texture_id;
    sheet.width = width;
    sheet.height = height;
    // An absent or zero-sized texture keeps its id and size but gets no frames. This return also
    // keeps the `u` and `v` lambdas below from dividing by a zero width or height.
    if (texture_id == NO_TEXTURE || width == 0 || height == 0)
        return sheet;
    columns = std::max(columns, 1u);
    rows = std::max(rows, 1u);
    auto const [x0, y0, x1, y1] = region;
    // An empty or inverted region still yields `columns * rows` frames, but each one is
    // zero-sized.
    uint32_t const frame_width = x1 > x0 ? (x1 - x0) / columns : 0;
    uint32_t const frame_height = y1 > y0 ? (y1 - y0) / rows : 0;
    auto const u = [&](uint64_t x) { return static_cast<float>(static_cast<double>(x) / width); };
    auto const v = [&](uint64_t y) { return static_cast<float>(static_cast<double>(y) / height); };
    sheet.frames.reserve(std::size_t { columns } * rows);
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t column = 0; column < columns; ++column) {
            // The sum is done in 64 bits so that `x0 + frame_width * column` cannot wrap at the
            // edges of a 32-bit texture.
            uint64_t const left = x0 + uint64_t { frame_width } * column;
            uint64_t const top = y0 + uint64_t { frame_height } * row;
            float const u0 = u(left);
            float const v0 = v(top);
            sheet.frames.push_back({ u0, v0, u(left + frame_width) - u0, v(top + frame_height) - v0, frame_width,
                frame_height, texture_id });
        }
    }
    return sheet;
}

SpriteSheet upload_sheet_texture(TextureMaker& maker, RgbaImage const& image, std::array<uint32_t, 4> region,
    uint32_t columns, uint32_t rows, bool linear)
{
    uint32_t const id = maker.make_sheet_texture(image, linear);
    // When no texture could be made, the result is a default sheet: no frames, NO_TEXTURE and a
    // size of zero.
    if (id == NO_TEXTURE)
        return {};
    return cut_sheet(id, image.width, image.height, region, columns, rows);
}

SpriteSheet upload_whole_sheet(
    TextureMaker& maker, RgbaImage const& image, uint32_t columns, uint32_t rows, bool linear)
{
    return upload_sheet_texture(maker, image, { 0, 0, image.width, image.height }, columns, rows, linear);
}

}
