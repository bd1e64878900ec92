// The renderer's CPU side: its scales, cameras and the registries drawing keeps between frames.
#include "render/render_frame.h"

#include <algorithm>
#include <cmath>

namespace quellix::render {

namespace {

// std::clamp hands a NaN back unchanged, so a NaN is mapped to the low bound instead: a NaN HUD
// scale becomes 0.25.
float clamped(float value, float low, float high) { return std::isnan(value) ? low : std::clamp(value, low, high); }

}

void RenderFrame::update_projection(uint32_t width, uint32_t height)
{
    // The coverage matrix is refreshed only when the cameras were rebuilt. Sprites pushed with
    // exactly that UI matrix are drawn by coverage sampling, so the matrix must follow every
    // rebuild.
    auto const update = render::update_projection(m_world_camera, m_ui_camera, width, height, m_scales);
    if (update.rebuilt)
        m_sprites.set_ui_coverage(update.ui_coverage);
}

void RenderFrame::set_render_scale(float scale) { m_scales.render_scale = clamped(scale, 0.25f, 8.0f); }
void RenderFrame::set_hud_scale(float scale) { m_hud_scale = clamped(scale, 0.25f, 4.0f); }
void RenderFrame::set_nametag_scale(float scale) { m_nametag_scale = clamped(scale, 0.25f, 4.0f); }

void RenderFrame::drop_frame()
{
    m_sprites.clear_frame();
    m_aim_line.disarm();
}

void RenderFrame::replace_door_sheet(SpriteSheet sheet, TextureMaker& maker)
{
    // A sheet holding NO_TEXTURE has no texture to give back.
    if (m_door_sheet.texture_id != NO_TEXTURE)
        maker.release_texture(m_door_sheet.texture_id);
    m_door_sheet = std::move(sheet);
}

void RenderFrame::reset_sprite_sheets(TextureMaker& maker, GameSprites& sprites)
{
    render::reset_sprite_sheets(maker, m_lvz, sprites.overrides);
}

void RenderFrame::forget_world(TextureMaker& maker)
{
    m_inputs.tick = 0;
    m_inputs.snapshot = 0;
    m_inputs.world_shown = false;
    m_inputs.grid_backdrop = false;
    m_animations.animations().clear();
    m_markers.clear();
    m_text_rows.clear();
    m_hud_anchors = {};
    m_star_free.reset();
    // Swapping in an empty sheet returns the door texture to `maker`. drop_frame comes last so
    // that the pushed sprites and the armed aim line go as well.
    replace_door_sheet({}, maker);
    drop_frame();
}

}
