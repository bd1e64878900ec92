/*
 * Tests the text renderer's four bitmap fonts, the glyph sprites that draw_text_bytes and
 * draw_text push, word wrapping, and the free helpers row_at, world_to_interface and
 * font_cell_size. The TextLayout fixture stacks a SpriteRenderer, a RecordingMaker over it and a
 * TextRenderer created through that maker, then reads glyphs back from the sprite renderer;
 * expected positions are pen positions in pixels counted from the draw call's x and y. The
 * TextRows tests build their own rows, cameras and renderer.
 */
#include "render/recording_maker.h"
#include "render/text_renderer.h"

#include <gtest/gtest.h>

namespace quellix::render {
namespace {

using test::DrawnSprite;

class TextLayout : public testing::Test {
protected:
    // The initialisers follow the field order below: maker needs sprites built first and text
    // needs maker, so reordering the fields would hand each an unconstructed object.
    TextLayout()
        : maker(sprites)
        , text(TextRenderer::create(maker))
    {
        camera.projection = Mat4::identity();
    }

    // Glyphs pushed, in push order (all fonts' sheets are separate textures; one font is drawn per test).
    std::vector<DrawnSprite> glyphs()
    {
        auto drawn = test::drawn_sprites(sprites);
        // The sort is stable, so glyphs sharing a z keep the order drawn_sprites returned them in.
        std::stable_sort(drawn.begin(), drawn.end(), [](auto const& a, auto const& b) { return a.z < b.z; });
        return drawn;
    }

    SpriteRenderer sprites;
    test::RecordingMaker maker;
    TextRenderer text;
    Camera camera = Camera::interface();
};

// 768 ascii frames are 8 colour rows of 96, and 576 accented frames are 8 colour rows of 72; the
// same UV fractions hold for every font, so sheet positions count cells, not pixels.
TEST_F(TextLayout, FourFontsWithTheirCellsAndFrameTables)
{
    ASSERT_EQ(text.font_count(), 4u);
    struct Case {
        uint8_t font;
        int32_t width;
        int32_t height;
    };
    Case const cases[] = { { 0, 8, 8 }, { 1, 8, 12 }, { 2, 12, 18 }, { 3, 16, 24 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(int { c.font });
        auto const& font = text.font(c.font);
        EXPECT_EQ(font.cell_width, c.width);
        EXPECT_EQ(font.cell_height, c.height);
        ASSERT_EQ(font.ascii.size(), 768u);
        ASSERT_EQ(font.accented.size(), 576u);
        // Frame 96 is colour row 1's space: cell row 2, column 0.
        EXPECT_FLOAT_EQ(font.ascii[96].v0, 2.0f / 16.0f);
        // Frame 49 is colour row 0's glyph 49; with 48 cells to a sheet row that is cell row 1,
        // column 1, so u0 is 1/48 and v0 is 1/16.
        EXPECT_FLOAT_EQ(font.ascii[49].u0, 1.0f / 48.0f);
        EXPECT_FLOAT_EQ(font.ascii[49].v0, 1.0f / 16.0f);
        // Accented frame 72 + 25: colour row 1, glyph 25 at cell row 3 + 1, column 1.
        EXPECT_FLOAT_EQ(font.accented[97].u0, 1.0f / 24.0f);
        // The accented sheet is 24 cells wide: colour row 1 starts at cell row 3, and glyph 25 is
        // 24 + 1, one row down and one column in, giving 4/24 and 1/24.
        EXPECT_FLOAT_EQ(font.accented[97].v0, 4.0f / 24.0f);
        EXPECT_EQ(font.accented[97].width, static_cast<uint32_t>(c.width));
    }
}

// Font 1 has 8 by 12 cells; the returned width is the widest line in pixels, and each later line
// sits one cell height lower.
TEST_F(TextLayout, LinesAlignOnXAndStackByTheCellHeight)
{
    struct Glyph {
        float x;
        float y;
    };
    struct Case {
        char const* name;
        std::string_view bytes;
        TextAlign align;
        uint32_t width;
        std::vector<Glyph> glyphs;
    };
    // Centring puts each line's middle on x: "A" spans 96 to 104 and "BC" 92 to 108. The tab adds
    // a cell to the width, 24, yet B lands at 108 right after A; the byte with no glyph leaves a
    // gap, B at 116. The empty line puts B at 20 + 2 * 12 = 44.
    Case const cases[] = {
        { "centred lines", "A\nBC", TextAlign::Centre, 16, { { 96, 20 }, { 92, 32 }, { 100, 32 } } },
        { "right aligned ends at x", "ABC", TextAlign::Right, 24, { { 76, 20 }, { 84, 20 }, { 92, 20 } } },
        { "a tab counts but draws nothing and keeps the pen", "A\tB", TextAlign::Left, 24,
            { { 100, 20 }, { 108, 20 } } },
        { "a byte without a glyph moves the pen",
            "A\xA9"
            "B",
            TextAlign::Left, 24, { { 100, 20 }, { 116, 20 } } },
        { "an empty line between two", "A\n\nB", TextAlign::Left, 8, { { 100, 20 }, { 100, 44 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t const width
            = text.draw_text_bytes(sprites, camera, 1, c.bytes, 100, 20, base::Layer::ChatBack, 0, c.align, 1.0f);
        EXPECT_EQ(width, c.width);
        auto const drawn = glyphs();
        ASSERT_EQ(drawn.size(), c.glyphs.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].x, c.glyphs[i].x) << i;
            EXPECT_EQ(drawn[i].y, c.glyphs[i].y) << i;
            EXPECT_EQ(drawn[i].width, 8.0f);
            EXPECT_EQ(drawn[i].height, 12.0f);
        }
    }
}

// In colour row 5, the ascii index is 96 per colour row plus the byte minus 32 (545 for 'a'); the
// accented one is 72 per colour row plus 5 plus the byte minus 0xC0 (369 here).
TEST_F(TextLayout, ColourRowsAndAccentedLettersPickTheirFrames)
{
    auto const& font = text.font(2);
    (void)text.draw_text_bytes(sprites, camera, 2, "a\xC4", 0, 0, base::Layer::ChatBack, 5, TextAlign::Left, 0.5f);
    auto const drawn = glyphs();
    ASSERT_EQ(drawn.size(), 2u);
    auto const& ascii = font.ascii[96 * 5 + ('a' - 32)];
    EXPECT_EQ(drawn[0].texture, ascii.texture_id);
    EXPECT_FLOAT_EQ(drawn[0].u, ascii.u0);
    EXPECT_FLOAT_EQ(drawn[0].v, ascii.v0);
    EXPECT_EQ(drawn[0].alpha, 0.5f);
    auto const& accented = font.accented[72 * 5 + 5 + (0xC4 - 0xC0)];
    EXPECT_EQ(drawn[1].texture, accented.texture_id);
    EXPECT_FLOAT_EQ(drawn[1].v, accented.v0);
    // One font 2 cell, 12 pixels; alpha does not shrink the advance.
    EXPECT_EQ(drawn[1].x, 12.0f);
}

TEST_F(TextLayout, Utf8IsConvertedUnlessItIsPlainAscii)
{
    // A line feed inside non-ASCII text is dropped by the conversion: one line.
    (void)text.draw_text(sprites, camera, 1, "\xC3\x84\nB", 0, 0, base::Layer::ChatBack, 0, TextAlign::Left, 1.0f);
    auto const converted = glyphs();
    ASSERT_EQ(converted.size(), 2u);
    EXPECT_EQ(converted[1].y, 0.0f);
    // With the line feed gone, B follows the converted letter on row 0, one 8-pixel cell right.
    EXPECT_EQ(converted[1].x, 8.0f);
    // Plain ASCII keeps its line breaks.
    (void)text.draw_text(sprites, camera, 1, "A\nB", 0, 0, base::Layer::ChatBack, 0, TextAlign::Left, 1.0f);
    auto const plain = glyphs();
    ASSERT_EQ(plain.size(), 2u);
    // The call after this returns 32 pixels: four 8-pixel cells from three input bytes.
    EXPECT_EQ(plain[1].y, 12.0f);
    // The trade mark sign becomes four glyphs.
    EXPECT_EQ(
        text.draw_text(sprites, camera, 1, "\xE2\x84\xA2", 0, 0, base::Layer::ChatBack, 0, TextAlign::Left, 1.0f), 32u);
}

TEST_F(TextLayout, WrappingKeepsWordsWholeOnLinesThatFit)
{
    struct Case {
        char const* name;
        uint32_t max_width;
        std::string_view text;
        std::vector<std::string> lines;
    };
    // "abcd efgh" is 9 cells, 72 pixels; adding " ijkl" makes 14 cells, 112, so 72 breaks there
    // and 112 fits. The three-byte sign counts 4 cells, so with " ab" it needs 56 > 48, while each
    // two-byte letter counts 1, 5 cells, 40.
    Case const cases[] = {
        { "three words at 72 pixels", 72, "abcd efgh ijkl", { "abcd efgh", "ijkl" } },
        { "exactly the width fits", 112, "abcd efgh ijkl", { "abcd efgh ijkl" } },
        { "a long word stands alone", 24, "a verylongword b", { "a", "verylongword", "b" } },
        { "runs of white space make no empty words", 200, "  one \t\n two\xE3\x80\x80three  ", { "one two three" } },
        { "non-ASCII counts glyph cells, not bytes", 48, "\xE2\x84\xA2 ab", { "\xE2\x84\xA2", "ab" } },
        { "an accented letter is one cell", 40, "\xC3\x9F\xC3\x9F ab", { "\xC3\x9F\xC3\x9F ab" } },
        { "nothing gives no lines", 80, " \n ", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines hold the input's UTF-8 bytes, not the converted glyph bytes.
        EXPECT_EQ(text.wrap_text_lines(1, c.max_width, c.text), c.lines);
    }
}

TEST(TextRows, RowAtFindsTheRowAndTheNearestCharacterBoundary)
{
    std::vector<TextRow> const rows {
        { "hello", {}, 10, 100, 8, 12 },
        { "hi", {}, 10, 124, 8, 12 },
    };
    struct Case {
        char const* name;
        float x;
        float y;
        bool snap;
        std::optional<RowHit> hit;
    };
    // Rows start at x 10 with 8 by 12 cells. 27 is 2.125 cells in, column 2; 14 is half a cell,
    // column 1; 58 is six cells, one past "hello" and capped at 5. With snap, y 120 is 14 from
    // centre 106 and 10 from 130; y 118 is 12 from both.
    Case const cases[] = {
        { "inside the first row", 27, 105, false, RowHit { 2, 100 } },
        { "half a cell rounds away from zero", 14, 105, false, RowHit { 1, 100 } },
        { "left of the row is column 0", 3, 105, false, RowHit { 0, 100 } },
        { "one cell beyond the text is still on it", 58, 105, false, RowHit { 5, 100 } },
        { "past that, nothing", 59, 105, false, std::nullopt },
        { "between rows without snap", 20, 115, false, std::nullopt },
        { "between rows snaps to the nearer centre", 20, 120, true, RowHit { 1, 124 } },
        { "a tie goes to the earlier row", 20, 118, true, RowHit { 1, 100 } },
        { "far right of a row with snap is its end", 500, 126, true, RowHit { 2, 124 } },
        { "the row's bottom edge belongs to the next", 20, 112, false, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row_at(rows, c.x, c.y, c.snap), c.hit);
    }
    EXPECT_EQ(row_at({}, 0, 0, true), std::nullopt);
    std::vector<TextRow> const one { { "x", {}, 0, 0, 1, 10 } };
    // The 1 by 10 row takes y 500, and x 3 caps at its one character.
    EXPECT_EQ(row_at(one, 3, 500, true), (RowHit { 1, 0 })) << "a single row takes every point with snap";
}

TEST(TextRows, WorldPositionsProjectToInterfaceUnits)
{
    Camera world = Camera::world();
    Camera ui = Camera::interface();
    struct Case {
        float dpi;
        float hud_override;
        float render_scale;
        std::pair<int32_t, int32_t> centre;
        float cell;
    };
    // The interface scale divides the 800 x 600 viewport; the cell height follows the interface scale over the
    // world scale.
    Case const cases[] = {
        { 1.0f, 0.0f, 1.0f, { 400, 300 }, 12.0f },
        { 2.0f, 0.0f, 1.0f, { 200, 150 }, 12.0f },
        { 1.0f, 2.0f, 2.0f, { 200, 150 }, 12.0f },
        { 1.0f, 0.0f, 2.0f, { 400, 300 }, 6.0f },
    };
    SpriteRenderer sprites;
    test::RecordingMaker maker(sprites);
    auto const text = TextRenderer::create(maker);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.dpi);
        ScaleInputs const scales { c.dpi, c.render_scale, c.hud_override };
        (void)update_projection(world, ui, 800, 600, scales);
        world.centre = { 10.0f, 20.0f };
        EXPECT_EQ(world_to_interface(world, 160.0f, 320.0f, scales), c.centre);
        // Last case: interface scale 1 over world scale 2 gives 12 / 2 = 6; the other cases keep
        // that ratio at 1, so the cell stays 12.
        EXPECT_FLOAT_EQ(font_cell_size(text.font(1).cell_height, scales), c.cell);
    }
}

}
}
