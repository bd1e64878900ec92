// The classic ship HUD.
#include "hud/classic_hud.h"

#include "base/arith.h"
#include "base/font_text.h"
#include "base/game_time.h"
#include "game_view/view_context.h"
#include "map/map.h"
#include "render/exhaust.h"
#include "tutorial/tutorial_director.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quellix::hud {

namespace {

using base::Layer;
using game_view::Space;
using game_view::SpriteCommand;
using game_view::SpriteSource;
using render::ScreenAnchor;
using render::SheetId;
using simulation::ShipStats;
using tutorial::HudSlot;
// Levels and interface positions of the HUD's pieces. The tops are in interface units from the
// screen's top.
constexpr Layer PORTAL_LAYER = Layer::UnderTiles;
constexpr Layer FLASH_LAYER = Layer::Balls;
constexpr Layer TURRET_LAYER = Layer::Marks;
constexpr Layer EXHAUST_LAYER = Layer::Items;
constexpr int32_t HUD_ICON_MARGIN = 16;
constexpr int32_t READOUT_MARGIN = 18;
constexpr int32_t SHIELD_TOP = 64;
constexpr int32_t SUPER_TOP = 80;
constexpr int32_t PORTAL_TOP = 112;
constexpr int32_t CROWN_TOP = 128;
// The bomb flash shows while recoil_timer is 1 to 18. Its frame is (18 - countdown) / 3: 0 at 18,
// 5 at 1.
constexpr uint32_t BOMB_FLASH_TICKS = 18;

// What a frame of the HUD shares.
struct HudContext {
    session::World const& world;
    persistence::GameSettings const& settings;
    render::GameSprites const& sprites;
    game_view::GameViewState& state;
    game_view::ViewSink& sink;
    ShipStats const& stats;
    int64_t width { 0 };
    int64_t height { 0 };
    uint32_t tick { 0 };
};

// Always full opacity; sublevel orders sprites within the same layer.
void sheet_sprite(game_view::ViewSink& sink, SheetId id, uint32_t index, render::SpriteFrame const& frame, Space space,
    int64_t x, int64_t y, Layer layer, float sublevel = 0.0f)
{
    SpriteCommand command { space, SpriteSource::Sheet, id, index, frame, static_cast<float>(x), static_cast<float>(y),
        layer, 1.0f };
    command.within_layer = sublevel;
    sink.sprite(command);
}

// Frame `index` of a sheet drawn whole with its top-left at (x, y); a frame past the table draws nothing.
void hud_frame(HudContext const& hud, SheetId id, uint32_t index, int64_t x, int64_t y, Layer layer = Layer::Hud)
{
    if (auto const* frame = hud.sprites.sheet(id).frame(index))
        sheet_sprite(hud.sink, id, index, *frame, Space::Interface, x, y, layer);
}

// A sprite of one texel's colour: half a texel inside the frame's top-left corner, the rectangle of zero extent.
void texel_strip(HudContext const& hud, SheetId id, uint32_t index, int64_t x, int64_t y, int64_t width, int64_t height,
    float sublevel = 0.0f)
{
    // Shifting the UVs half a texel in and setting du and dv to 0 samples one texel. The whole
    // rectangle takes the colour at the frame's top-left texel. A sheet of zero size skips the
    // shift rather than divide by zero.
    auto const& sheet = hud.sprites.sheet(id);
    auto const* frame = sheet.frame(index);
    if (frame == nullptr || width <= 0 || height <= 0)
        return;
    render::SpriteFrame strip = *frame;
    strip.u0 += sheet.width > 0 ? 0.5f / static_cast<float>(sheet.width) : 0.0f;
    strip.v0 += sheet.height > 0 ? 0.5f / static_cast<float>(sheet.height) : 0.0f;
    strip.du = 0.0f;
    strip.dv = 0.0f;
    // Sizes beyond uint32 are clamped, so a huge request stays a huge strip rather than wrapping.
    strip.width = static_cast<uint32_t>(std::min<int64_t>(width, UINT32_MAX));
    strip.height = static_cast<uint32_t>(std::min<int64_t>(height, UINT32_MAX));
    sheet_sprite(hud.sink, id, index, strip, Space::Interface, x, y, Layer::Hud, sublevel);
}

// A whole frame stretched to width x height.
void stretched_frame(HudContext const& hud, SheetId id, uint32_t index, int64_t x, int64_t y, uint32_t width,
    uint32_t height, float sublevel = 0.0f)
{
    auto const* frame = hud.sprites.sheet(id).frame(index);
    if (frame == nullptr || width == 0 || height == 0)
        return;
    render::SpriteFrame stretched = *frame;
    stretched.width = width;
    stretched.height = height;
    sheet_sprite(hud.sink, id, index, stretched, Space::Interface, x, y, Layer::Hud, sublevel);
}

// The rectangle goes to state.feedback under the tutorial slot, in floats.
void set_slot(HudContext const& hud, HudSlot slot, double x, double y, double width, double height)
{
    hud.state.feedback[slot] = render::RectF { static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
        static_cast<float>(height) };
}

// Positions out of int32 range saturate.
void set_anchor(HudContext const& hud, ScreenAnchor anchor, int64_t x, int64_t y)
{
    hud.sink.set_hud_anchor(anchor, base::sat_cast<int32_t>(x), base::sat_cast<int32_t>(y));
}

void draw_exhaust(HudContext const& hud)
{
    // Adapts the exhaust drawer's callback to emit_world_sprite.
    auto const emit = [&hud](render::SpriteFrame const& frame, int32_t x, int32_t y, int32_t life) {
        emit_world_sprite(hud.sink, frame, x, y, life);
    };
    render::draw_exhaust(hud.stats.exhaust_points, hud.sprites, hud.sprites, emit);
}

void draw_energy_number(HudContext const& hud)
{
    auto const& font = hud.sprites.sheet(SheetId::EnergyFont);
    // Whole thousands only, drawn right to left from the screen's right edge. 12345 draws "2",
    // then "1" to its left. The loop runs at least once, so energy under 1000 shows "0".
    uint32_t n = hud.stats.energy / 1000;
    int64_t x = hud.width;
    while (true) {
        uint32_t const digit = n % 10;
        // A custom font short of a digit leaves that digit out rather than read past its table.
        if (auto const* frame = font.frame(digit)) {
            x -= frame->width;
            sheet_sprite(hud.sink, SheetId::EnergyFont, digit, *frame, Space::Interface, x, 0, Layer::Hud);
        }
        if (n < 10)
            break;
        n /= 10;
    }
}

// Never 0, so the bar's divisions are defined. A ship outside 1 to SHIP_COUNT counts as 1.
uint32_t ship_maximum_energy(HudContext const& hud)
{
    uint8_t const ship = hud.stats.ship;
    if (ship < 1 || ship > arena_settings::SHIP_COUNT)
        return 1;
    return std::max<uint32_t>(hud.world.settings->ships[ship - 1u].maximum_energy, 1);
}

void draw_energy_bar(HudContext const& hud)
{
    using persistence::EnergyBarMode;
    int64_t const w = hud.width;
    // The bar is a third of the width plus 24, centred. With w = 640: bar = 237, x0 = 201.
    int64_t const bar = w / 3 + 24;
    int64_t const x0 = (w - bar) / 2;
    uint32_t const energy = hud.stats.energy;
    uint32_t const maximum = hud.stats.maximum_energy;
    int64_t const arena_maximum = ship_maximum_energy(hud);
    float const ratio = static_cast<float>(energy) / static_cast<float>(std::max<uint32_t>(maximum, 1));
    // Rows of 14 frames by the share of the current maximum: 0 at half or more, 14 at a quarter or
    // more, else 28.
    uint32_t const row = ratio >= 0.5f ? 0 : ratio >= 0.25f ? 14 : 28;
    uint32_t const fill = row + base::animation_step(hud.tick) % 14;

    switch (hud.settings.energy_bar) {
    case EnergyBarMode::Off:
        // With the bar off, the anchor and the tutorial slot are still set, at zero height.
        set_anchor(hud, ScreenAnchor::EnergyBar, w / 2, 0);
        set_slot(hud, HudSlot::Energy, static_cast<double>(x0), 0, static_cast<double>(bar), 0);
        return;
    case EnergyBarMode::Subtle: {
        set_anchor(hud, ScreenAnchor::EnergyBar, w / 2, 5);
        set_slot(hud, HudSlot::Energy, static_cast<double>(x0 - 1), 0, static_cast<double>(bar + 2), 5);
        auto const& gradient = hud.sprites.sheet(SheetId::Gradient);
        if (!gradient.has_frames() || gradient.texture_id == render::NO_TEXTURE)
            return;
        // Both marks are scaled to the arena's ship maximum, not the current one. With bar = 237
        // and an arena maximum of 1500, a current maximum of 1200 puts the marker at 189. Energy
        // of 600 fills 94 units.
        int64_t const marker = int64_t { maximum / 1000 } * bar / arena_maximum;
        int64_t const filled = int64_t { energy / 1000 } * bar / arena_maximum;
        texel_strip(hud, SheetId::Gradient, 14, x0 - 1, 0, 1, 5);
        texel_strip(hud, SheetId::Gradient, 0, x0 + marker, 0, 1, 5);
        texel_strip(hud, SheetId::Gradient, 14, x0 + bar, 0, 1, 5);
        if (filled > 0)
            texel_strip(hud, SheetId::Gradient, fill, x0, 1, filled, 3);
        return;
    }
    case EnergyBarMode::Full:
        break;
    }
    float const width = static_cast<float>(w);
    // The picture is centred at sublevel 0.9. The anchor's y rounds an odd height down to even.
    // The slot is at least as wide as the picture or 35% of the screen.
    if (auto const* picture = hud.sprites.sheet(SheetId::HealthBar).frame(0)) {
        sheet_sprite(hud.sink, SheetId::HealthBar, 0, *picture, Space::Interface, (w >> 1) - (picture->width >> 1), 0,
            Layer::Hud, 0.9f);
        set_anchor(hud, ScreenAnchor::EnergyBar, w / 2, 2 * (picture->height / 2));
        float const m = std::max(0.35f * width, static_cast<float>(picture->width));
        set_slot(hud, HudSlot::Energy, (static_cast<double>(width) - static_cast<double>(m)) / 2.0, 0,
            static_cast<double>(m), picture->height);
    }
    // Frame 5 is used below, so a gradient sheet with fewer than 6 frames stops here.
    if (hud.sprites.sheet(SheetId::Gradient).frames.size() < 6)
        return;
    // A backing of 35% of the width, with the current maximum's share of it and the fill drawn
    // centred over it. With w = 640: backing = 224. At 1200 of 1500, span = 179; at half energy,
    // filled = 89.
    auto const backing = base::trunc_sat_cast<uint32_t>(0.35f * width);
    stretched_frame(hud, SheetId::Gradient, 5, (w >> 1) - (backing >> 1), 9, backing, 2);
    auto const span = base::trunc_sat_cast<uint32_t>(
        0.35f * width * static_cast<float>(maximum / 1000) / static_cast<float>(arena_maximum));
    stretched_frame(hud, SheetId::Gradient, 0, (w >> 1) - (span >> 1), 9, span, 2, 0.1f);
    auto const filled = base::trunc_sat_cast<uint32_t>(ratio * static_cast<float>(span));
    texel_strip(hud, SheetId::Gradient, fill, (w >> 1) - (filled >> 1), 13, filled, 6);
}

struct RightRow {
    uint32_t frame { 0 };
    bool tucked { false };
};

// The right column's icon of a toggled item: on, off, or off and tucked away when the ship does not have it.
RightRow toggled_item(ShipStats const& stats, uint8_t bit, uint32_t on_frame)
{
    // An item switched on shows on_frame. Off shows on_frame + 1, tucked away when the ship does
    // not own it.
    if ((stats.status & bit) != 0)
        return { on_frame, false };
    return { on_frame + 1, (stats.owned & bit) == 0 };
}

void draw_item_columns(HudContext const& hud)
{
    auto const* icon = hud.sprites.sheet(SheetId::Icons).frame(0);
    if (icon == nullptr)
        return;
    auto const& stats = hud.stats;
    int64_t const iw = icon->width;
    int64_t const ih = icon->height;
    // The columns start 52 units above the middle; the left one holds seven rows, the right one
    // six.
    int64_t const top = (hud.height >> 1) - 52;
    int64_t const right = hud.width - iw;
    set_anchor(hud, ScreenAnchor::LeftItemsTop, iw, top);
    set_anchor(hud, ScreenAnchor::LeftItemsBottom, iw, top + 7 * ih);
    set_anchor(hud, ScreenAnchor::RightItemsTop, right, top);
    set_anchor(hud, ScreenAnchor::RightItemsBottom, right, top + 6 * ih);
    auto const w = static_cast<double>(iw);
    auto const h = static_cast<double>(ih);
    auto const q = static_cast<double>(top);
    set_slot(hud, HudSlot::Items, 0, q, w, 7 * h);
    set_slot(hud, HudSlot::Burst, 0, q, w, h);
    set_slot(hud, HudSlot::Repel, 0, q + h, w, h);
    set_slot(hud, HudSlot::Thor, 0, q + 3 * h, w, h);
    set_slot(hud, HudSlot::Rocket, 0, q + 5 * h, w, h);

    bool const multifire = (stats.owned & simulation::OWNED_MULTIFIRE) != 0;
    bool const bouncing = (stats.owned & simulation::OWNED_BOUNCING_BULLETS) != 0;
    bool const proximity = (stats.owned & simulation::OWNED_PROXIMITY) != 0;
    // Gun frames count up from guns - 1. Owning multifire adds 3 when it is on or 6 when it is
    // off, and bouncing bullets add 9. Level 2 with multifire on and bouncing gives 1 + 3 + 9 =
    // 13. Bombs work the same way from 18, or 24 with shrapnel, plus 3 for proximity.
    RightRow const guns = stats.guns == 0
        ? RightRow { 0, true }
        : RightRow { stats.guns - 1u + (multifire ? (stats.multifire_on != 0 ? 3u : 6u) : 0u) + (bouncing ? 9u : 0u),
              false };
    RightRow const bombs = stats.bombs == 0
        ? RightRow { 18, true }
        : RightRow { stats.bombs - 1u + (stats.shrapnel > 0 ? 24u : 18u) + (proximity ? 3u : 0u), false };
    std::array<RightRow, 6> const rows { guns, bombs, toggled_item(stats, player::STATUS_STEALTH, 32),
        toggled_item(stats, player::STATUS_CLOAK, 34), toggled_item(stats, player::STATUS_XRADAR, 36),
        toggled_item(stats, player::STATUS_ANTIWARP, 38) };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // A tucked icon moves right so that only its leftmost 4 units remain on screen.
        int64_t const x = rows[r].tucked ? right + iw - 4 : right;
        hud_frame(hud, SheetId::Icons, rows[r].frame, x, top + static_cast<int64_t>(r) * ih);
    }

    // Each left row is a count and the icon frame for it, drawn top to bottom in this order.
    struct LeftRow {
        uint8_t count;
        uint32_t frame;
    };
    std::array<LeftRow, 7> const counts { { { stats.bursts, 30 }, { stats.repels, 31 }, { stats.decoys, 40 },
        { stats.thors, 41 }, { stats.bricks, 42 }, { stats.rockets, 43 }, { stats.portals, 46 } } };
    for (std::size_t r = 0; r < counts.size(); ++r)
        draw_hud_count_text(hud.sink, hud.sprites, counts[r].frame, counts[r].count,
            base::sat_cast<int32_t>(top + static_cast<int64_t>(r) * ih));
}

// The drawn pixel position of a player this frame, if it has one.
std::optional<std::pair<int32_t, int32_t>> drawn_pixels(HudContext const& hud, player::Player const* player)
{
    // Uses the frame's sub-tick offset, so the result matches where the player's ship is drawn.
    if (player == nullptr)
        return std::nullopt;
    auto const drawn = game_view::player_draw_position(*player, hud.state.sub_tick_offset);
    if (!drawn)
        return std::nullopt;
    return std::pair { drawn->pixel_x, drawn->pixel_y };
}

void draw_turret(HudContext const& hud, player::Player const* own)
{
    // Only a ship attached to another draws a turret, at the host's drawn position.
    if (own == nullptr || own->attached_to == player::NO_PLAYER)
        return;
    auto const host = drawn_pixels(hud, hud.world.players.find_player(own->attached_to));
    if (!host)
        return;
    // The fine rotation in thousandths of a facing, cut to a byte and then to 40 facings. 25500
    // gives frame 25.
    auto const frame = static_cast<uint32_t>(static_cast<uint8_t>(hud.stats.fine_rotation / 1000) % 40);
    game_view::push_frame_centred(
        hud.sink, hud.sprites.sheet(SheetId::Turret), SheetId::Turret, frame, host->first, host->second, TURRET_LAYER);
}

void draw_bomb_flash(HudContext const& hud, player::Player const* own)
{
    uint32_t const countdown = hud.stats.recoil_timer;
    if (countdown == 0 || countdown > BOMB_FLASH_TICKS)
        return;
    auto const at = drawn_pixels(hud, own);
    if (!at)
        return;
    uint8_t const ship = hud.stats.ship;
    // The flash sits radius + 3 pixels ahead of the ship. A ship outside the table uses a radius
    // of 14.
    double const radius = ship >= 1 && ship <= arena_settings::SHIP_COUNT
        ? hud.world.settings->ships[ship - 1u].radius_or_default()
        : 14;
    // The byte wrap of 40 - rotation keeps the angle non-negative. Rotation 10 gives 360 degrees,
    // so straight right, as for the carried ball.
    double const degrees = static_cast<double>(static_cast<uint8_t>(40 - own->rotation)) * 9.0 + 90.0;
    double const angle = degrees * std::numbers::pi / 180.0;
    int32_t const x = base::sat_add_i32(at->first, base::trunc_sat_cast<int32_t>(std::cos(angle) * (radius + 3.0)));
    int32_t const y = base::sat_add_i32(at->second, base::trunc_sat_cast<int32_t>(-std::sin(angle) * (radius + 3.0)));
    game_view::push_frame_centred(hud.sink, hud.sprites.sheet(SheetId::BombFlash), SheetId::BombFlash,
        (BOMB_FLASH_TICKS - countdown) / 3, x, y, FLASH_LAYER);
}

// An icon at the right edge with its read-out left of it, their bottoms lined up.
void draw_readout(HudContext const& hud, SheetId id, int32_t icon_top, std::string const& text)
{
    // The icon sits 16 units from the right edge. The text's right end sits 18 units from the
    // edge, with a width of glyph count times cell width. The text's bottom lines up with the
    // icon's: a 16-unit icon and a 12-unit cell put the text 4 units below the icon's top. A
    // missing icon leaves the text a cell above icon_top.
    uint32_t const animation = base::animation_step(hud.tick) % 10;
    int64_t icon_height = 0;
    if (auto const* frame = hud.sprites.sheet(id).frame(animation)) {
        icon_height = frame->height;
        sheet_sprite(
            hud.sink, id, animation, *frame, Space::Interface, hud.width - HUD_ICON_MARGIN, icon_top, Layer::Hud);
    }
    // An empty text draws the icon alone, as the crown does without a timer.
    if (text.empty())
        return;
    auto const screen = hud.sink.screen();
    auto const glyphs = static_cast<int64_t>(base::glyph_count(text));
    int64_t const x = hud.width - glyphs * screen.cell_width - READOUT_MARGIN;
    int64_t const y = icon_top + icon_height - screen.cell_height;
    hud.sink.text(game_view::TextCommand { .font = 1,
        .text = text,
        .x = base::sat_cast<int32_t>(x),
        .y = base::sat_cast<int32_t>(y),
        .layer = Layer::Hud,
        .colour = game_view::TextColour::Yellow,
        .align = render::TextAlign::Left,
        .opacity = 1.0f });
}

void draw_portal(HudContext const& hud)
{
    auto const& stats = hud.stats;
    if (stats.portal_placed == 0)
        return;
    uint32_t const animation = base::animation_step(hud.tick) % 10;
    // Integer division turns the portal's units into pixels.
    game_view::push_frame_centred(hud.sink, hud.sprites.sheet(SheetId::WarpPoint), SheetId::WarpPoint, animation,
        stats.portal_x / map::PIXEL_UNITS, stats.portal_y / map::PIXEL_UNITS, PORTAL_LAYER);
    draw_readout(hud, SheetId::WarpPoint, PORTAL_TOP, tenths_text(stats.portal_timer));
}

void draw_timers(HudContext const& hud, player::Player const* own)
{
    auto const& stats = hud.stats;
    if (stats.shields_timer > 0) {
        uint8_t const ship = stats.ship;
        uint32_t const duration
            = ship >= 1 && ship <= arena_settings::SHIP_COUNT ? hud.world.settings->ships[ship - 1u].shields_time : 0;
        // A duration of 0 gives an infinite share, which saturates.
        int32_t const percent = base::trunc_sat_cast<int32_t>(
            static_cast<float>(stats.shields_timer) / static_cast<float>(duration) * 100.0f);
        // For example, 300 ticks left of 1200 shows "25%".
        draw_readout(hud, SheetId::Shield, SHIELD_TOP, fmt::format("{}%", percent));
    }
    if (stats.super_timer > 0)
        draw_readout(hud, SheetId::Super, SUPER_TOP, tenths_text(stats.super_timer));
    // The crown icon shows whenever the own player has a crown, and its time only while
    // crown_timer runs.
    if (own != nullptr && own->crown)
        draw_readout(
            hud, SheetId::CrownIndicator, CROWN_TOP, stats.crown_timer > 0 ? tenths_text(stats.crown_timer) : "");
}

}

void emit_world_sprite(game_view::ViewSink& sink, render::SpriteFrame const& frame, int32_t x, int32_t y, int32_t life)
{
    // Centres the frame on a position given in units. The sublevel is 0.9 times the remaining
    // share of EXHAUST_LIFE, so fresher puffs lie above older ones in the layer; half its life
    // gives 0.45.
    int64_t const left = int64_t { x / map::PIXEL_UNITS } - frame.width / 2;
    int64_t const top = int64_t { y / map::PIXEL_UNITS } - frame.height / 2;
    float const sublevel = 0.9f * static_cast<float>(life) / static_cast<float>(simulation::EXHAUST_LIFE);
    sheet_sprite(sink, SheetId::Exhaust, 0, frame, Space::World, left, top, EXHAUST_LAYER, sublevel);
}

std::string tenths_text(uint32_t ticks)
{
    uint32_t const tenths = base::ticks_to_whole_tenths(ticks);
    // Whole tenths as seconds with one decimal: 123 tenths gives "12.3".
    return fmt::format("{}.{}", tenths / 10, tenths % 10);
}

void draw_hud_count_text(
    game_view::ViewSink& sink, render::GameSprites const& sprites, uint32_t icon_frame, uint8_t count, int32_t y)
{
    auto const* icon = sprites.sheet(SheetId::Icons).frame(icon_frame);
    if (icon == nullptr)
        return;
    int64_t const icon_width = icon->width;
    // With a count of 0 the icon slides left, leaving 4 units visible. A count of 1 shows the icon
    // alone, and 2 or more adds a figure, with counts above 10 shown as 10.
    sheet_sprite(
        sink, SheetId::Icons, icon_frame, *icon, Space::Interface, count == 0 ? 4 - icon_width : 0, y, Layer::Hud);
    if (count < 2)
        return;
    uint32_t const figure = std::min<uint32_t>(count, 10);
    if (auto const* frame = sprites.sheet(SheetId::IconFont).frame(figure))
        sheet_sprite(
            sink, SheetId::IconFont, figure, *frame, Space::Interface, icon_width - 3, int64_t { y } + 6, Layer::Hud);
}

void draw_classic_hud(session::World const& world, persistence::GameSettings const& settings,
    render::GameSprites const& sprites, game_view::GameViewState& state, game_view::ViewSink& sink)
{
    // No own ship controller, no HUD.
    auto const* ship = session::own_ship_controller(world);
    if (ship == nullptr)
        return;
    auto const [width, height] = game_view::ui_size(sink.screen());
    // The tick comes from the world, but draw_turret and draw_bomb_flash place sprites with the
    // state's sub-tick offset.
    HudContext const hud { world, settings, sprites, state, sink, ship->stats, width, height,
        game_view::current_tick(world) };
    auto const* own = world.players.player();

    if (settings.render_exhaust)
        draw_exhaust(hud);
    // The tutorial's mask gates only the energy and item pieces. When they are hidden their
    // anchors and slots are not set this frame. The turret, flash, portal and timers always draw.
    if (tutorial::hud_shows(state.hud_mask, tutorial::HudElement::Energy)) {
        draw_energy_number(hud);
        draw_energy_bar(hud);
    }
    if (tutorial::hud_shows(state.hud_mask, tutorial::HudElement::Items))
        draw_item_columns(hud);
    draw_turret(hud, own);
    draw_bomb_flash(hud, own);
    draw_portal(hud);
    draw_timers(hud, own);
}

}
