// Draw commands kept from one frame to the next: what a HUD drawer laid out once, replayed through the view's sink
// every frame until what it shows changes. A sink that can keeps each text's glyphs prepared in the list, so that
// a replay pushes them without laying the text out again; any other sink is given the commands one by one.
#pragma once

#include "base/copy_on_write.h"
#include "game_view/view_sink.h"
#include "render/matrix.h"
#include "render/sprite_renderer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quellix::game_view {

/// What a list's prepared glyphs were prepared for: the fonts and the interface camera's view. They are right
/// while both are the same.
struct PreparedGlyphsKey {
    uint64_t fonts_serial { 0 };
    render::Mat4 view;
    float scale { 0.0f };

    /// Byte for byte, so that a view of -0.0 where there was 0.0 (the same as floats) still counts as another.
    bool same_as(PreparedGlyphsKey const& other) const;
};

class DrawList {
public:
    enum class Kind : uint8_t {
        Text,
        Rect,
        Panel,
        Sprite,
        Anchor,
    };
    /// One command in recording order: its kind and its place among the commands of that kind.
    struct Entry {
        Kind kind { Kind::Text };
        uint32_t index { 0 };
    };
    struct Anchor {
        render::ScreenAnchor anchor { render::ScreenAnchor::Origin };
        int32_t x { 0 };
        int32_t y { 0 };
    };

    /// Forgets every command and the glyphs prepared for them.
    void clear();

    /// Appends a command; a text's bytes are copied.
    void text(TextCommand const& command);
    void rect(RectCommand const& command) { push(Kind::Rect, m_rects, command); }
    void panel(PanelCommand const& command) { push(Kind::Panel, m_panels, command); }
    void sprite(SpriteCommand const& command) { push(Kind::Sprite, m_sprites, command); }
    void anchor(render::ScreenAnchor anchor, int32_t x, int32_t y)
    {
        push(Kind::Anchor, m_anchors, Anchor { anchor, x, y });
    }

    /// Replays every command through `sink`, in recording order.
    void draw(ViewSink& sink) { sink.draw_list(*this); }
    /// Gives every command to its own method of `sink`, in recording order, each text to be laid out afresh: the
    /// replay of a sink that keeps no prepared glyphs.
    void replay_each(ViewSink& sink) const;

    std::span<Entry const> entries() const { return m_entries; }
    /// The `index`-th text command; its text lives as long as the list is not cleared.
    TextCommand text_at(std::size_t index) const;
    RectCommand const& rect_at(std::size_t index) const { return m_rects[index]; }
    PanelCommand const& panel_at(std::size_t index) const { return m_panels[index]; }
    SpriteCommand const& sprite_at(std::size_t index) const { return m_sprites[index]; }
    Anchor const& anchor_at(std::size_t index) const { return m_anchors[index]; }

    /// Glyphs of texts that follow one another in the list, on one layer at one opacity, pushed as one: the
    /// prepared runs from `first` on.
    struct GlyphRun {
        uint32_t first { 0 };
        uint32_t count { 0 };
        Layer layer { Layer::Bottom };
        float opacity { 1.0f };
    };

    /// True when the glyphs of every text are prepared for `key`.
    bool glyphs_prepared_for(PreparedGlyphsKey const& key) const;
    /// Prepares the glyphs of every text for `key`: `prepare(command, glyphs)` appends one text's glyphs.
    template <typename Prepare>
    void prepare_glyphs(PreparedGlyphsKey const& key, Prepare&& prepare)
    {
        if (!m_glyphs)
            m_glyphs = std::make_shared<render::PreparedSprites>();
        // A frame not yet uploaded may still read the glyphs prepared before: those are left to it, and the list
        // starts afresh instead of copying them.
        base::unshare(m_glyphs, [](render::PreparedSprites const&) {
            return std::make_shared<render::PreparedSprites>();
        }).clear();
        m_runs.clear();
        m_prepared_entries.clear();
        for (auto const& entry : m_entries) {
            if (entry.kind != Kind::Text) {
                m_prepared_entries.push_back(entry);
                continue;
            }
            auto const command = text_at(entry.index);
            bool const joins = !m_prepared_entries.empty() && m_prepared_entries.back().kind == Kind::Text
                && m_runs.back().layer == command.layer && m_runs.back().opacity == command.opacity;
            if (!joins) {
                m_glyphs->cut();
                m_prepared_entries.push_back(Entry { Kind::Text, static_cast<uint32_t>(m_runs.size()) });
                m_runs.push_back(
                    GlyphRun { static_cast<uint32_t>(m_glyphs->runs().size()), 0, command.layer, command.opacity });
            }
            prepare(command, *m_glyphs);
            m_runs.back().count = static_cast<uint32_t>(m_glyphs->runs().size() - m_runs.back().first);
        }
        m_glyphs_key = key;
        m_glyphs_prepared = true;
    }
    /// Gives `entries` (as recorded, or as prepared) to `sink` in order; a Text entry's index goes to `on_text`
    /// instead, since what it indexes depends on which of the two lists it came from.
    template <typename OnText>
    void replay(std::span<Entry const> entries, ViewSink& sink, OnText&& on_text) const
    {
        for (auto const& entry : entries) {
            switch (entry.kind) {
            case Kind::Text:
                on_text(entry.index);
                break;
            case Kind::Rect:
                sink.rect(rect_at(entry.index));
                break;
            case Kind::Panel:
                sink.panel(panel_at(entry.index));
                break;
            case Kind::Sprite:
                sink.sprite(sprite_at(entry.index));
                break;
            case Kind::Anchor: {
                auto const& anchor = anchor_at(entry.index);
                sink.set_hud_anchor(anchor.anchor, anchor.x, anchor.y);
                break;
            }
            }
        }
    }

    /// The commands as prepared: each Text entry is a glyph run (its index is the run's), the others as recorded.
    std::span<Entry const> prepared_entries() const { return m_prepared_entries; }
    GlyphRun const& run_at(std::size_t index) const { return m_runs[index]; }
    /// The prepared glyphs of every text, shared with the frames that push them.
    std::shared_ptr<render::PreparedSprites const> glyphs() const { return m_glyphs; }
    std::span<render::PreparedRun const> glyphs_of(GlyphRun const& run) const
    {
        return m_glyphs->runs().subspan(run.first, run.count);
    }

private:
    struct StoredText {
        TextCommand command;
        std::size_t offset { 0 };
        std::size_t length { 0 };
    };

    template <typename T>
    void push(Kind kind, std::vector<T>& list, T const& command)
    {
        m_glyphs_prepared = false;
        m_entries.push_back(Entry { kind, static_cast<uint32_t>(list.size()) });
        list.push_back(command);
    }

    std::vector<Entry> m_entries;
    std::vector<StoredText> m_texts;
    /// Every text's bytes, one after the other.
    std::string m_bytes;
    std::vector<RectCommand> m_rects;
    std::vector<PanelCommand> m_panels;
    std::vector<SpriteCommand> m_sprites;
    std::vector<Anchor> m_anchors;
    std::shared_ptr<render::PreparedSprites> m_glyphs;
    std::vector<GlyphRun> m_runs;
    std::vector<Entry> m_prepared_entries;
    PreparedGlyphsKey m_glyphs_key;
    bool m_glyphs_prepared { false };
};

/// A sink that records into a draw list what a drawer draws, and answers the drawer's questions (screen, fonts,
/// banners) from the sink the list will be drawn on. Only the commands a draw list keeps may be given to it.
class DrawListRecorder final : public ViewSink {
public:
    DrawListRecorder(ViewSink& target, DrawList& list)
        : m_target(target)
        , m_list(list)
    {
    }

    ViewScreen screen() const override { return m_target.screen(); }
    void start_frame(float, uint32_t) override;
    void begin_frame(FrameSetup const&) override;
    void set_camera(float, float) override;
    std::pair<int32_t, int32_t> world_to_interface(float x, float y) override
    {
        return m_target.world_to_interface(x, y);
    }
    void sprite(SpriteCommand const& command) override { m_list.sprite(command); }
    void text(TextCommand const& command) override { m_list.text(command); }
    void outline(OutlineCommand const&) override;
    void particle(ParticleCommand const&) override;
    void aim_line(AimLineCommand const&) override;
    void panel(PanelCommand const& command) override { m_list.panel(command); }
    void rect(RectCommand const& command) override { m_list.rect(command); }
    std::pair<int32_t, int32_t> font_cell(uint8_t font) const override { return m_target.font_cell(font); }
    /// A list drawn while recording is kept command by command in this one.
    void draw_list(DrawList& list) override { list.replay_each(*this); }
    void marker(render::Marker const&) override;
    void set_hud_anchor(render::ScreenAnchor anchor, int32_t x, int32_t y) override { m_list.anchor(anchor, x, y); }
    std::span<render::Marker const> radar_markers() const override { return m_target.radar_markers(); }
    void set_star_free_rect(render::StarFreeRect const&) override;
    render::HudAnchors hud_anchors() const override { return m_target.hud_anchors(); }
    render::SpriteSheet const* door_sheet() const override { return m_target.door_sheet(); }
    std::optional<uint32_t> banner_texture(uint16_t player) const override { return m_target.banner_texture(player); }
    std::optional<TextureInfo> lvz_texture(std::size_t archive, std::string_view name) const override
    {
        return m_target.lvz_texture(archive, name);
    }

private:
    ViewSink& m_target;
    DrawList& m_list;
};

}
