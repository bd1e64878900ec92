// The "%" variables of chat lines: the values of the moment (own ship, selected and red player, position) taken
// into a plain record before a line is sent, and the expansion of a line against it.
#pragma once

#include "player/player.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::chat {

/// The values the variables expand to; every text may be empty.
struct ChatMacroContext {
    /// The player selected in the statbox.
    std::string selected_name;
    /// Sector of the position ("A1" to "T20").
    std::string sector;
    std::string own_name;
    std::string own_squad;
    /// The last player the own ship killed, and the last one who killed it.
    std::string last_killed;
    std::string last_killer;
    /// The nearest enemy flag carrier; none when there is none.
    std::optional<std::string> red_name;
    uint16_t red_flags { 0 };
    uint16_t red_bounty { 0 };
    /// One of the nine area names ("upper left" to "lower right").
    std::string area;
    /// Own ship's energy in whole units, shields and super time left in whole seconds (rounded up), bounty; 0
    /// while spectating.
    uint32_t energy { 0 };
    uint32_t shield { 0 };
    uint32_t super { 0 };
    uint16_t frequency { 0 };
    uint16_t bounty { 0 };
};

/// The own ship's figures, present while the pilot flies.
struct MacroShipState {
    /// Thousandths of an energy unit.
    uint32_t energy_milli { 0 };
    /// Centiseconds left.
    uint32_t shields_cs { 0 };
    uint32_t super_cs { 0 };
    uint16_t bounty { 0 };
    /// The own status bits (X-radar lets the pilot see hidden players).
    uint8_t status { 0 };
};

/// The spectator's view, present while the pilot spectates.
struct MacroSpectatorState {
    /// The frequency the spectator chose to view, when it holds one.
    std::optional<uint16_t> frequency;
    player::PlayerId spectated { player::NO_PLAYER };
    bool sees_hidden { false };
};

/// What the client knows at the moment a line is sent, from which the context is built.
struct ChatMacroSources {
    player::PlayerTable const* players { nullptr };
    player::PlayerId selected_id { player::NO_PLAYER };
    std::optional<MacroShipState> ship;
    std::optional<MacroSpectatorState> spectator;
    /// The view position in tiles, used when the own player has no position.
    float view_x_tiles { 0.0f };
    float view_y_tiles { 0.0f };
    /// The current tick (31 bits).
    uint32_t tick { 0 };
    std::string last_killed;
    std::string last_killer;
};

/// The context of the moment: names, ship figures, the red player (the nearest visible enemy flag carrier
/// updated recently), area and sector of the own or the view position.
ChatMacroContext build_macro_context(ChatMacroSources const& sources);

/// The area name of a position in tiles: the map in thirds, "upper left" to "lower right".
std::string_view macro_area_name(float x_tiles, float y_tiles);

/// The text with its "%" variables replaced (names in any case, longer names tried first, "%%" for a "%"). A
/// text with a "%" comes out at most 249 bytes long.
std::string expand_chat_macros(std::string_view text, ChatMacroContext const& context);

}
