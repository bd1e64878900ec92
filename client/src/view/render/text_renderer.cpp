// Glyph layout, wrapping, world positions and the row hit test.
#include "render/text_renderer.h"

#include "assets/embedded_assets.h"
#include "base/arith.h"
#include "base/font_text.h"
#include "base/layer.h"
#include "base/unicode.h"
#include "base/verify.h"
#include "render/image_decode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fmt/format.h>

namespace quellix::render {

namespace {

// Glyph `i` is taken from column `i % columns` and row `i / columns`. For example, with 10 columns
// and 8 x 12 cells, glyph 23 sits at column 3, row 2. Its left and top edges are then 24/width and
// 24/height.
std::vector<SpriteFrame> cut_cells(uint32_t texture, RgbaImage const& sheet, uint32_t columns, uint32_t count,
    uint32_t cell_width, uint32_t cell_height)
{
    std::vector<SpriteFrame> frames;
    frames.reserve(count);
    auto const width = static_cast<float>(sheet.width);
    auto const height = static_cast<float>(sheet.height);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t const column = i % columns;
        uint32_t const row = i / columns;
        frames.push_back({ static_cast<float>(column * cell_width) / width,
            static_cast<float>(row * cell_height) / height, static_cast<float>(cell_width) / width,
            static_cast<float>(cell_height) / height, cell_width, cell_height, texture });
    }
    return frames;
}

// The embedded sheets are built into the program, so a decode failure is a broken invariant and
// panics instead of returning an error.
RgbaImage decode_embedded(std::span<uint8_t const> bytes)
{
    auto image = decode_image(bytes, OUTSIDE_IMAGE_LIMITS);
    if (!image)
        base::panic(fmt::format("embedded font sheet must be a valid image: {}", to_string(image.error())));
    return std::move(*image);
}

// When every byte is below 0x80, callers skip the Windows-1252 conversion and use the text's bytes
// as they are.
bool all_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

}

// Maps a byte to its slot in an accented colour row. Five single bytes take slots 0 to 4. Then
// 0xC0–0xD6 take 5–27, 0xD8–0xF6 take 28–58 and 0xF8–0xFF take 59–66. For example, 0xE9 gives 28 +
// 0x11 = 45. The bytes 0xD7 and 0xF7, and those below these ranges, have no glyph.
std::optional<uint32_t> accented_glyph(uint8_t byte)
{
    switch (byte) {
    case 0x8A:
        return 0;
    case 0x8E:
        return 1;
    case 0x9A:
        return 2;
    case 0x9E:
        return 3;
    case 0x9F:
        return 4;
    default:
        break;
    }
    if (byte >= 0xC0 && byte <= 0xD6)
        return 5u + (byte - 0xC0u);
    if (byte >= 0xD8 && byte <= 0xF6)
        return 28u + (byte - 0xD8u);
    if (byte >= 0xF8)
        return 59u + (byte - 0xF8u);
    return std::nullopt;
}

// Decodes one ASCII sheet and one accented sheet for each embedded font, in font order.
FontSheetImages decode_font_sheets()
{
    FontSheetImages sheets;
    sheets.fonts.reserve(assets::FONT_COUNT);
    for (std::size_t font = 0; font < assets::FONT_COUNT; ++font)
        sheets.fonts.emplace_back(decode_embedded(assets::font_sheet_bmp(font, assets::FontSheet::Ascii)),
            decode_embedded(assets::font_sheet_bmp(font, assets::FontSheet::Accented)));
    return sheets;
}

TextRenderer TextRenderer::create(TextureMaker& maker) { return create(maker, decode_font_sheets()); }

TextRenderer TextRenderer::create(TextureMaker& maker, FontSheetImages const& sheets)
{
    // `add_font` appends in order, so the list must hold exactly `assets::FONT_COUNT` fonts for
    // font indices to line up with the embedded fonts.
    QX_VERIFY(sheets.fonts.size() == assets::FONT_COUNT);
    TextRenderer text;
    for (auto const& [ascii, accented] : sheets.fonts)
        text.add_font(maker, ascii, accented);
    return text;
}

// The cell size comes from the ASCII sheet alone and is reused for the accented sheet. Each table
// holds 8 colour rows of glyphs, which is where the `* 8` comes from.
void TextRenderer::add_font(TextureMaker& maker, RgbaImage const& ascii, RgbaImage const& accented)
{
    uint32_t const ascii_id = maker.make_texture(ascii);
    uint32_t const accented_id = maker.make_texture(accented);
    uint32_t const cell_width = ascii.width / ASCII_SHEET_COLUMNS;
    uint32_t const cell_height = ascii.height / ASCII_SHEET_ROWS;
    Font font;
    font.cell_width = static_cast<int32_t>(cell_width);
    font.cell_height = static_cast<int32_t>(cell_height);
    font.ascii = cut_cells(ascii_id, ascii, ASCII_SHEET_COLUMNS, ASCII_GLYPHS_PER_ROW * 8, cell_width, cell_height);
    font.accented = cut_cells(
        accented_id, accented, ACCENTED_SHEET_COLUMNS, ACCENTED_GLYPHS_PER_ROW * 8, cell_width, cell_height);
    m_fonts.push_back(std::move(font));
    // Process-wide, so that a font list made later never takes the serial of one that is gone.
    static std::atomic<uint64_t> serials { 0 };
    // Each added font takes a fresh serial, the first being 1. After `create`, the renderer
    // carries the serial taken by its last font.
    m_fonts_serial = serials.fetch_add(1, std::memory_order_relaxed) + 1;
}

Font const& TextRenderer::font(uint8_t index) const
{
    // An index past the list stops the program. Indices that come from outside must first go
    // through `clamp_font_index`.
    QX_VERIFY_MSG(index < m_fonts.size(), "font index past the font list");
    return m_fonts[index];
}

namespace {

/// Walks the glyphs of Windows-1252 bytes laid out at (x, y): `place` receives each glyph's frame and its pen
/// position (drawing units). Returns the widest line's width.
template <typename Place>
uint32_t for_each_glyph(
    Font const& font, std::string_view bytes, int32_t x, int32_t y, uint8_t colour, TextAlign align, Place&& place)
{
    // `colour` selects one of the 8 colour rows cut by `add_font`.
    QX_VERIFY_MSG(colour < 8, "font colour row past the frame table");
    auto const cell_width = static_cast<int64_t>(font.cell_width);
    uint32_t widest = 0;
    int64_t line_y = y;
    std::size_t start = 0;
    // The `<=` bound makes empty text give one empty line, and a trailing '\n' give a final empty
    // line.
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        auto const line = bytes.substr(start, end - start);
        // The width counts every byte of the line times the cell width, whatever the byte draws.
        int64_t const width = cell_width * static_cast<int64_t>(line.size());
        widest = std::max(widest, base::sat_cast<uint32_t>(width));
        int64_t pen = x;
        // For example, with a cell of 8 a 5-byte line is 40 wide. Centred, its pen starts at `x -
        // 20`; right-aligned, at `x - 40`.
        if (align == TextAlign::Centre)
            pen = x - width / 2;
        else if (align == TextAlign::Right)
            pen = x - width;
        for (char const c : line) {
            auto const byte = static_cast<uint8_t>(c);
            // Bytes below 32 draw nothing and do not move the pen.
            if (byte < 32)
                continue;
            SpriteFrame const* frame = nullptr;
            // A colour row starts at the space glyph, so a byte's glyph is found at `byte - 32`
            // within that row.
            if (byte < 128)
                frame = &font.ascii[colour * ASCII_GLYPHS_PER_ROW + (byte - 32u)];
            else if (auto const glyph = accented_glyph(byte))
                frame = &font.accented[colour * ACCENTED_GLYPHS_PER_ROW + *glyph];
            // A byte of 128 or more with no accented glyph draws nothing but still takes a cell.
            if (frame != nullptr)
                place(*frame, static_cast<float>(pen), static_cast<float>(line_y));
            pen += cell_width;
        }
        line_y += font.cell_height;
        start = end + 1;
    }
    return widest;
}

}

uint32_t TextRenderer::draw_text_bytes(SpriteRenderer& sprites, Camera& camera, uint8_t font_index,
    std::string_view bytes, int32_t x, int32_t y, base::Layer layer, uint8_t colour, TextAlign align,
    float opacity) const
{
    auto const& font = this->font(font_index);
    Mat4 const view = view_matrix(camera);
    float const scale = camera.units_per_pixel;
    float const depth = base::layer_depth(layer);
    // Every glyph shares the same view matrix, scale, layer depth and opacity.
    return for_each_glyph(font, bytes, x, y, colour, align, [&](SpriteFrame const& frame, float pen, float line_y) {
        sprites.push_sprite(view, scale, frame, pen, line_y, depth, opacity);
    });
}

uint32_t TextRenderer::draw_text(SpriteRenderer& sprites, Camera& camera, uint8_t font, std::string_view text,
    int32_t x, int32_t y, base::Layer layer, uint8_t colour, TextAlign align, float opacity) const
{
    // Non-ASCII text goes through `base::to_cp1252` first, because `draw_text_bytes` indexes the
    // glyph tables by single bytes.
    if (all_ascii(text))
        return draw_text_bytes(sprites, camera, font, text, x, y, layer, colour, align, opacity);
    return draw_text_bytes(sprites, camera, font, base::to_cp1252(text), x, y, layer, colour, align, opacity);
}

// Lays glyphs out as `draw_text` does, but appends prepared sprites to `glyphs` instead of pushing
// them to a renderer. No depth or opacity is applied.
uint32_t TextRenderer::prepare_text(Mat4 const& view, float scale, uint8_t font_index, std::string_view text, int32_t x,
    int32_t y, uint8_t colour, TextAlign align, PreparedSprites& glyphs) const
{
    auto const& font = this->font(font_index);
    auto const place = [&](SpriteFrame const& frame, float pen, float line_y) {
        glyphs.append(SpriteRenderer::prepare_sprite(view, scale, frame, pen, line_y));
    };
    if (all_ascii(text))
        return for_each_glyph(font, text, x, y, colour, align, place);
    return for_each_glyph(font, base::to_cp1252(text), x, y, colour, align, place);
}

// Wraps greedily at white space, so runs of white space shrink to single spaces. A word wider than
// `max_width` stays whole on its own line. For example, with a cell of 8 and a width of 40, "ab cd
// ef" gives "ab cd" (5 cells, 40) and "ef". Empty or all-space text gives no lines.
std::vector<std::string> TextRenderer::wrap_text_lines(
    uint8_t font_index, uint32_t max_width, std::string_view text) const
{
    // A negative cell width counts as 0, which lets every join fit.
    auto const cell_width = static_cast<uint64_t>(std::max(font(font_index).cell_width, 0));
    std::vector<std::string> lines;
    std::string word;
    auto const place = [&] {
        if (word.empty())
            return;
        if (lines.empty()) {
            lines.push_back(std::move(word));
        } else {
            std::string candidate = lines.back() + " " + word;
            // Width is measured in cells: bytes for ASCII text, glyphs otherwise. Each glyph takes
            // one cell.
            uint64_t const cells = all_ascii(candidate) ? candidate.size() : base::glyph_count(candidate);
            if (cell_width * cells <= max_width)
                lines.back() = std::move(candidate);
            else
                lines.push_back(std::move(word));
        }
        word.clear();
    };
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t const begin = offset;
        // `next_code_point` advances `offset` past one code point, and the word keeps that code
        // point's bytes unchanged.
        char32_t const code_point = base::detail::next_code_point(text, offset);
        if (base::is_white_space(code_point))
            place();
        else
            word.append(text.substr(begin, offset - begin));
    }
    place();
    return lines;
}

// Takes a world position through the camera's view matrix, divides by w, maps x from −1..1 and y
// from 1..−1 to viewport pixels, then divides by the interface scale. For example, x at the centre
// of an 800-pixel viewport at scale 2 gives 200. The 0.0001 floor keeps a zero scale from dividing
// by zero.
std::pair<int32_t, int32_t> world_to_interface(Camera& world, float x, float y, ScaleInputs const& scales)
{
    Vec4 const p = transform(view_matrix(world), { x * world.units_per_pixel, y * world.units_per_pixel, 0.0f, 1.0f });
    float const a = interface_scale(scales.classic_hud_scale, scales.dpi_scale);
    float const g = 1.0f / std::max(a, 0.0001f);
    float const u = (p.x / p.w * 0.5f + 0.5f) * world.viewport[0] * g + 1.0f / 256.0f;
    float const v = (0.5f - p.y / p.w * 0.5f) * world.viewport[1] * g + 1.0f / 256.0f;
    return { base::round_sat_cast<int32_t>(u), base::round_sat_cast<int32_t>(v) };
}

float font_cell_size(int32_t cell_height, ScaleInputs const& scales)
{
    float const a = interface_scale(scales.classic_hud_scale, scales.dpi_scale);
    // For example, a cell height of 12 at interface scale 2, with render and DPI scales of 1,
    // gives 24.
    return static_cast<float>(cell_height) * a / std::max(scales.render_scale * scales.dpi_scale, 0.0001f);
}

// Picks the first row whose band [top, top + row_height) contains `y`. Without `snap`, `x` must
// lie within one cell before the row's text to one cell past its end, or there is no hit and no
// later row is tried. With `snap`, a `y` outside every band picks the row whose centre is nearest.
// Integer distances are compared, and a tie goes to the earlier row.
std::optional<RowHit> row_at(std::span<TextRow const> rows, float x, float y, bool snap)
{
    if (rows.empty())
        return std::nullopt;
    TextRow const* chosen = nullptr;
    for (auto const& row : rows) {
        auto const top = static_cast<float>(row.top);
        if (!(top <= y && y < top + static_cast<float>(row.row_height)))
            continue;
        if (!snap) {
            auto const count = static_cast<float>(row.text.size());
            float const left = static_cast<float>(row.left) - static_cast<float>(row.cell_width);
            float const right = static_cast<float>(row.left) + static_cast<float>(row.cell_width) * (count + 1.0f);
            if (!(left <= x && x <= right))
                return std::nullopt;
        }
        chosen = &row;
        break;
    }
    if (chosen == nullptr) {
        if (!snap)
            return std::nullopt;
        if (rows.size() == 1) {
            chosen = &rows.front();
        } else {
            int64_t best = 0;
            for (auto const& row : rows) {
                float const centre = static_cast<float>(row.top) + static_cast<float>(row.row_height) * 0.5f;
                auto const distance = base::trunc_sat_cast<int64_t>(std::fabs(centre - y));
                if (chosen == nullptr || distance < best) {
                    chosen = &row;
                    best = distance;
                }
            }
        }
    }
    // The column is rounded and clamped to 0..text size. For example, with left 10, a cell of 8
    // and x 31, the column is round(2.625) = 3. A cell width below 2 counts as 1.
    float const cell = chosen->cell_width < 2 ? 1.0f : static_cast<float>(chosen->cell_width);
    auto const column = base::round_sat_cast<int64_t>((x - static_cast<float>(chosen->left)) / cell);
    auto const count = static_cast<int64_t>(chosen->text.size());
    return RowHit { static_cast<uint32_t>(std::clamp<int64_t>(column, 0, count)), chosen->top };
}

}
