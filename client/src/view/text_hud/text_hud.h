// The text part of the game view's HUD: the chat (input line, history with its wrapping, sender column, colours,
// links and selection, and the records the pointer's hit tests read), the statbox in its modes and the open
// select box. It reads the World snapshot only and draws through the view's sink.
#pragma once

#include "chat/chat_state.h"
#include "chat/chat_text.h"
#include "game_view/draw_list.h"
#include "game_view/game_view.h"
#include "game_view/view_sink.h"
#include "persistence/game_settings.h"
#include "render/game_sprites.h"
#include "select_box/select_box.h"
#include "session/world.h"
#include "text_hud/layout_inputs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quellix::text_hud {

using base::Layer;

/// Bytes of one message the chat wraps and draws: a zone may send a message of any length (a reassembled packet
/// reaches 512 KiB), and the chat's work and memory per message stay within what this many bytes need (at most
/// 1,024 wrapped rows however narrow the chat). No message of the game's own is this long.
inline constexpr std::size_t MAX_DRAWN_MESSAGE_BYTES = 1024;

// Layers of the text HUD.
inline constexpr Layer CHAT_SELECTION_LAYER = Layer::ChatBack;
inline constexpr Layer CHAT_LINK_LAYER = Layer::Radar;
inline constexpr Layer SELECT_BOX_PANEL_LAYER = Layer::Panels;
inline constexpr Layer SELECT_BOX_TEXT_LAYER = Layer::Top;

/// The radar's width for an interface `ui_width` wide: 4 x floor(R / 24), where R is the width times the radar
/// size (clamped to 0.5 to 2; 1 when not finite), rounded.
int64_t radar_width(uint32_t ui_width, float radar_size);

/// The chat's width: the interface width less the radar's and 12; nothing is drawn when it is not above 0.
int64_t chat_width(uint32_t ui_width, float radar_size);

/// The link underlines of one drawn chat line, and its record appended to `lines`.
void draw_chat_links(game_view::ViewSink& sink, std::string_view text, int32_t x, int32_t y, int32_t glyph_width,
    int32_t line_height, std::vector<chat::DrawnChatLine>& lines);
/// The selection highlight of one drawn chat line, if the selection takes any of it.
void draw_chat_selection(
    game_view::ViewSink& sink, chat::ChatSelection const& selection, chat::DrawnChatLine const& line);

/// What laying out the chat leaves for the parts drawn over it each frame.
struct ChatLayout {
    /// The chat's top edge (interface units, the line above the topmost message line when the messages ran out),
    /// none when no message lines are shown.
    std::optional<int32_t> top;
    /// Where the caret stands while the input line shows (interface units).
    struct Caret {
        int32_t x { 0 };
        int32_t y { 0 };
        int32_t height { 0 };
        bool operator==(Caret const&) const = default;
    };
    std::optional<Caret> caret;
};

/// The chat's text (input line and message lines, with their link underlines and the chat's anchor), without the
/// caret and the selection, which change from frame to frame: `lines` is emptied and receives the message lines.
ChatLayout lay_out_chat(chat::ChatState const& chat, persistence::GameSettings const& settings,
    game_view::ViewSink& sink, std::vector<chat::DrawnChatLine>& lines);
/// What is drawn over the laid-out chat: the selection highlight of the lines it takes, and the caret while it
/// blinks on (`now_cs`, the centisecond clock).
void draw_chat_overlays(std::optional<chat::ChatSelection> const& selection, ChatLayout const& layout,
    std::span<chat::DrawnChatLine const> lines, uint32_t now_cs, game_view::ViewSink& sink);

/// Draws the statbox from row `first_row`, `page` rows, in the top left corner; returns its outer size (from the
/// corner), or none without an own player in the table. `now_cs` tells recent private partners. A box that would
/// reach the area `clear_of` (the energy bar at the top) stands below it.
std::optional<std::pair<uint32_t, uint32_t>> draw_statbox(session::World const& world,
    render::GameSprites const& sprites, game_view::ViewSink& sink, std::size_t first_row, std::size_t page,
    float opacity, uint32_t now_cs, std::optional<render::RectF> clear_of = std::nullopt);

/// The statbox's R figure: (10 x kill points + 100 x (wins - losses)) / (wins + 100), 0 when not positive.
int64_t statbox_rating(int32_t kill_points, uint32_t wins, uint32_t losses);
/// The statbox's Ave figure: kill points per win, cut to one decimal ("2.3"); "0.0" without wins.
std::string statbox_average(int32_t kill_points, uint32_t wins);

/// Draws the select box centred at the top of the interface. A box that would reach the area `clear_of` (the
/// spectated pilot's figures) stands below it.
void draw_select_box(
    select_box::SelectBox const& box, game_view::ViewSink& sink, std::optional<render::RectF> clear_of = std::nullopt);

/// The text HUD on the game view's seam. The chat, the statbox and the select box are each laid out once per
/// change of what they show and replayed every frame from the kept draw list (whose glyphs the renderer's sink
/// keeps prepared); the caret and the chat's selection are drawn over the chat each frame. Keeps the chat lines of
/// the last layout for the pointer.
class TextHud final : public game_view::HudDrawing {
public:
    std::optional<uint32_t> draw_chat(
        session::World const& world, game_view::HudInputs const& inputs, game_view::ViewSink& sink) override;
    void draw_select_box(
        session::World const& world, game_view::HudInputs const& inputs, game_view::ViewSink& sink) override;
    std::optional<std::pair<uint32_t, uint32_t>> draw_statbox(session::World const& world,
        game_view::HudInputs const& inputs, game_view::ViewSink& sink, std::size_t first_row,
        std::size_t page) override;
    std::span<chat::DrawnChatLine const> chat_lines() const override { return m_chat.lines; }

    // The ship's read-outs and the radar are the ship HUD's: this part draws none of them.
    void draw_classic_hud(session::World const&, persistence::GameSettings const&, render::GameSprites const&,
        game_view::GameViewState&, game_view::ViewSink&) override
    {
    }
    void draw_radar(session::World const&, persistence::GameSettings const&, render::GameSprites const&,
        game_view::GameViewState&, game_view::ViewSink&) override
    {
    }
    void update_radar(session::World const&, persistence::GameSettings const&, render::TextureMaker&) override { }

private:
    struct Chat {
        ChatInputs inputs;
        game_view::DrawList list;
        ChatLayout layout;
        std::vector<chat::DrawnChatLine> lines;
        bool valid { false };
    };
    struct Statbox {
        StatboxInputs inputs;
        game_view::DrawList list;
        std::optional<std::pair<uint32_t, uint32_t>> size;
        bool valid { false };
    };
    struct SelectBox {
        SelectBoxInputs inputs;
        game_view::DrawList list;
        bool valid { false };
    };

    Chat m_chat;
    Statbox m_statbox;
    SelectBox m_select_box;
};

}
