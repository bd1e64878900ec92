// The spectator's HUD content: anchors, the followed player's figures, the XRadar icon.
#include "game_view/spectate_hud.h"

#include "base/font_text.h"
#include "base/game_time.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

namespace quellix::game_view {

namespace {

// The extra position data's item word: shields and super, then seven 4-bit counts.
struct ExtraItems {
    bool shields { false };
    bool super { false };
    uint32_t bursts { 0 };
    uint32_t repels { 0 };
    uint32_t thors { 0 };
    uint32_t bricks { 0 };
    uint32_t decoys { 0 };
    uint32_t rockets { 0 };
    uint32_t portals { 0 };
};

// Bit 0 is shields and bit 1 is super. Each count is the 4 bits starting at bit 2, 6, and so on up
// to 26, so counts top out at 15 and bits 30 and 31 are ignored. Word 0x45 gives shields, 1 burst
// and 1 repel.
ExtraItems decode_items(uint32_t word)
{
    auto const count = [word](unsigned shift) { return (word >> shift) & 0xFu; };
    return ExtraItems { (word & 1u) != 0, (word & 2u) != 0, count(2), count(6), count(10), count(14), count(18),
        count(22), count(26) };
}

// Always five rows, plus a sixth while the timer is nonzero. Absent statuses print blanks of their
// word's width so the columns stay aligned.
std::vector<std::string> target_lines(player::Player const& target, player::PlayerExtraBlock const& extra)
{
    ExtraItems const items = decode_items(extra.item_word);
    auto const status = [&target](uint8_t bit) { return (target.status & bit) != 0; };
    std::vector<std::string> lines {
        fmt::format(
            "Engy:{}  S2CLatency:{}ms", extra.energy, base::ticks_to_whole_ms(uint32_t { extra.latency_ticks })),
        fmt::format("Brst:{}  Repl:{}  Prtl:{}", items.bursts, items.repels, items.portals),
        fmt::format("Decy:{}  Thor:{}  {} {}", items.decoys, items.thors,
            status(player::STATUS_STEALTH) ? "Stealth" : "       ", status(player::STATUS_CLOAK) ? "Cloak" : ""),
        fmt::format("Wall:{}  Rckt:{}  {} {}", items.bricks, items.rockets,
            status(player::STATUS_XRADAR) ? "XRadar" : "      ", status(player::STATUS_ANTIWARP) ? "Antiwarp" : ""),
        fmt::format("{}  {}", items.super ? "Super!" : "      ", items.shields ? "Shields" : ""),
    };
    if (extra.timer != 0)
        lines.push_back(fmt::format("Timer:{}", extra.timer));
    return lines;
}

}

SpectateHud spectate_hud(simulation::spectate_controller::SpectateController const& controller,
    player::PlayerTable const& players, arena_settings::ArenaSettings const& settings, uint32_t tick, int32_t width,
    int32_t height)
{
    SpectateHud hud;
    // Half the width, rounded down to an even unit: widths 801 and 803 both give 400.
    hud.text_x = width / 2 / 2 * 2;
    if (controller.mode == simulation::spectate_controller::SpectateMode::Following) {
        player::Player const* target = players.find_player(controller.target);
        // The figures show only while following a present target. Its extra block must be at most
        // SPECTATE_HUD_DATA_MAX_AGE ticks old either way, since the absolute difference is used.
        if (target != nullptr && target->extra_block
            && std::abs(base::tick_diff(tick, target->extra_block->received_tick)) <= SPECTATE_HUD_DATA_MAX_AGE)
            hud.lines = target_lines(*target, target->extra_block->block);
    }
    using render::ScreenAnchor;
    // Both item columns' top and bottom anchors share one point 52 units above the screen's
    // middle.
    int32_t const side = height / 2 - 52;
    // The energy bar's point lies below the figures, where there are some.
    int32_t const below_text = static_cast<int32_t>(hud.lines.size()) * SPECTATE_HUD_ROW_HEIGHT;
    hud.anchors = { { { ScreenAnchor::LeftItemsTop, { 0, side } }, { ScreenAnchor::LeftItemsBottom, { 0, side } },
        { ScreenAnchor::EnergyBar, { width / 2, below_text } }, { ScreenAnchor::RightItemsTop, { width, side } },
        { ScreenAnchor::RightItemsBottom, { width, side } } } };
    if (!settings.no_xradar)
        hud.xradar_frame = controller.xradar_on != 0 ? XRADAR_ON_FRAME : XRADAR_OFF_FRAME;
    return hud;
}

std::optional<render::RectF> spectate_figures_area(SpectateHud const& hud, int32_t cell_width)
{
    if (hud.lines.empty())
        return std::nullopt;
    std::size_t widest = 0;
    for (auto const& line : hud.lines)
        widest = std::max(widest, base::glyph_count(line));
    // The width is the widest row in glyphs times the cell width, with a negative cell width
    // counting as 0. Five rows with the widest at 30 glyphs in 8-unit cells give 240 x 60.
    return render::RectF { static_cast<float>(hud.text_x), 0.0f,
        static_cast<float>(widest) * static_cast<float>(std::max(cell_width, 0)),
        static_cast<float>(hud.lines.size()) * static_cast<float>(SPECTATE_HUD_ROW_HEIGHT) };
}

player::IntVec2 xradar_icon_position(int32_t width, int32_t height, int32_t frame_width, int32_t frame_height)
{
    // The icon sits flush with the right edge. At height 600 with a 16-unit frame its top is 300 +
    // 64 - 52 = 312.
    return player::IntVec2 { width - frame_width, height / 2 + 4 * frame_height - 52 };
}

}
