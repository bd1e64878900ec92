// The small textures every solid fill, panel, outline and colour ramp of the interface is drawn from: the
// colours sheet plus nine textures the client makes itself. A fill is a sprite whose texture rectangle has zero
// size, aimed at one texel; partial opacity comes from an alpha ramp (row i holds the colour with alpha i), not
// from the sprite's alpha.
#pragma once

#include "base/layer.h"
#include "render/camera.h"
#include "render/image.h"
#include "render/sprite_renderer.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quellix::render {

using Rgb = std::array<uint8_t, 3>;

/// The fill colour when there is no colours sheet to take it from.
inline constexpr Rgb DEFAULT_PANEL_COLOUR { 10, 25, 10 };

/// The panel colour of a decoded colours sheet: texel (0, 16), when the sheet has that texel.
std::optional<Rgb> panel_colour_of(RgbaImage const& sheet);

/// A 1 x 256 texture whose row i is (r, g, b, i).
RgbaImage alpha_ramp(Rgb colour);
/// The 64 x 2 fire (row 0) and ice (row 1) gradient.
RgbaImage colour_gradient();

/// The solid interface colours besides the fill: the chat's caret (white), selection highlight (translucent blue)
/// and link underline (sky), the panel swatch's first border shade, the customisation preview's backdrop (deep
/// green) and stars (white), and the shade the HUD lays under itself where the world must not show through (the
/// darkest colour a sprite can draw, since pure black is the colour key). The view draws its rectangles in these.
enum class Swatch : uint8_t {
    Caret,
    Selection,
    Link,
    PanelBorder,
    PreviewBackdrop,
    PreviewStar,
    Shade,
};

struct Colors {
    uint32_t sheet_width { 0 };
    uint32_t sheet_height { 0 };
    uint32_t sheet_texture { NO_TEXTURE };
    uint32_t cycle_tick { 0 };
    /// Normalised u of the colours sheet's column in use.
    float column_u { 0.0f };
    uint32_t white_texel { NO_TEXTURE };
    uint32_t blue_texel { NO_TEXTURE };
    uint32_t sky_texel { NO_TEXTURE };
    uint32_t outline_ramp { NO_TEXTURE };
    uint32_t panel_ramp { NO_TEXTURE };
    uint32_t gradient { NO_TEXTURE };
    uint32_t green_texel { NO_TEXTURE };
    uint32_t slate_texel { NO_TEXTURE };
    uint32_t shade_texel { NO_TEXTURE };

    /// Makes the nine textures. `sheet_texture` is the colours sheet's id (NO_TEXTURE without one) of
    /// `sheet_width` x `sheet_height` texels; `panel` is its panel colour (panel_colour_of), or none.
    static Colors build(TextureMaker& maker, uint32_t sheet_texture, uint32_t sheet_width, uint32_t sheet_height,
        std::optional<Rgb> panel);
    /// Releases the nine textures and forgets their ids; the sheet belongs to its sheet table.
    void release(TextureMaker& maker);

    /// Picks the sheet's column for this tick (the colour cycle); without a sheet the column stays.
    void set_cycle_tick(uint32_t tick);

    /// A solid rectangle in the fill colour: opaque from the sheet, translucent from the panel ramp.
    void draw(SpriteRenderer& sprites, Camera& camera, base::Layer layer, int32_t x, int32_t y, int32_t w, int32_t h,
        float opacity) const;
    /// A bevelled panel: three opaque border shades around a fill that follows the opacity. It covers
    /// left - 2 to right + 2 and top - 2 to bottom + 2.
    void draw_panel(SpriteRenderer& sprites, Camera& camera, base::Layer layer, int32_t left, int32_t top,
        int32_t right, int32_t bottom, float opacity) const;
    /// A one-unit outline, solid or dashed (2 on, 2 off).
    void draw_outline(SpriteRenderer& sprites, Camera& camera, base::Layer layer, int32_t x, int32_t y, int32_t w,
        int32_t h, float opacity, bool solid) const;
    /// One unit square in the gradient colour at t of the fire row (false) or the ice row (true).
    void draw_ramp_texel(SpriteRenderer& sprites, Camera& camera, base::Layer layer, int32_t x, int32_t y, bool ice_row,
        float t, float opacity) const;
    /// A w x h rectangle in one swatch (nothing for a size below 1 or an opacity of 0).
    void draw_swatch(SpriteRenderer& sprites, Camera& camera, base::Layer layer, Swatch swatch, int32_t x, int32_t y,
        int32_t w, int32_t h, float opacity) const;
    /// One unit square in the slate colour.
    void draw_solid(
        SpriteRenderer& sprites, Camera& camera, base::Layer layer, int32_t x, int32_t y, float opacity) const;
};

}
