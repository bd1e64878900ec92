// One name-tag line in screen space: an optional 12 x 8 banner, the text in font 1, and the burning effect
// around the player's name when the player wears it. Also the burning cosmetic's intensity as its parameter
// records give it.
#pragma once

#include "game_view/view_sink.h"
#include "render/burning.h"
#include "session/world.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quellix::game_view {

/// The cosmetic kind of the burning name.
inline constexpr uint16_t COSMETIC_BURNING = player::COSMETIC_BURNING;
/// Pixels the banner takes before the text.
inline constexpr int32_t TAG_BANNER_ADVANCE = 16;

/// A player's cosmetics as the zone describes them: a kind and its parameter bytes.
using Cosmetic = session::PlayerEntry;

struct TagText {
    /// The banner's texture, when the player has one.
    std::optional<uint32_t> banner_texture;
    /// The tag as drawn (name or "Friendly"/"Enemy", with its suffixes), UTF-8.
    std::string_view text;
    /// The player's name, for the burning effect.
    std::string_view raw_name;
    std::span<Cosmetic const> cosmetics;
    uint16_t player { 0 };
    bool enemy { false };
    TextColour colour { TextColour::Grey };
};

/// The burning effect's intensity factor (0.5 to 2) from a cosmetic's parameter bytes: a run of records {tag,
/// length, data} that must fill them exactly; the first record of tag 1 with one data byte gives that byte
/// clamped to 50 to 200, in hundredths. Anything else gives 1.
float burning_intensity(std::span<uint8_t const> parameters);

/// The flame masks of the names that burn, built once per name.
struct BurnCache {
    /// Names come and go with a zone's players; past this many masks the cache starts over rather than grow.
    static constexpr std::size_t MAX_MASKS = 1024;
    std::unordered_map<std::string, render::BurnMask> masks;
    std::vector<render::BurnCell> cells;
};

/// Draws the tag at (x, y) interface units on `layer` at display time `time_s`; returns the x where the text
/// ends.
float draw_font_text(ViewSink& sink, ViewScreen const& screen, TagText const& tag, float x, float y, Layer layer,
    double time_s, BurnCache& cache);

}
