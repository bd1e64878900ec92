// Bringing the text HUD's layout inputs up to date, noting whether anything changed.
#include "text_hud/layout_inputs.h"

#include "base/game_time.h"
#include "base/unicode.h"

#include <bit>
#include <cstring>

namespace quellix::text_hud {

namespace {

/// Keeps `now` in `kept`; true when they differed.
template <typename T>
bool take(T& kept, T const& now)
{
    // Compares with the type's own ==, so strings, vectors and optionals compare by content, and
    // an unchanged value is not assigned again.
    if (kept == now)
        return false;
    kept = now;
    return true;
}

/// Floats are kept as their bits, so that a NaN setting does not count as a change every frame.
bool take_bits(uint32_t& kept, float now) { return take(kept, std::bit_cast<uint32_t>(now)); }

/// An area kept clear of, as the bits of its four values (none for none).
std::optional<std::array<uint32_t, 4>> area_bits(std::optional<render::RectF> const& area)
{
    // No area gives nullopt, so an area appearing or going away also compares unequal.
    if (!area)
        return std::nullopt;
    // Each float goes to its bits, so a NaN coordinate matches itself from frame to frame, while
    // 0.0 and -0.0 count as different.
    return std::array { std::bit_cast<uint32_t>(area->x), std::bit_cast<uint32_t>(area->y),
        std::bit_cast<uint32_t>(area->width), std::bit_cast<uint32_t>(area->height) };
}

bool same_frames(std::vector<render::SpriteFrame> const& a, std::vector<render::SpriteFrame> const& b)
{
    // Byte for byte: the frames are plain numbers without padding.
    static_assert(sizeof(render::SpriteFrame) == 7 * 4);
    // Sizes are checked first so memcmp reads the same count from both lists; two empty lists are
    // equal without calling it.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

// A stamp stays recent while tick_elapsed from it to now is below PARTNER_RECENT_CS.
bool recent(uint32_t now_cs, uint32_t stamp) { return base::tick_elapsed(now_cs, stamp) < chat::PARTNER_RECENT_CS; }

}

// Every field goes through take() with |= rather than ||, so each kept value is stored even after
// an earlier one has already reported a change.
bool ChatInputs::refresh(
    chat::ChatState const& chat, persistence::GameSettings const& settings, game_view::ViewSink& sink)
{
    bool changed = false;
    // A ring with other storage, another head or another size is copied whole; matching all three
    // counts as the same messages without comparing any of them.
    if (!m_messages.shares_storage_with(chat.messages) || m_messages.head() != chat.messages.head()
        || m_messages.size() != chat.messages.size()) {
        m_messages = chat.messages;
        changed = true;
    }
    changed |= take(m_input_line, chat.input_line);
    changed |= take(m_own_name, chat.own_name);
    changed |= take(m_scroll_offset, chat.scroll_offset);
    changed |= take(m_input_open, chat.input_open);
    changed |= take(m_hide_public, chat.hide_public);
    changed |= take(m_view_mode, chat.view_mode);
    changed |= take(m_font, settings.chat_font_kind);
    changed |= take(m_chat_lines, settings.chat_lines);
    changed |= take(m_name_length, settings.name_length);
    changed |= take_bits(m_radar_size_bits, settings.radar_size);
    // Width and height are taken separately, so a change in either one alone is reported.
    auto const [ui_width, ui_height] = game_view::ui_size(sink.screen());
    changed |= take(m_ui_width, ui_width);
    changed |= take(m_ui_height, ui_height);
    // The cell is asked of the sink every frame for the chosen chat font, so a new cell is seen
    // even when the font setting stays the same.
    changed |= take(m_cell, sink.font_cell(static_cast<uint8_t>(settings.chat_font_kind)));
    return changed;
}

bool StatboxInputs::refresh(session::World const& world, render::GameSprites const& sprites, game_view::ViewSink& sink,
    std::size_t first_row, std::size_t page, float opacity, uint32_t now_cs, std::optional<render::RectF> clear_of)
{
    auto const& box = world.statbox;
    auto const& table = world.players;
    bool changed = false;
    changed |= take(m_mode, box.mode);
    changed |= take(m_rows, box.rows);
    changed |= take(m_selected_row, box.selected_row);
    changed |= take(m_first_row, first_row);
    changed |= take(m_page, page);
    changed |= take_bits(m_opacity_bits, opacity);
    changed |= take(m_clear_of_bits, area_bits(clear_of));
    changed |= take(m_own_id, table.own_id());
    auto const* own = table.player();
    // The comma expression clears the turrets and yields true only when there were some, so an
    // already empty list reports no change.
    if (own == nullptr)
        changed |= !m_own_turrets.empty() && (m_own_turrets.clear(), true);
    else
        changed |= take(m_own_turrets, own->turrets);
    changed |= take(m_cell, sink.font_cell(1));
    if (auto const& frames = sprites.sheet(render::SheetId::Spectate).frames; !same_frames(m_marker_frames, frames)) {
        m_marker_frames = frames;
        changed = true;
    }
    changed |= take(m_partner_times, world.chat.partner_times);

    auto const& records = table.records();
    // After the resize, m_players has exactly as many entries as records, so the loop's iterator
    // walks both together; 5 kept and 3 records gives 3 entries and a change.
    if (m_players.size() != records.size()) {
        m_players.resize(records.size());
        changed = true;
    }
    auto kept_player = m_players.begin();
    for (auto const& record : records) {
        auto& kept = *kept_player++;
        // The numbers first: they differ more often than the names and cost less to compare.
        bool const same = kept.id == record.id && kept.frequency == record.frequency
            && kept.kill_points == record.kill_points && kept.award_points == record.award_points
            && kept.kills == record.kills && kept.deaths == record.deaths && kept.flags_carried == record.flags_carried
            && kept.ship == record.ship && kept.crown == record.crown && kept.name == record.name
            && kept.squad == record.squad;
        // All eleven fields are copied together, so a kept player never mixes two records.
        if (!same) {
            kept.id = record.id;
            kept.frequency = record.frequency;
            kept.kill_points = record.kill_points;
            kept.award_points = record.award_points;
            kept.kills = record.kills;
            kept.deaths = record.deaths;
            kept.flags_carried = record.flags_carried;
            kept.ship = record.ship;
            kept.crown = record.crown;
            kept.name = record.name;
            kept.squad = record.squad;
            changed = true;
        }
        // The banner is checked even when the record matched, so a texture that arrives later
        // still counts as a change.
        changed |= take(kept.banner, sink.banner_texture(record.id));
    }

    // A row's colour follows the time since a private message with its player: the partners' stamps are found
    // again when names or times changed, and otherwise only their age is looked at.
    if (changed) {
        // The partner list is rebuilt in record order, with one entry for each record whose
        // case-folded name has a time.
        m_partners.clear();
        if (!m_partner_times.empty()) {
            for (auto const& record : records) {
                auto const* found = m_partner_times.find(base::simple_case_fold(record.name));
                if (found != nullptr)
                    m_partners.push_back(Partner { *found, recent(now_cs, *found) });
            }
        }
        return true;
    }
    // For example, a stamp that reaches PARTNER_RECENT_CS of age flips recent from true to false
    // and reports a change while nothing else moved.
    for (auto& partner : m_partners)
        changed |= take(partner.recent, recent(now_cs, partner.stamp));
    return changed;
}

// Only the interface's width is kept, since draw_select_box reads the width and not the height;
// the box itself is compared whole with its own ==.
bool SelectBoxInputs::refresh(
    select_box::SelectBox const& box, game_view::ViewSink& sink, std::optional<render::RectF> const& clear_of)
{
    bool changed = take(m_box, box);
    changed |= take(m_ui_width, game_view::ui_size(sink.screen()).first);
    changed |= take(m_cell, sink.font_cell(1));
    changed |= take(m_clear_of_bits, area_bits(clear_of));
    return changed;
}

}
