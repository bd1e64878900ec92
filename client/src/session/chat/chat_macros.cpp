// The macro context and the "%" variable expansion.
#include "chat/chat_macros.h"

#include "base/game_time.h"
#include "base/unicode.h"
#include "map/map.h"
#include "map/tile_rules.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fmt/format.h>

namespace quellix::chat {

namespace {

// The byte limit for a text that held a "%": the result is cut to this length, and the expansion
// loop stops once it reaches twice this length.
constexpr std::size_t MAX_EXPANDED_BYTES = 249;

// Indexed as [band of y][band of x], so the first row of names belongs to the lowest y band and
// the first column to the lowest x band.
constexpr std::array<std::array<std::string_view, 3>, 3> AREA_NAMES { {
    { "upper left", "upper", "upper right" },
    { "left", "center", "right" },
    { "lower left", "lower", "lower right" },
} };

enum class Variable : uint8_t {
    RedBounty,
    RedFlags,
    SelfName,
    TickName,
    Bounty,
    Energy,
    Killed,
    Killer,
    Shield,
    Coord,
    Squad,
    Super,
    Area,
    Freq,
    Red,
};

// Pairs the lowercase spelling that follows the "%" with the variable it selects.
struct VariableName {
    std::string_view name;
    Variable variable;
};

// Tried in this order, so a name that begins another ("red", "redflags") comes after it.
constexpr std::array<VariableName, 15> VARIABLES { {
    { "redbounty", Variable::RedBounty },
    { "redflags", Variable::RedFlags },
    { "selfname", Variable::SelfName },
    { "tickname", Variable::TickName },
    { "bounty", Variable::Bounty },
    { "energy", Variable::Energy },
    { "killed", Variable::Killed },
    { "killer", Variable::Killer },
    { "shield", Variable::Shield },
    { "coord", Variable::Coord },
    { "squad", Variable::Squad },
    { "super", Variable::Super },
    { "area", Variable::Area },
    { "freq", Variable::Freq },
    { "red", Variable::Red },
} };

// The red variables expand to nothing when there is no red player. With red_name "Ace", red_flags
// 2 and red_bounty 150, "%red" gives "Ace(2:150)".
std::string variable_value(Variable variable, ChatMacroContext const& context)
{
    switch (variable) {
    case Variable::RedBounty:
        return context.red_name ? std::to_string(context.red_bounty) : std::string();
    case Variable::RedFlags:
        return context.red_name ? std::to_string(context.red_flags) : std::string();
    case Variable::SelfName:
        return context.own_name;
    case Variable::TickName:
        return context.selected_name;
    case Variable::Bounty:
        return std::to_string(context.bounty);
    case Variable::Energy:
        return std::to_string(context.energy);
    case Variable::Killed:
        return context.last_killed;
    case Variable::Killer:
        return context.last_killer;
    case Variable::Shield:
        return std::to_string(context.shield);
    case Variable::Coord:
        return context.sector;
    case Variable::Squad:
        return context.own_squad;
    case Variable::Super:
        return std::to_string(context.super);
    case Variable::Area:
        return context.area;
    case Variable::Freq:
        return std::to_string(context.frequency);
    case Variable::Red:
        if (!context.red_name)
            return {};
        return fmt::format("{}({}:{})", *context.red_name, context.red_flags, context.red_bounty);
    }
    return {};
}

// Splits one axis into thirds of the map side. A position halfway along gives 1.5, truncated to
// band 1. The negated test also sends NaN and anything at or below zero to band 0. Positions past
// two thirds are clamped to band 2, so the far edge stays in range.
std::size_t area_band(float tiles)
{
    float const band = tiles * 3.0f / static_cast<float>(map::MAP_SIDE_TILES);
    if (!(band > 0.0f))
        return 0;
    if (band > 2.0f)
        return 2;
    return static_cast<std::size_t>(band);
}

/// The frequency the pilot views (0xFFFF when the player it comes from is unknown), and whether hidden players
/// show: the own ship's, or the spectator's choice.
struct Viewer {
    uint16_t frequency { 0xFFFF };
    bool sees_hidden { false };
};

// When the pilot flies, only the X-radar bit decides whether hidden players show, and the own
// frequency stays. A spectator's chosen frequency wins over the spectated player's frequency. If
// neither is known, the frequency is 0xFFFF. Expects `sources.players` to be set, which
// build_macro_context ensures.
Viewer viewer_of(ChatMacroSources const& sources, player::Player const* own)
{
    Viewer viewer;
    if (own != nullptr)
        viewer.frequency = own->frequency;
    if (sources.ship) {
        viewer.sees_hidden = (sources.ship->status & player::STATUS_XRADAR) != 0;
    } else if (sources.spectator) {
        viewer.sees_hidden = sources.spectator->sees_hidden;
        viewer.frequency = 0xFFFF;
        if (sources.spectator->frequency) {
            viewer.frequency = *sources.spectator->frequency;
        } else if (auto const* spectated = sources.players->find_player(sources.spectator->spectated)) {
            viewer.frequency = spectated->frequency;
        }
    }
    return viewer;
}

// Skips players who carry no flag, are on the viewer's frequency, or are spectators. Also skips
// players attached to another player, with no valid position, not updated recently, or hidden from
// the viewer. Among the rest it keeps the smallest squared tile distance; the strict comparison
// keeps the earlier record on a tie.
player::Player const* find_red_player(ChatMacroSources const& sources, Viewer const& viewer, float x, float y)
{
    player::Player const* red = nullptr;
    float best = 0.0f;
    auto const& table = *sources.players;
    for (auto const& player : table.records()) {
        if (player.flags_carried == 0 || player.frequency == viewer.frequency
            || player.ship == arena_settings::SPECTATOR_SHIP || player.attached_to != player::NO_PLAYER
            || player.position_valid == 0)
            continue;
        if (!player::updated_recently(sources.tick, player.last_update_tick))
            continue;
        if (!viewer.sees_hidden && !player::player_visibility(table, player.id, viewer.frequency))
            continue;
        float const dx = map::units_to_tiles(player.position.x) - x;
        float const dy = map::units_to_tiles(player.position.y) - y;
        float const distance = dx * dx + dy * dy;
        if (red == nullptr || distance < best) {
            red = &player;
            best = distance;
        }
    }
    return red;
}

}

std::string_view macro_area_name(float x_tiles, float y_tiles)
{
    return AREA_NAMES[area_band(y_tiles)][area_band(x_tiles)];
}

ChatMacroContext build_macro_context(ChatMacroSources const& sources)
{
    // A caller may leave `players` null; the empty static table lets every lookup below run
    // without null checks.
    static player::PlayerTable const no_players;
    ChatMacroSources with_table = sources;
    if (with_table.players == nullptr)
        with_table.players = &no_players;
    auto const& table = *with_table.players;

    ChatMacroContext context;
    auto const* own = table.player();
    if (auto const* selected = table.find_player(with_table.selected_id))
        context.selected_name = selected->name;
    if (own != nullptr) {
        context.own_name = own->name;
        context.own_squad = own->squad;
        context.frequency = own->frequency;
    }
    context.last_killed = with_table.last_killed;
    context.last_killer = with_table.last_killer;
    if (with_table.ship) {
        context.energy = with_table.ship->energy_milli / 1000;
        context.shield = base::ticks_to_seconds_rounded_up(with_table.ship->shields_cs);
        context.super = base::ticks_to_seconds_rounded_up(with_table.ship->super_cs);
        context.bounty = with_table.ship->bounty;
    }

    // The own position wins when it is valid; otherwise the view position gives the sector and
    // area.
    float x = with_table.view_x_tiles;
    float y = with_table.view_y_tiles;
    if (own != nullptr && own->position_valid != 0) {
        x = map::units_to_tiles(own->position.x);
        y = map::units_to_tiles(own->position.y);
    }
    context.sector = map::sector_label(x, y);
    context.area = std::string(macro_area_name(x, y));

    if (auto const* red = find_red_player(with_table, viewer_of(with_table, own), x, y)) {
        context.red_name = red->name;
        context.red_flags = red->flags_carried;
        context.red_bounty = red->bounty;
    }
    return context;
}

std::string expand_chat_macros(std::string_view text, ChatMacroContext const& context)
{
    // A text with no "%" is returned whole and is never cut to the byte limit.
    if (text.find('%') == std::string_view::npos)
        return std::string(text);
    std::string expanded;
    std::size_t position = 0;
    while (position < text.size()) {
        char const c = text[position];
        if (c != '%') {
            expanded += c;
            ++position;
            continue;
        }
        auto const after = text.substr(position + 1);
        // "%%" emits one "%" and skips both characters, so the second one cannot start a variable.
        if (after.starts_with('%')) {
            expanded += '%';
            position += 2;
            continue;
        }
        // Nine bytes covers the longest name, "redbounty". Matching ignores case: "%Energy" and
        // "%ENERGY" both expand.
        auto const lowered = base::ascii_lowercase(after.substr(0, 9));
        auto const match = std::find_if(VARIABLES.begin(), VARIABLES.end(),
            [&](VariableName const& variable) { return std::string_view(lowered).starts_with(variable.name); });
        // An unknown name keeps the "%" as typed and goes on with the next character, so "%x"
        // stays "%x".
        if (match == VARIABLES.end()) {
            expanded += '%';
            ++position;
            continue;
        }
        expanded += variable_value(match->variable, context);
        // Only the name's own length is consumed; letters after it stay literal. "%energyX" gives
        // the energy value followed by "X", and "%redflags" matches redflags because it is tried
        // before red.
        position += 1 + match->name.size();
        // The expansion can only grow past the limit; stop once it has.
        if (expanded.size() >= 2 * MAX_EXPANDED_BYTES)
            break;
    }
    // The final cut to MAX_EXPANDED_BYTES goes through base::cut_to_bytes.
    if (expanded.size() > MAX_EXPANDED_BYTES)
        expanded = std::string(base::cut_to_bytes(expanded, MAX_EXPANDED_BYTES));
    return expanded;
}

}
