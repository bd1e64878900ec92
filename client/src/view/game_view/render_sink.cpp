// The game view's sink on the renderer.
#include "game_view/render_sink.h"

#include "base/layer.h"
#include "game_view/draw_list.h"
#include "game_view/lvz_textures.h"
#include "game_view/tutorial_guide_view.h"

#include <algorithm>

#include <string>

namespace quellix::game_view {

// The sink holds references only, so the frame and the sprites must outlive it.
RenderFrameSink::RenderFrameSink(render::RenderFrame& frame, render::GameSprites const& sprites, double display_time_ms)
    : m_frame(frame)
    , m_sprites(sprites)
    , m_display_time_ms(display_time_ms)
{
}

ViewScreen RenderFrameSink::screen() const
{
    auto const [width, height] = m_frame.surface_size();
    auto const& font = m_frame.text().font(1);
    // The cell size is always font 1's, the font the messages and name tags draw with.
    return ViewScreen { static_cast<float>(width), static_cast<float>(height), m_frame.scales(), font.cell_width,
        font.cell_height };
}

void RenderFrameSink::start_frame(float sub_tick_offset, uint32_t tick)
{
    m_frame.text_rows().clear();
    auto& animations = m_frame.animations();
    // A negative sub-tick offset queues hiding for `tick` in the frame's animations.
    animations.hide_queued = sub_tick_offset < 0.0f;
    animations.hidden_tick = tick;
}

void RenderFrameSink::begin_frame(FrameSetup const& setup)
{
    auto& inputs = m_frame.inputs();
    inputs.tick = setup.tick;
    inputs.world_shown = setup.map_pass;
    inputs.grid_backdrop = setup.tutorial_backdrop;
}

void RenderFrameSink::set_camera(float x_tiles, float y_tiles) { m_frame.world_camera().centre = { x_tiles, y_tiles }; }

std::pair<int32_t, int32_t> RenderFrameSink::world_to_interface(float x, float y)
{
    return render::world_to_interface(m_frame.world_camera(), x, y, m_frame.scales());
}

render::Camera& RenderFrameSink::camera(Space space)
{
    // Every space other than World goes through the interface camera.
    return space == Space::World ? m_frame.world_camera() : m_frame.ui_camera();
}

void RenderFrameSink::sprite(SpriteCommand const& command)
{
    auto& camera = this->camera(command.space);
    // The within-layer offset is clamped to 0 to 0.99 before it is added to the layer's depth. For
    // example, 1.5 adds 0.99.
    m_frame.sprites().push_sprite(render::view_matrix(camera), camera.units_per_pixel, command.frame, command.x,
        command.y, base::layer_depth(command.layer) + std::clamp(command.within_layer, 0.0f, 0.99f), command.opacity);
}

void RenderFrameSink::text(TextCommand const& command)
{
    m_frame.text().draw_text(m_frame.sprites(), m_frame.ui_camera(), font_of(command), command.text, command.x,
        command.y, command.layer, simulation::colour_row(command.colour), command.align, command.opacity);
}

uint8_t RenderFrameSink::font_of(TextCommand const& command) const
{
    // The font index is the program's own; the text renderer has fonts 0 to 3.
    return static_cast<uint8_t>(command.font < m_frame.text().font_count() ? command.font : 1);
}

void RenderFrameSink::draw_list(DrawList& list)
{
    auto& camera = m_frame.ui_camera();
    render::Mat4 const view = render::view_matrix(camera);
    // When the renderer cannot prepare glyphs for this view, each command is replayed through this
    // sink one by one.
    if (!render::SpriteRenderer::prepares(view)) {
        list.replay_each(*this);
        return;
    }
    auto const& text = m_frame.text();
    // Prepared glyphs are reused while the font serial, the view matrix and the scale all match
    // the key they were built for.
    PreparedGlyphsKey const key { text.fonts_serial(), view, camera.units_per_pixel };
    if (!list.glyphs_prepared_for(key)) {
        list.prepare_glyphs(key, [&](TextCommand const& command, render::PreparedSprites& glyphs) {
            text.prepare_text(view, key.scale, font_of(command), command.text, command.x, command.y,
                simulation::colour_row(command.colour), command.align, glyphs);
        });
    }
    auto& sprites = m_frame.sprites();
    auto const glyphs = list.glyphs();
    // For each prepared text run, the callback pushes that run's prepared glyphs at its layer's
    // depth and opacity.
    list.replay(list.prepared_entries(), *this, [&](uint32_t index) {
        auto const& run = list.run_at(index);
        sprites.push_prepared(view, glyphs, list.glyphs_of(run), base::layer_depth(run.layer), run.opacity);
    });
}

void RenderFrameSink::outline(OutlineCommand const& command)
{
    m_sprites.colors.draw_outline(m_frame.sprites(), camera(command.space), command.layer, command.x, command.y,
        command.width, command.height, command.opacity, command.solid);
}

void RenderFrameSink::particle(ParticleCommand const& command)
{
    auto const layer = command.layer;
    // A solid particle uses only `a`. A ramp texel also uses `enemy` and `b`.
    if (command.solid)
        m_sprites.colors.draw_solid(m_frame.sprites(), m_frame.ui_camera(), layer, command.x, command.y, command.a);
    else
        m_sprites.colors.draw_ramp_texel(
            m_frame.sprites(), m_frame.ui_camera(), layer, command.x, command.y, command.enemy, command.a, command.b);
}

void RenderFrameSink::aim_line(AimLineCommand const& command)
{
    auto& smoother = m_frame.rotation_smoother();
    // The smoother must be updated with this frame's rotation before its sweep is read for the aim
    // line's uniform.
    smoother.smooth_rotation(command.player, command.rotation, command.turn_allowance, m_display_time_ms);
    render::AimParameters const parameters { command.x, command.y, command.inner_radius, command.reach,
        command.opacity };
    m_frame.aim_line().fill_aim_uniform(m_frame.world_camera(), parameters, smoother.sweep(m_display_time_ms));
}

void RenderFrameSink::panel(PanelCommand const& command)
{
    m_sprites.colors.draw_panel(m_frame.sprites(), m_frame.ui_camera(), command.layer, command.left, command.top,
        command.right, command.bottom, command.opacity);
}

void RenderFrameSink::rect(RectCommand const& command)
{
    m_sprites.colors.draw_swatch(m_frame.sprites(), m_frame.ui_camera(), command.layer, command.swatch, command.x,
        command.y, command.width, command.height, command.opacity);
}

std::pair<int32_t, int32_t> RenderFrameSink::font_cell(uint8_t font) const
{
    auto const& text = m_frame.text();
    // An unknown font falls back to font 1, as in font_of.
    auto const& cell = text.font(font < text.font_count() ? font : 1);
    return { cell.cell_width, cell.cell_height };
}

void RenderFrameSink::marker(render::Marker const& marker) { m_frame.markers().push_back(marker); }

void RenderFrameSink::set_hud_anchor(render::ScreenAnchor anchor, int32_t x, int32_t y)
{
    m_frame.hud_anchors()[anchor] = { x, y };
}

render::HudAnchors RenderFrameSink::hud_anchors() const { return m_frame.hud_anchors(); }

render::SpriteSheet const* RenderFrameSink::door_sheet() const
{
    auto const& sheet = m_frame.door_sheet();
    return sheet.has_frames() ? &sheet : nullptr;
}

std::optional<uint32_t> RenderFrameSink::banner_texture(uint16_t player) const
{
    return m_frame.banners().banner_texture(player);
}

std::optional<TextureInfo> RenderFrameSink::lvz_texture(std::size_t archive, std::string_view name) const
{
    auto& lvz = m_frame.lvz_textures();
    // Assigning into the member key reuses its capacity instead of building a new string for each
    // lookup.
    m_lvz_key.assign(name);
    std::string const& key = m_lvz_key;
    std::optional<uint32_t> id;
    // The object's own archive is searched first. When the name is not there, the archives are
    // searched in load order and the first match wins.
    if (archive < lvz.archives.size()) {
        if (auto const found = lvz.archives[archive].find(key); found != lvz.archives[archive].end())
            id = found->second;
    }
    if (!id) {
        for (auto const& map : lvz.archives) {
            if (auto const found = map.find(key); found != map.end()) {
                id = found->second;
                break;
            }
        }
    }
    // A name mapped to NO_TEXTURE counts as missing.
    if (!id || *id == render::NO_TEXTURE)
        return std::nullopt;
    auto const size = m_frame.sprites().texture_size(*id);
    // A texture with no known size is also reported as missing, so object_frame skips the object.
    if (!size)
        return std::nullopt;
    return TextureInfo { *id, size->first, size->second };
}

void draw_game_view(session::World const& world, persistence::GameSettings const& settings, RenderTarget target,
    render::GameSprites& sprites, bool menu_open, double now_ms, std::optional<double> display_ms, GameViewState& view,
    HudDrawing& hud, ViewFrame extras)
{
    // Textures are loaded before drawing so this frame's lookups, and the sheet or ship
    // replacements written to `sprites`, already take effect.
    load_lvz_textures(
        target.frame, target.textures, sprites, world.lvz.archives, world.lvz.generation, view.lvz_generation);
    LvzView const lvz = lvz_view_of(world.lvz, view.lvz);
    // The local `lvz` lives until the end of this function, so the pointer stays valid through the
    // inner draw.
    if (extras.lvz == nullptr)
        extras.lvz = &lvz;
    take_world_frame_inputs(extras, world);
    extras.now_ms = now_ms;
    extras.display_time_ms = display_ms.value_or(now_ms);
    extras.menu_open = menu_open;
    // The sink is built after the display time is settled, because the aim line's smoother reads
    // that time.
    RenderFrameSink sink(target.frame, sprites, extras.display_time_ms);
    draw_game_view(world, settings, sprites, extras, view, sink, hud);
}

}
