// The customisation preview's contents, drawn through a sink that cuts everything to the box.
#include "menus/customize_preview.h"

#include "game_view/draw_list.h"
#include "map/map.h"
#include "menus/menu_draw.h"
#include "render/exhaust.h"

#include <algorithm>
#include <cmath>

namespace quellix::menus {

namespace {

using game_view::Space;
using game_view::SpriteCommand;
using game_view::SpriteSource;

/// The ship's half size when its sheet lacks the frame.
constexpr int32_t MISSING_SHIP_HALF = 18;
constexpr float FAR_STAR_OPACITY = 0.3f;
constexpr float NEAR_STAR_OPACITY = 0.5f;
constexpr uint32_t NEAR_STAR_SEED = 977;

/// A sink that passes on only what lies inside one rectangle of the interface: sprites and fills are cut to it,
/// font pixels outside it dropped. Texts pass whole (the caller fits them).
class BoxSink final : public game_view::ViewSink {
public:
    BoxSink(game_view::ViewSink& sink, int32_t left, int32_t top, int32_t width, int32_t height)
        : m_sink(sink)
        , m_left(left)
        , m_top(top)
        , m_right(left + width)
        , m_bottom(top + height)
    {
    }

    game_view::ViewScreen screen() const override { return m_sink.screen(); }
    // The box lies in the menu's frame, which its sink started.
    void start_frame(float, uint32_t) override { }
    void begin_frame(game_view::FrameSetup const&) override { }
    void set_camera(float x, float y) override { m_sink.set_camera(x, y); }
    std::pair<int32_t, int32_t> world_to_interface(float x, float y) override
    {
        return m_sink.world_to_interface(x, y);
    }

    void sprite(SpriteCommand const& command) override
    {
        if (command.space != Space::Interface || command.frame.width == 0 || command.frame.height == 0)
            return;
        SpriteCommand cut = command;
        auto& frame = cut.frame;
        auto const width = static_cast<float>(frame.width);
        auto const height = static_cast<float>(frame.height);
        float const x0 = std::max(command.x, static_cast<float>(m_left));
        float const y0 = std::max(command.y, static_cast<float>(m_top));
        float const x1 = std::min(command.x + width, static_cast<float>(m_right));
        float const y1 = std::min(command.y + height, static_cast<float>(m_bottom));
        if (!(x1 - x0 >= 1.0f && y1 - y0 >= 1.0f))
            return;
        // The texture rectangle shrinks with the sprite, so what remains is the same part of the picture.
        frame.u0 += frame.du * (x0 - command.x) / width;
        frame.v0 += frame.dv * (y0 - command.y) / height;
        frame.du *= (x1 - x0) / width;
        frame.dv *= (y1 - y0) / height;
        frame.width = static_cast<uint32_t>(x1 - x0);
        frame.height = static_cast<uint32_t>(y1 - y0);
        cut.x = x0;
        cut.y = y0;
        m_sink.sprite(cut);
    }
    void text(game_view::TextCommand const& command) override { m_sink.text(command); }
    void outline(game_view::OutlineCommand const&) override { }
    void particle(game_view::ParticleCommand const& command) override
    {
        if (command.x >= m_left && command.x < m_right && command.y >= m_top && command.y < m_bottom)
            m_sink.particle(command);
    }
    void aim_line(game_view::AimLineCommand const&) override { }
    // The box's frame is the menu's, drawn around it; nothing inside the box is a panel.
    void panel(game_view::PanelCommand const&) override { }
    void rect(game_view::RectCommand const& command) override
    {
        int64_t const x0 = std::max<int64_t>(command.x, m_left);
        int64_t const y0 = std::max<int64_t>(command.y, m_top);
        int64_t const x1 = std::min<int64_t>(int64_t { command.x } + command.width, m_right);
        int64_t const y1 = std::min<int64_t>(int64_t { command.y } + command.height, m_bottom);
        if (x1 <= x0 || y1 <= y0)
            return;
        auto cut = command;
        cut.x = static_cast<int32_t>(x0);
        cut.y = static_cast<int32_t>(y0);
        cut.width = static_cast<int32_t>(x1 - x0);
        cut.height = static_cast<int32_t>(y1 - y0);
        m_sink.rect(cut);
    }
    std::pair<int32_t, int32_t> font_cell(uint8_t font) const override { return m_sink.font_cell(font); }
    /// Each command of the list is cut like any other.
    void draw_list(game_view::DrawList& list) override { list.replay_each(*this); }
    void marker(render::Marker const&) override { }
    void set_hud_anchor(render::ScreenAnchor, int32_t, int32_t) override { }
    // The preview has no radar: no markers for one, no stars kept clear behind one.
    std::span<render::Marker const> radar_markers() const override { return {}; }
    void set_star_free_rect(render::StarFreeRect const&) override { }
    render::HudAnchors hud_anchors() const override { return m_sink.hud_anchors(); }
    render::SpriteSheet const* door_sheet() const override { return m_sink.door_sheet(); }
    std::optional<uint32_t> banner_texture(uint16_t player) const override { return m_sink.banner_texture(player); }
    std::optional<game_view::TextureInfo> lvz_texture(std::size_t archive, std::string_view name) const override
    {
        return m_sink.lvz_texture(archive, name);
    }

private:
    game_view::ViewSink& m_sink;
    int32_t m_left;
    int32_t m_top;
    int32_t m_right;
    int32_t m_bottom;
};

/// A star's place along one side of the box: its base point less the layer's share of the travel, wrapped.
int32_t star_coordinate(float base, float travel, float share, int32_t side)
{
    auto const length = static_cast<float>(side);
    float place = std::fmod(base - travel * share, length);
    if (place < 0.0f)
        place += length;
    // A remainder just below 0 can round up to the whole side when the side is added back.
    return std::clamp(static_cast<int32_t>(place), 0, side - 1);
}

void draw_stars(game_view::ViewSink& sink, int32_t left, int32_t top, Layer layer, std::array<float, 2> travel)
{
    struct StarLayer {
        int32_t count;
        uint32_t seed_offset;
        float share;
        float opacity;
    };
    constexpr std::array<StarLayer, 2> LAYERS { { { PREVIEW_FAR_STARS, 0, 0.25f, FAR_STAR_OPACITY },
        { PREVIEW_NEAR_STARS, NEAR_STAR_SEED, 0.5f, NEAR_STAR_OPACITY } } };
    for (auto const& star_layer : LAYERS) {
        for (int32_t n = 0; n < star_layer.count; ++n) {
            uint32_t const hash = star_hash(2 * static_cast<uint32_t>(n) + star_layer.seed_offset);
            float const base_x = static_cast<float>(hash & 0xFFFF) / 65536.0f * static_cast<float>(PREVIEW_WIDTH);
            float const base_y = static_cast<float>(hash >> 16) / 65536.0f * static_cast<float>(PREVIEW_HEIGHT);
            int32_t const x = star_coordinate(base_x, travel[0], star_layer.share, PREVIEW_WIDTH);
            int32_t const y = star_coordinate(base_y, travel[1], star_layer.share, PREVIEW_HEIGHT);
            sink.rect({ game_view::Swatch::PreviewStar, left + x, top + y, 1, 1, layer, star_layer.opacity });
        }
    }
}

}

uint32_t star_hash(uint32_t seed)
{
    uint32_t h = seed;
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

void draw_preview_contents(game_view::ViewSink& sink, int32_t left, int32_t top, Layer layer,
    render::PreviewState const& preview, uint8_t ship, render::GameSprites const* sprites, PreviewTag const& tag,
    game_view::BurnCache& burn)
{
    BoxSink box(sink, left, top, PREVIEW_WIDTH, PREVIEW_HEIGHT);
    box.rect({ game_view::Swatch::PreviewBackdrop, left, top, PREVIEW_WIDTH, PREVIEW_HEIGHT, layer, 1.0f });
    draw_stars(box, left, top, layer, preview.travel);

    int32_t const ship_x = left + PREVIEW_SHIP_X;
    int32_t const ship_y = top + PREVIEW_SHIP_Y;
    int32_t half_width = MISSING_SHIP_HALF;
    int32_t half_height = MISSING_SHIP_HALF;
    if (sprites) {
        // The exhaust lies where the ship has been: each point relative to the ship's position now.
        int64_t const origin_x = int64_t { ship_x } - preview.position[0] / map::PIXEL_UNITS;
        int64_t const origin_y = int64_t { ship_y } - preview.position[1] / map::PIXEL_UNITS;
        auto const emit = [&](render::SpriteFrame const& frame, int32_t x, int32_t y, int32_t) {
            int64_t const centre_x = origin_x + x / map::PIXEL_UNITS;
            int64_t const centre_y = origin_y + y / map::PIXEL_UNITS;
            SpriteCommand puff { Space::Interface, SpriteSource::Sheet, render::SheetId::Exhaust, 0, frame,
                static_cast<float>(centre_x - frame.width / 2), static_cast<float>(centre_y - frame.height / 2), layer,
                1.0f };
            box.sprite(puff);
        };
        render::draw_exhaust(preview.exhaust_points, *sprites, *sprites, emit);

        uint8_t const hull = std::clamp<uint8_t>(ship, 1, 8);
        auto const facing = static_cast<uint32_t>(std::max(0.0f, std::trunc(preview.heading))) % 40;
        uint32_t const index = static_cast<uint32_t>(hull - 1) * 40 + facing;
        if (auto const* frame = sprites->sheet(render::SheetId::Ships).frame(index)) {
            half_width = static_cast<int32_t>(frame->width / 2);
            half_height = static_cast<int32_t>(frame->height / 2);
            box.sprite(SpriteCommand { .space = Space::Interface,
                .source = SpriteSource::Sheet,
                .sheet = render::SheetId::Ships,
                .frame_index = index,
                .frame = *frame,
                .x = static_cast<float>(ship_x - half_width),
                .y = static_cast<float>(ship_y - half_height),
                .layer = layer,
                .opacity = 1.0f });
        }
    }

    // The tag hangs off the ship's lower right corner; a name too long for the box is cut with a tilde.
    int32_t const tag_x = ship_x + half_width;
    int32_t const tag_y = ship_y + half_height;
    int32_t const text_x = tag_x + (tag.banner_texture ? game_view::TAG_BANNER_ADVANCE : 0);
    int32_t const cell_width = std::max(box.screen().cell_width, 1);
    int32_t const room = std::max((left + PREVIEW_WIDTH - text_x) / cell_width, 1);
    std::string const shown = fit_text(tag.name, static_cast<std::size_t>(room), '~');
    game_view::TagText const text { tag.banner_texture, shown, shown, tag.cosmetics, tag.player, true,
        game_view::TextColour::Blue };
    (void)game_view::draw_font_text(box, box.screen(), text, static_cast<float>(tag_x), static_cast<float>(tag_y),
        layer, preview.anchor_ms / 1000.0, burn);
}

}
