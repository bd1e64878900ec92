// A view sink that hands every command on to another one, for the benchmarks that count what the view draws in front
// of the renderer's own sink: each overrides only what it counts.
#pragma once

#include "game_view/draw_list.h"
#include "game_view/view_sink.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

class ForwardingSink : public quellix::game_view::ViewSink {
public:
    explicit ForwardingSink(quellix::game_view::ViewSink& inner)
        : m_inner(inner)
    {
    }

    quellix::game_view::ViewScreen screen() const override { return m_inner.screen(); }
    void start_frame(float offset, uint32_t tick) override { m_inner.start_frame(offset, tick); }
    void begin_frame(quellix::game_view::FrameSetup const& setup) override { m_inner.begin_frame(setup); }
    void set_camera(float x, float y) override { m_inner.set_camera(x, y); }
    std::pair<int32_t, int32_t> world_to_interface(float x, float y) override
    {
        return m_inner.world_to_interface(x, y);
    }
    void sprite(quellix::game_view::SpriteCommand const& command) override { m_inner.sprite(command); }
    void text(quellix::game_view::TextCommand const& command) override { m_inner.text(command); }
    void outline(quellix::game_view::OutlineCommand const& command) override { m_inner.outline(command); }
    void particle(quellix::game_view::ParticleCommand const& command) override { m_inner.particle(command); }
    void aim_line(quellix::game_view::AimLineCommand const& command) override { m_inner.aim_line(command); }
    void panel(quellix::game_view::PanelCommand const& command) override { m_inner.panel(command); }
    void rect(quellix::game_view::RectCommand const& command) override { m_inner.rect(command); }
    std::pair<int32_t, int32_t> font_cell(uint8_t font) const override { return m_inner.font_cell(font); }
    /// The list goes to the inner sink whole, so that its prepared glyphs are used as in the program.
    void draw_list(quellix::game_view::DrawList& list) override { m_inner.draw_list(list); }
    void marker(quellix::render::Marker const& marker) override { m_inner.marker(marker); }
    void set_hud_anchor(quellix::render::ScreenAnchor anchor, int32_t x, int32_t y) override
    {
        m_inner.set_hud_anchor(anchor, x, y);
    }
    std::span<quellix::render::Marker const> radar_markers() const override { return m_inner.radar_markers(); }
    void set_star_free_rect(quellix::render::StarFreeRect const& rect) override { m_inner.set_star_free_rect(rect); }
    quellix::render::HudAnchors hud_anchors() const override { return m_inner.hud_anchors(); }
    quellix::render::SpriteSheet const* door_sheet() const override { return m_inner.door_sheet(); }
    std::optional<uint32_t> banner_texture(uint16_t player) const override { return m_inner.banner_texture(player); }
    std::optional<quellix::game_view::TextureInfo> lvz_texture(
        std::size_t archive, std::string_view name) const override
    {
        return m_inner.lvz_texture(archive, name);
    }

private:
    quellix::game_view::ViewSink& m_inner;
};
