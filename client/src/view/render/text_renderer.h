// The bitmap-font text renderer: four fonts in the classic look, each a pair of sheets (printable ASCII and the
// 67 accented letters) in eight colour rows. Every glyph is a sprite pushed into the sprite renderer's batches,
// so no text is rasterised at run time. Text is drawn from Windows-1252 bytes; UTF-8 text is converted first.
// Also the word wrapping of the sign-in screen, name tags at world positions, and the hit test over the chat
// rows the game view registers each frame.
#pragma once

#include "render/camera.h"
#include "render/image.h"
#include "render/sprite_renderer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quellix::render {

inline constexpr uint32_t ASCII_SHEET_COLUMNS = 48;
inline constexpr uint32_t ASCII_SHEET_ROWS = 16;
inline constexpr uint32_t ACCENTED_SHEET_COLUMNS = 24;
inline constexpr uint32_t ACCENTED_SHEET_ROWS = 24;
inline constexpr uint32_t ASCII_GLYPHS_PER_ROW = 96;
inline constexpr uint32_t ACCENTED_GLYPHS_PER_ROW = 72;

enum class TextAlign : uint8_t {
    Left = 0,
    Centre = 1,
    Right = 2,
};

/// The glyph number (0 to 66) of an accented Windows-1252 byte in its colour row, or none.
std::optional<uint32_t> accented_glyph(uint8_t byte);

struct Font {
    /// Bytes 32 to 127 in 8 colours: frame 96c + (byte - 32).
    std::vector<SpriteFrame> ascii;
    /// The accented letters in 8 colours: frame 72c + glyph.
    std::vector<SpriteFrame> accented;
    int32_t cell_width { 0 };
    int32_t cell_height { 0 };
};

/// A chat line drawn this frame, registered for mouse hit tests: its bytes, the spans the chat code found in
/// it, and its place in interface units.
struct TextRow {
    std::string text;
    std::vector<std::string> spans;
    int32_t left { 0 };
    int32_t top { 0 };
    int32_t cell_width { 0 };
    int32_t row_height { 0 };
};

/// The built-in fonts' sheets decoded, in font order: each font's ASCII sheet, then its accented sheet.
struct FontSheetImages {
    std::vector<std::pair<RgbaImage, RgbaImage>> fonts;
};

/// Decodes the embedded sheets of the four built-in fonts. Touches no GPU, so it may run on any thread.
FontSheetImages decode_font_sheets();

class TextRenderer {
public:
    /// The four built-in fonts from the embedded sheets, registered with nearest sampling.
    static TextRenderer create(TextureMaker& maker);
    /// The same from sheets decoded ahead (`decode_font_sheets`).
    static TextRenderer create(TextureMaker& maker, FontSheetImages const& sheets);

    /// Registers one font's sheets and appends it; the cell size comes from the ASCII sheet (48 x 16 cells).
    void add_font(TextureMaker& maker, RgbaImage const& ascii, RgbaImage const& accented);
    std::size_t font_count() const { return m_fonts.size(); }
    /// Differs between any two font lists of the process (0 for none): glyphs prepared from fonts with one serial
    /// stay right while the serial is the same.
    uint64_t fonts_serial() const { return m_fonts_serial; }
    /// The font `index`; an index past the list is a broken invariant (callers pass 0 to 3).
    Font const& font(uint8_t index) const;

    /// Draws Windows-1252 bytes at (x, y) in the camera's units: lines split at byte 10, each line as wide as
    /// its bytes (control bytes and bytes without a glyph count too), aligned on x. A byte below 32 draws
    /// nothing and leaves the pen; a byte without a glyph moves it. Returns the widest line's width.
    uint32_t draw_text_bytes(SpriteRenderer& sprites, Camera& camera, uint8_t font, std::string_view bytes, int32_t x,
        int32_t y, base::Layer layer, uint8_t colour, TextAlign align, float opacity) const;
    /// The same for UTF-8 text: plain ASCII is drawn as it is (keeping its line breaks), anything else is
    /// converted to Windows-1252 first.
    uint32_t draw_text(SpriteRenderer& sprites, Camera& camera, uint8_t font, std::string_view text, int32_t x,
        int32_t y, base::Layer layer, uint8_t colour, TextAlign align, float opacity) const;

    /// The glyphs draw_text would push for UTF-8 text, prepared through `view` at `scale` (a matrix that
    /// SpriteRenderer::prepares accepts) and appended to `glyphs`, for pushing in frames to come with
    /// SpriteRenderer::push_prepared (glyphs wholly off screen only counted). Returns the widest line's width.
    uint32_t prepare_text(Mat4 const& view, float scale, uint8_t font, std::string_view text, int32_t x, int32_t y,
        uint8_t colour, TextAlign align, PreparedSprites& glyphs) const;

    /// UTF-8 text broken into lines of at most `max_width` pixels at white space; a word wider than that stands
    /// alone on its line.
    std::vector<std::string> wrap_text_lines(uint8_t font, uint32_t max_width, std::string_view text) const;

private:
    std::vector<Font> m_fonts;
    uint64_t m_fonts_serial { 0 };
};

/// The interface position (u, v) of world position (x, y) pixels, as name tags are placed: projected by the
/// world camera, scaled to the viewport and divided by the interface scale.
std::pair<int32_t, int32_t> world_to_interface(Camera& world, float x, float y, ScaleInputs const& scales);

/// The height in world pixels of one line of a font whose cells are `cell_height` interface units high.
float font_cell_size(int32_t cell_height, ScaleInputs const& scales);

struct RowHit {
    /// The character boundary nearest to the point, 0 to the row's character count.
    uint32_t column { 0 };
    int32_t top { 0 };
    bool operator==(RowHit const&) const = default;
};

/// The row under (x, y) interface units. Without `snap` the point must lie on a row (and near its text);
/// with it the nearest row is taken.
std::optional<RowHit> row_at(std::span<TextRow const> rows, float x, float y, bool snap);

}
