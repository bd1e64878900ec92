// A view sink that records the game view's draw commands as data (texts copied), with a fixed screen and the
// renderer's camera projection, for tests of the game view and the HUD. Also a sprite set without a GPU whose
// every classic sheet has its full grid of frames.
#pragma once

#include "game_view/draw_list.h"
#include "game_view/game_view.h"
#include "game_view/view_sink.h"
#include "render/camera.h"
#include "render/game_sprites.h"
#include "render/text_renderer.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quellix::test {

using game_view::Space;

struct RecordedText {
    uint8_t font { 1 };
    std::string text;
    int32_t x { 0 };
    int32_t y { 0 };
    base::Layer layer { base::Layer::Bottom };
    game_view::TextColour colour { game_view::TextColour::Grey };
    render::TextAlign align { render::TextAlign::Left };
};

class RecordingViewSink : public game_view::ViewSink {
public:
    /// A 1280 x 960 surface at scale 1 and font 1's 8 x 12 cell.
    RecordingViewSink()
    {
        m_screen.surface_width = 1280.0f;
        m_screen.surface_height = 960.0f;
    }

    game_view::ViewScreen screen() const override { return m_screen; }
    void start_frame(float sub_tick_offset, uint32_t tick) override { started = { sub_tick_offset, tick }; }
    void begin_frame(game_view::FrameSetup const& frame_setup) override { setup = frame_setup; }
    void set_camera(float x_tiles, float y_tiles) override { camera = { x_tiles, y_tiles }; }
    std::pair<int32_t, int32_t> world_to_interface(float x, float y) override
    {
        // The renderer's projection, as the program's sink answers it.
        render::Camera world = render::Camera::world();
        render::Camera ui = render::Camera::interface();
        (void)render::update_projection(world, ui, static_cast<uint32_t>(m_screen.surface_width),
            static_cast<uint32_t>(m_screen.surface_height), m_screen.scales);
        world.centre = camera;
        return render::world_to_interface(world, x, y, m_screen.scales);
    }
    void sprite(game_view::SpriteCommand const& command) override { sprites.push_back(command); }
    void text(game_view::TextCommand const& command) override
    {
        texts.push_back({ command.font, std::string(command.text), command.x, command.y, command.layer, command.colour,
            command.align });
    }
    void outline(game_view::OutlineCommand const& command) override { outlines.push_back(command); }
    void particle(game_view::ParticleCommand const& command) override { particles.push_back(command); }
    void aim_line(game_view::AimLineCommand const& command) override { aim_lines.push_back(command); }
    void panel(game_view::PanelCommand const& command) override { panels.push_back(command); }
    void rect(game_view::RectCommand const& command) override { rects.push_back(command); }
    std::pair<int32_t, int32_t> font_cell(uint8_t font) const override
    {
        auto const found = font_cells.find(font);
        if (found != font_cells.end())
            return found->second;
        return { m_screen.cell_width, m_screen.cell_height };
    }
    /// Recorded command by command.
    void draw_list(game_view::DrawList& list) override { list.replay_each(*this); }
    void marker(render::Marker const& marker) override { markers.push_back(marker); }
    void set_hud_anchor(render::ScreenAnchor anchor, int32_t x, int32_t y) override { anchors[anchor] = { x, y }; }
    std::span<render::Marker const> radar_markers() const override { return markers; }
    void set_star_free_rect(render::StarFreeRect const& rect) override { star_free = rect; }
    render::HudAnchors hud_anchors() const override { return anchors; }
    render::SpriteSheet const* door_sheet() const override { return doors ? &*doors : nullptr; }
    std::optional<uint32_t> banner_texture(uint16_t player) const override
    {
        auto const found = banners.find(player);
        return found == banners.end() ? std::nullopt : std::optional<uint32_t>(found->second);
    }
    std::optional<game_view::TextureInfo> lvz_texture(std::size_t, std::string_view name) const override
    {
        auto const found = lvz.find(std::string(name));
        return found == lvz.end() ? std::nullopt : std::optional<game_view::TextureInfo>(found->second);
    }

    void set_surface(float width, float height)
    {
        m_screen.surface_width = width;
        m_screen.surface_height = height;
    }
    game_view::ViewScreen& screen_mut() { return m_screen; }

    /// Empties every record (a new frame), the HUD's anchors too, as the renderer's frame forgets them once
    /// presented.
    void clear()
    {
        sprites.clear();
        texts.clear();
        outlines.clear();
        particles.clear();
        aim_lines.clear();
        panels.clear();
        rects.clear();
        markers.clear();
        anchors = {};
    }

    /// The sprites of one sheet, in order.
    std::vector<game_view::SpriteCommand> of_sheet(render::SheetId sheet) const
    {
        std::vector<game_view::SpriteCommand> found;
        std::copy_if(sprites.begin(), sprites.end(), std::back_inserter(found), [sheet](auto const& command) {
            return command.source == game_view::SpriteSource::Sheet && command.sheet == sheet;
        });
        return found;
    }
    /// The texts drawn, in order.
    std::vector<std::string> text_strings() const
    {
        std::vector<std::string> found;
        for (auto const& text : texts)
            found.push_back(text.text);
        return found;
    }
    /// The first text equal to `text`, if drawn.
    std::optional<RecordedText> find_text(std::string_view text) const
    {
        auto const found = std::find_if(texts.begin(), texts.end(), [text](auto const& t) { return t.text == text; });
        return found == texts.end() ? std::nullopt : std::optional<RecordedText>(*found);
    }

    /// The sub-tick offset and tick the frame was started with.
    std::optional<std::pair<float, uint32_t>> started;
    std::optional<game_view::FrameSetup> setup;
    std::array<float, 2> camera { 0.0f, 0.0f };
    std::vector<game_view::SpriteCommand> sprites;
    std::vector<RecordedText> texts;
    std::vector<game_view::OutlineCommand> outlines;
    std::vector<game_view::ParticleCommand> particles;
    std::vector<game_view::AimLineCommand> aim_lines;
    std::vector<game_view::PanelCommand> panels;
    std::vector<game_view::RectCommand> rects;
    /// Glyph cells of fonts other than font 1's (which the screen gives).
    std::map<uint8_t, std::pair<int32_t, int32_t>> font_cells;
    std::vector<render::Marker> markers;
    render::HudAnchors anchors {};
    std::optional<render::StarFreeRect> star_free;
    std::optional<render::SpriteSheet> doors;
    std::map<uint16_t, uint32_t> banners;
    std::map<std::string, game_view::TextureInfo> lvz;

private:
    game_view::ViewScreen m_screen;
};

/// Every classic sheet with its full grid of frames: texture id = the sheet's number, frames 16 x 16 pixels but
/// the ships' 36 x 36.
inline render::GameSprites grid_sprites()
{
    render::GameSprites sprites;
    for (std::size_t i = 0; i < render::SHEET_COUNT; ++i) {
        auto const& info = render::SHEETS[i];
        uint32_t const side = i == 0 ? 36 : 16;
        auto sheet = render::cut_sheet(static_cast<uint32_t>(i), info.columns * side, info.rows * side,
            { 0, 0, info.columns * side, info.rows * side }, info.columns, info.rows);
        sprites.base[i] = sheet;
        sprites.effective[i] = sheet;
    }
    return sprites;
}

/// A sheet of `frames` frames of `side` pixels on texture `texture`.
inline render::SpriteSheet frames_sheet(uint32_t frames, uint32_t side = 16, uint32_t texture = 100)
{
    return render::cut_sheet(texture, frames * side, side, { 0, 0, frames * side, side }, frames, 1);
}

}
