// The renderer's sheets and drawing for the application.
#include "drawing/renderer_seams.h"

#include "assets/embedded_assets.h"
#include "base/log.h"
#include "render/customisation_preview.h"
#include "render/frame_resources.h"
#include "render/render_frame.h"

#include <array>
#include <cmath>

namespace quellix::app {

namespace {

/// The sheets the synthetic load draws its crowd with.
constexpr std::array LOAD_SHEETS { render::SheetId::Ships, render::SheetId::Bullets, render::SheetId::Bombs,
    render::SheetId::BombExplosion };

/// The font of the application's own interface lines.
constexpr uint8_t INTERFACE_FONT = 1;

/// Interface positions are whole units; a position out of range (or NaN) is clamped rather than wrapped.
int32_t interface_unit(float value)
{
    // NaN is handled first because it would pass through the clamp unchanged, and its cast to
    // int32_t would be undefined.
    if (std::isnan(value))
        return 0;
    // Floor, then clamp to ±1e9, which fits int32_t. For example, 3.7 gives 3 and -2.5 gives -3.
    return static_cast<int32_t>(std::clamp(std::floor(value), -1.0e9f, 1.0e9f));
}

}

// The loader starts at construction, so the sheets decode while the rest of start-up runs. m_empty
// is false only through this constructor.
RendererSheets::RendererSheets(std::filesystem::path folder)
    : m_empty(false)
    , m_loader(render::SheetLoader::start(std::move(folder)))
{
}

std::optional<Sprites> RendererSheets::poll(FrameRenderer& renderer)
{
    // Each poll of an empty set makes a new empty SpriteSet.
    if (m_empty)
        return std::make_shared<SpriteSet>();
    auto* resources = renderer.resources();
    // With no texture door yet, the sheets are not taken and wait in the loader for a later poll.
    // After the set has been handed out, m_loader is empty, so later polls give nothing.
    if (!m_loader || !resources)
        return std::nullopt;
    auto loaded = m_loader->try_take();
    if (!loaded)
        return std::nullopt;
    // The worker has finished: joined here, once.
    m_loader.reset();
    // The decoded sheets are installed as textures through the renderer's door, and the new set
    // holds the result.
    return std::make_shared<SpriteSet>(render::install_sheets(std::move(*loaded), *resources));
}

void RendererDrawing::draw_text(
    FrameRenderer& renderer, std::string_view text, float x, float y, base::Layer layer, simulation::TextColour colour)
{
    auto* frame = renderer.frame();
    if (!frame)
        return;
    frame->text().draw_text(frame->sprites(), frame->ui_camera(), INTERFACE_FONT, text, interface_unit(x),
        interface_unit(y), layer, simulation::colour_row(colour), render::TextAlign::Left, 1.0f);
}

void RendererDrawing::draw_shade(
    FrameRenderer& renderer, SpriteSet const& sprites, float x, float y, float width, float height, base::Layer layer)
{
    auto* frame = renderer.frame();
    auto const* sheets = sprites.game_sprites();
    if (!frame || !sheets)
        return;
    // Both edges become whole units and the size is their difference. For example, x 10.6 with
    // width 5 gives left 10, right 15, width 5, so shades sharing an edge meet without a gap.
    int32_t const left = interface_unit(x);
    int32_t const top = interface_unit(y);
    sheets->colors.draw_swatch(frame->sprites(), frame->ui_camera(), layer, render::Swatch::Shade, left, top,
        interface_unit(x + width) - left, interface_unit(y + height) - top, 1.0f);
}

// Measured from the same font draw_text uses, so centring and line spacing match the drawn lines.
float RendererDrawing::cell_width() const { return static_cast<float>(assets::FONT_CELLS[INTERFACE_FONT].width); }

float RendererDrawing::cell_height() const { return static_cast<float>(assets::FONT_CELLS[INTERFACE_FONT].height); }

void RendererDrawing::advance_animations(FrameRenderer& renderer, uint32_t tick)
{
    if (auto* frame = renderer.frame())
        frame->animations().advance_animations(tick);
}

void RendererDrawing::apply_display_settings(FrameRenderer& renderer, persistence::GameSettings const& settings)
{
    auto* frame = renderer.frame();
    if (!frame)
        return;
    auto& sprites = frame->sprites();
    // The samplers change only when the sprites' flag differs from the setting. The map follows in
    // the same step, so both switch together.
    if (sprites.bilinear() != settings.bilinear) {
        sprites.set_bilinear(settings.bilinear);
        renderer.set_map_bilinear(settings.bilinear);
    }
    float const brightness = settings.sprite_brightness;
    // A non-finite brightness (NaN or infinity) falls back to 1.0. The brightness is set on every
    // call, not only on change.
    sprites.set_world_brightness(std::isfinite(brightness) ? brightness : 1.0f);
}

void RendererDrawing::prepare_sprites(FrameRenderer& renderer, SpriteSet const& sprites)
{
    auto* frame = renderer.frame();
    auto const* game = sprites.game_sprites();
    if (frame && game)
        render::mark_world_sheets(*game, frame->sprites());
}

void RendererDrawing::synthetic_load(FrameRenderer& renderer, SpriteSet const& sprites, uint32_t number)
{
    auto* frame = renderer.frame();
    auto const* game = sprites.game_sprites();
    // Nothing is drawn when no load was given at construction, or when there is no frame or no
    // sheets.
    if (!m_probe_load || !frame || !game)
        return;
    // The crowd cannot be drawn without its sheets (the renderer stops the program then): a set that lacks one
    // draws no load, and says so once.
    for (auto const id : LOAD_SHEETS) {
        if (!game->sheet(id).has_frames()) {
            // The exchange makes the error logged only on the first refusal. Later calls still
            // return here without drawing.
            if (!std::exchange(m_load_refused, true))
                base::QUELLIX_LOG.error(
                    "the synthetic load needs the sheet {}, which did not load", render::sheet_info(id).file);
            return;
        }
    }
    render::synthetic_classic_load(frame->sprites(), frame->world_camera(), frame->ui_camera(), frame->text(), *game,
        *game, *m_probe_load, number);
}

void RendererDrawing::update_banner_preview(FrameRenderer& renderer, render::PreviewState& preview,
    std::optional<std::vector<uint8_t>> const& banner, double now_ms)
{
    auto* frame = renderer.frame();
    auto* resources = renderer.resources();
    if (!frame || !resources)
        return;
    std::optional<std::span<uint8_t const>> bytes;
    // No banner gives no bytes. The span views the caller's vector only for the length of this
    // call.
    if (banner)
        bytes = std::span<uint8_t const>(*banner);
    render::advance_preview(preview, *resources, frame->banners(), bytes, now_ms);
}

bool RendererDrawing::apply_custom_graphic(
    FrameRenderer& renderer, SpriteSet& sprites, std::string_view name, std::optional<std::span<uint8_t const>> bytes)
{
    auto* frame = renderer.frame();
    auto* resources = renderer.resources();
    auto* game = sprites.game_sprites();
    if (!frame || !resources || !game)
        return false;
    // Clearing a name no slot has is logged by the sheets and changes nothing.
    bool const known = render::find_custom_graphic_slot(name) != nullptr;
    auto const refusal = render::apply_custom_graphic(*game, *resources, frame->lvz_textures(), name, bytes);
    return known && !refusal;
}

}
