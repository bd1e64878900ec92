// Name-tag lines: banner, text and the burning name.
#include "game_view/name_text.h"

#include "base/font_text.h"

#include <algorithm>
#include <cmath>

namespace quellix::game_view {

float burning_intensity(std::span<uint8_t const> parameters)
{
    // The records come from the zone: walk them only while each one's stated length fits what is left.
    std::optional<float> first;
    std::size_t at = 0;
    while (at < parameters.size()) {
        // A record header needs two bytes. A single trailing byte makes the whole run invalid,
        // even after a value was found.
        if (parameters.size() - at < 2)
            return 1.0f;
        uint8_t const tag = parameters[at];
        std::size_t const length = parameters[at + 1];
        // The same holds when a record's stated length runs past the end.
        if (parameters.size() - at - 2 < length)
            return 1.0f;
        if (!first && tag == 1 && length == 1)
            first = static_cast<float>(std::clamp<uint8_t>(parameters[at + 2], 50, 200)) / 100.0f;
        // A tag-1 record whose length is not 1, appearing before any valid tag-1 record, makes the
        // result 1.
        if (!first && tag == 1)
            return 1.0f;
        at += 2 + length;
    }
    return first.value_or(1.0f);
}

float draw_font_text(ViewSink& sink, ViewScreen const& screen, TagText const& tag, float x, float y, Layer layer,
    double time_s, BurnCache& cache)
{
    if (tag.banner_texture) {
        // The banner uses the whole texture as one 12 × 8 frame.
        render::SpriteFrame const frame { 0.0f, 0.0f, 1.0f, 1.0f, 12, 8, *tag.banner_texture };
        sink.sprite(SpriteCommand { .space = Space::Interface,
            .source = SpriteSource::Banner,
            .sheet = render::SheetId::Ships,
            .frame_index = 0,
            .frame = frame,
            .x = std::trunc(x),
            .y = std::trunc(y) + 1.0f,
            .layer = layer,
            .opacity = 1.0f });
        // The text and the flames start after the banner, so the returned end includes its width.
        x += static_cast<float>(TAG_BANNER_ADVANCE);
    }
    auto const left = static_cast<int32_t>(std::trunc(x));
    auto const top = static_cast<int32_t>(std::trunc(y));
    sink.text(TextCommand { .font = 1,
        .text = tag.text,
        .x = left,
        .y = top,
        .layer = layer,
        .colour = tag.colour,
        .align = render::TextAlign::Left,
        .opacity = 1.0f });

    auto const burning = std::find_if(tag.cosmetics.begin(), tag.cosmetics.end(),
        [](Cosmetic const& cosmetic) { return cosmetic.key == COSMETIC_BURNING; });
    if (burning != tag.cosmetics.end()) {
        float const intensity = burning_intensity(burning->data);
        // The flames follow the name as the tag shows it, on one row.
        std::string bytes = base::to_cp1252(base::one_row_text(tag.raw_name));
        // The name is cut before it becomes the cache key, so names that share the kept prefix
        // share one mask.
        if (bytes.size() > render::MAX_BURN_TEXT_BYTES)
            bytes.resize(render::MAX_BURN_TEXT_BYTES);
        auto mask = cache.masks.find(bytes);
        if (mask == cache.masks.end()) {
            // A full cache is emptied entirely before the new mask is added, so at most MAX_MASKS
            // masks are ever held.
            if (cache.masks.size() >= BurnCache::MAX_MASKS)
                cache.masks.clear();
            mask = cache.masks.emplace(bytes, render::build_burn_mask(bytes)).first;
        }
        // The cell buffer is reused: update_burning appends this frame's cells to it.
        cache.cells.clear();
        render::update_burning(mask->second, time_s, tag.player, intensity, cache.cells);
        for (auto const& cell : cache.cells) {
            // Glow cells are drawn as solid font pixels. All other cells use the enemy or friendly
            // colour ramp with both values.
            bool const solid = cell.kind == render::BurnKind::Glow;
            sink.particle(ParticleCommand { solid, tag.enemy, left + cell.x, top + cell.y, layer, cell.a, cell.b });
        }
    }
    auto const glyphs = static_cast<float>(base::glyph_count(tag.text));
    // The end is measured from the truncated left edge: one font-1 cell per glyph of the tag text.
    return static_cast<float>(left) + static_cast<float>(screen.cell_width) * glyphs;
}

}
