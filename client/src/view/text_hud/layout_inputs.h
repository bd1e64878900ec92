// What each part of the text HUD is laid out from, kept beside its laid-out draw list: each frame the inputs are
// brought up to date from the World snapshot, the settings and the sink, and the part is laid out again only when
// one of them changed. Each list holds every value its drawer reads, so a layout is never reused for something it
// did not show.
#pragma once

#include "chat/chat_state.h"
#include "game_view/view_sink.h"
#include "persistence/game_settings.h"
#include "render/camera.h"
#include "render/game_sprites.h"
#include "select_box/select_box.h"
#include "session/world.h"
#include "statbox/statbox.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quellix::text_hud {

/// What the chat's layout is made from (the caret's blink and the selection are drawn over it each frame).
class ChatInputs {
public:
    /// Takes the current values; true when any differs from the kept one.
    bool refresh(chat::ChatState const& chat, persistence::GameSettings const& settings, game_view::ViewSink& sink);

private:
    /// The ring the layout showed, held: while it is, a message appended to any copy of it makes that copy take
    /// storage of its own, so the same storage means the same messages.
    chat::MessageRing m_messages;
    std::string m_input_line;
    std::string m_own_name;
    uint32_t m_scroll_offset { 0 };
    uint32_t m_ui_width { 0 };
    uint32_t m_ui_height { 0 };
    std::pair<int32_t, int32_t> m_cell { 0, 0 };
    uint32_t m_radar_size_bits { 0 };
    persistence::ChatFontKind m_font { persistence::ChatFontKind::Normal };
    uint8_t m_chat_lines { 0 };
    uint8_t m_name_length { 0 };
    uint8_t m_view_mode { 0 };
    bool m_input_open { false };
    bool m_hide_public { false };
};

/// What the statbox's layout is made from: the box, the window onto its rows, the panel's opacity, the glyph cell,
/// the row markers' frames, the area it keeps clear of, and of every player of the table what a row, a team header
/// or a column's width shows, with the player's banner; and which rows show a recent private partner at the
/// frame's time.
class StatboxInputs {
public:
    /// Takes the current values; true when any differs from the kept one (a row turning in or out of the recent
    /// partners' colour as time passes included).
    bool refresh(session::World const& world, render::GameSprites const& sprites, game_view::ViewSink& sink,
        std::size_t first_row, std::size_t page, float opacity, uint32_t now_cs,
        std::optional<render::RectF> clear_of = std::nullopt);

private:
    struct Player {
        std::string name;
        std::string squad;
        std::optional<uint32_t> banner;
        uint32_t award_points { 0 };
        uint32_t kill_points { 0 };
        player::PlayerId id { player::NO_PLAYER };
        uint16_t frequency { 0 };
        uint16_t flags_carried { 0 };
        uint16_t kills { 0 };
        uint16_t deaths { 0 };
        uint8_t ship { 0 };
        bool crown { false };
    };
    /// A player of the table whose name has a private partner time: its stamp and whether it was recent.
    struct Partner {
        uint32_t stamp { 0 };
        bool recent { false };
    };

    std::vector<Player> m_players;
    std::vector<player::PlayerId> m_rows;
    std::vector<player::PlayerId> m_own_turrets;
    /// Shares the snapshot's map: comparing with an unchanged one costs a pointer.
    chat::PartnerTimes m_partner_times;
    std::vector<Partner> m_partners;
    std::vector<render::SpriteFrame> m_marker_frames;
    std::size_t m_selected_row { 0 };
    std::size_t m_first_row { 0 };
    std::size_t m_page { 0 };
    std::pair<int32_t, int32_t> m_cell { 0, 0 };
    uint32_t m_opacity_bits { 0 };
    /// The area kept clear of, as the bits of its four values.
    std::optional<std::array<uint32_t, 4>> m_clear_of_bits;
    player::PlayerId m_own_id { player::NO_PLAYER };
    statbox::StatboxMode m_mode { statbox::StatboxMode::Names };
};

/// What the select box's layout is made from: the box, the interface's width and glyph cell, and the area it keeps
/// clear of.
class SelectBoxInputs {
public:
    bool refresh(
        select_box::SelectBox const& box, game_view::ViewSink& sink, std::optional<render::RectF> const& clear_of);

private:
    select_box::SelectBox m_box;
    uint32_t m_ui_width { 0 };
    std::pair<int32_t, int32_t> m_cell { 0, 0 };
    /// The area kept clear of, as the bits of its four values.
    std::optional<std::array<uint32_t, 4>> m_clear_of_bits;
};

}
