// The body of the rich HUD packet (type 61): server-defined interface elements and the commands that add,
// replace and remove them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quellix::net::packet {

/// Four bytes compared one by one; the zone fills them with red, green, blue and alpha.
using RichHudColour = std::array<uint8_t, 4>;

// The six element kinds. The classic view draws none of them, so no drawing settles what each number means: the
// names say what the numbers hold in the demonstration set (rich_hud_demo_elements), sizes in interface units.

/// Kind 1: a text.
struct RichHudText {
    uint8_t size { 0 };
    RichHudColour colour {};
    uint8_t style { 0 };
    /// UTF-8; malformed sequences became U+FFFD.
    std::string text;
    bool operator==(RichHudText const&) const = default;
};

/// Kind 2: a panel.
struct RichHudPanel {
    uint16_t width { 0 };
    uint16_t height { 0 };
    RichHudColour fill_colour {};
    RichHudColour edge_colour {};
    uint8_t edge_width { 0 };
    uint8_t corner_radius { 0 };
    bool operator==(RichHudPanel const&) const = default;
};

/// Kind 3: counts toward an end time on the client clock.
struct RichHudTimer {
    /// Client clock, hundredths of a second.
    uint32_t end_time { 0 };
    uint8_t size { 0 };
    RichHudColour colour {};
    /// 0 to 2.
    uint8_t mode { 0 };
    uint8_t style { 0 };
    /// The demonstration's warning time before the end, hundredths of a second.
    uint16_t warning_time { 0 };
    bool operator==(RichHudTimer const&) const = default;
};

/// Kind 4: names a player.
struct RichHudPlayer {
    uint16_t player_id { 0 };
    uint8_t size { 0 };
    RichHudColour colour {};
    uint8_t style { 0 };
    bool operator==(RichHudPlayer const&) const = default;
};

/// Kind 5: a row of pips, some of them lit.
struct RichHudPips {
    uint16_t count { 0 };
    uint16_t lit { 0 };
    uint8_t size { 0 };
    RichHudColour lit_colour {};
    RichHudColour unlit_colour {};
    bool operator==(RichHudPips const&) const = default;
};

/// Kind 6: an icon.
struct RichHudIcon {
    /// 0 to 64.
    uint8_t icon { 0 };
    uint16_t size { 0 };
    RichHudColour fill_colour {};
    RichHudColour edge_colour {};
    uint8_t edge_width { 0 };
    /// The demonstration's number beside the icon (0 for none).
    uint8_t count { 0 };
    bool operator==(RichHudIcon const&) const = default;
};

/// The kind fields; the alternative's index + 1 is the kind number.
using RichHudKindFields
    = std::variant<RichHudText, RichHudPanel, RichHudTimer, RichHudPlayer, RichHudPips, RichHudIcon>;

/// One element as the zone defines it.
struct RichHudElement {
    uint16_t id { 0 };
    /// The removal group.
    uint8_t group { 0 };
    /// 0 to 8.
    uint8_t anchor { 0 };
    int16_t x { 0 };
    int16_t y { 0 };
    uint8_t level { 0 };
    /// Bit 1: fade out on removal instead of vanishing.
    uint8_t flags { 0 };
    /// Hundredths of a second after the last update at which the element ends; 0 = no end.
    uint16_t lifetime { 0 };
    RichHudKindFields fields;
    // Kept by the element map on the client clock; the parser leaves them clear.
    bool fading { false };
    uint32_t fade_start { 0 };
    uint32_t updated { 0 };

    bool operator==(RichHudElement const&) const = default;
};

/// One command of a rich HUD packet, applied in order.
struct RichHudCommand {
    struct Upsert {
        RichHudElement element;
        bool operator==(Upsert const&) const = default;
    };
    struct RemoveIds {
        std::vector<uint16_t> ids;
        bool operator==(RemoveIds const&) const = default;
    };
    struct RemoveGroup {
        uint8_t group { 0 };
        bool operator==(RemoveGroup const&) const = default;
    };
    struct RemoveAll {
        bool operator==(RemoveAll const&) const = default;
    };

    std::variant<Upsert, RemoveIds, RemoveGroup, RemoveAll> value;

    bool operator==(RichHudCommand const&) const = default;
};

/// The commands of a rich HUD packet's body (the bytes after the type byte, version first). Never fails: a
/// wrong version gives no commands, a record that runs past the end ends the list, and a record of an unknown
/// type or with a bad field is skipped.
std::vector<RichHudCommand> parse_rich_hud_packet(std::span<uint8_t const> body);

}
