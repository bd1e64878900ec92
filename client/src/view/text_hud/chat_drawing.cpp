// The chat area: the input line with its caret, then the newest messages upward, wrapped, coloured by their
// type, with the sender column, link underlines, the selection highlight and the records of the drawn lines.
#include "text_hud/text_hud.h"

#include "base/font_text.h"
#include "base/unicode.h"
#include "base/windows_1252.h"
#include "chat/chat_input.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

namespace quellix::text_hud {

namespace {

using game_view::RectCommand;
using game_view::Swatch;
using game_view::TextColour;
using game_view::TextCommand;

/// The caret is shown for 30 centiseconds, then hidden for 30.
constexpr uint32_t CARET_BLINK_CS = 30;

TextColour input_line_colour(chat::ChatKind kind)
{
    switch (kind) {
    case chat::ChatKind::Private:
        return TextColour::Green;
    case chat::ChatKind::Team:
        return TextColour::Yellow;
    case chat::ChatKind::Channel:
        return TextColour::Orange;
    case chat::ChatKind::Public:
    case chat::ChatKind::TargetTeam:
        break;
    }
    return TextColour::Grey;
}

std::string_view trim_end(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

std::string_view trim_both(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return trim_end(text);
}

/// Where the message lines go, bottom-up, and how many may still be drawn (after the lines scrolled past).
class LineCursor {
public:
    LineCursor(int32_t y, int32_t line_height, uint64_t limit, uint64_t skip)
        : m_y(y)
        , m_height(line_height)
        , m_left(limit)
        , m_skip(skip)
    {
    }

    bool full() const { return m_left == 0; }
    /// The y of the next line, or none when it is one of the lines scrolled past (which takes no place).
    std::optional<int32_t> next()
    {
        if (m_skip > 0) {
            --m_skip;
            return std::nullopt;
        }
        int32_t const y = m_y;
        m_y = base_sub(m_y, m_height);
        --m_left;
        return y;
    }
    int32_t y() const { return m_y; }
    int32_t line_height() const { return m_height; }

private:
    static int32_t base_sub(int32_t a, int32_t b)
    {
        return static_cast<int32_t>(std::max<int64_t>(int64_t { a } - b, INT32_MIN));
    }

    int32_t m_y;
    int32_t m_height;
    uint64_t m_left;
    uint64_t m_skip;
};

struct MessageLook {
    /// The sender column's name (none: no column), its colour, and the text and its colour.
    std::optional<std::string_view> name;
    TextColour name_colour { TextColour::Grey };
    std::string_view text;
    TextColour text_colour { TextColour::Blue };
};

MessageLook look_of(chat::ChatMessage const& message)
{
    auto const style = chat::chat_type_style(message.type);
    MessageLook look;
    look.text = base::cut_to_bytes(message.text, MAX_DRAWN_MESSAGE_BYTES);
    look.text_colour = style.text_colour;
    look.name_colour = style.name_colour;
    if (style.sender_column) {
        look.name = message.sender;
    } else if (style.channel_head) {
        // The head is looked for in the bytes drawn only, so a long line costs no more than a short one.
        if (auto const split = chat::split_sender_prefix(look.text)) {
            look.name = split->head;
            look.text = split->rest;
        }
    }
    return look;
}

}

int64_t radar_width(uint32_t ui_width, float radar_size)
{
    float const r = std::isfinite(radar_size) ? std::clamp(radar_size, 0.5f, 2.0f) : 1.0f;
    auto const scaled = static_cast<int64_t>(std::llround(static_cast<double>(ui_width) * static_cast<double>(r)));
    return 4 * (scaled / 24);
}

int64_t chat_width(uint32_t ui_width, float radar_size)
{
    return int64_t { ui_width } - radar_width(ui_width, radar_size) - 12;
}

void draw_chat_links(game_view::ViewSink& sink, std::string_view text, int32_t x, int32_t y, int32_t glyph_width,
    int32_t line_height, std::vector<chat::DrawnChatLine>& lines)
{
    auto links = chat::split_chat_segments(text);
    for (auto const& link : links) {
        sink.rect(RectCommand { Swatch::Link, x + glyph_width * static_cast<int32_t>(link.start), y + line_height - 1,
            static_cast<int32_t>(link.end - link.start) * glyph_width, 1, CHAT_LINK_LAYER, 1.0f });
    }
    lines.push_back(chat::DrawnChatLine { std::string(text), std::move(links), x, y, glyph_width, line_height });
}

void draw_chat_selection(
    game_view::ViewSink& sink, chat::ChatSelection const& selection, chat::DrawnChatLine const& line)
{
    auto const columns = chat::selected_columns(selection, line.y, line.text.size());
    if (!columns)
        return;
    auto const [from, to] = *columns;
    if (to > from) {
        sink.rect(RectCommand { Swatch::Selection, line.x + line.glyph_width * static_cast<int32_t>(from), line.y,
            static_cast<int32_t>(to - from) * line.glyph_width, line.line_height, CHAT_SELECTION_LAYER, 1.0f });
    }
}

ChatLayout lay_out_chat(chat::ChatState const& chat, persistence::GameSettings const& settings,
    game_view::ViewSink& sink, std::vector<chat::DrawnChatLine>& lines)
{
    lines.clear();
    auto const [w, h] = sink.font_cell(static_cast<uint8_t>(settings.chat_font_kind));
    auto const [ui_width, ui_height] = game_view::ui_size(sink.screen());
    int64_t const width = chat_width(ui_width, settings.radar_size);
    if (width <= 0 || w <= 0 || h <= 0)
        return {};
    auto const font = static_cast<uint8_t>(settings.chat_font_kind);
    auto const text_command = [&](std::string_view text, int32_t x, int32_t y, TextColour colour) {
        sink.text(TextCommand { font, text, x, y, Layer::Chat, colour, render::TextAlign::Left, 1.0f });
    };
    ChatLayout layout;
    // The shade behind a line's text, under its selection: the world never shows through or over the chat's text
    // (over the starfield it is as dark as the sky around it).
    auto const shade_line = [&](int32_t left, int32_t right, int32_t y) {
        if (right > left)
            sink.rect(RectCommand { Swatch::Shade, left, y, right - left, h, CHAT_SELECTION_LAYER, 1.0f });
    };
    auto const cells_of = [&](std::string_view text) {
        return w * static_cast<int32_t>(std::min<std::size_t>(base::glyph_count(text), 4096));
    };
    int32_t y = static_cast<int32_t>(std::max<int64_t>(0, int64_t { ui_height } - (h + 2)));
    auto const columns = static_cast<std::size_t>(width / w);

    // The input line, its wrapped lines from the last upward; the caret after the last one.
    if (!chat.input_line.empty() || chat.input_open) {
        auto const colour = input_line_colour(chat::chat_kind_of(chat.input_line));
        std::string const text = base::decode_windows_1252(
            std::span(reinterpret_cast<uint8_t const*>(chat.input_line.data()), chat.input_line.size()));
        std::size_t caret_cells = 0;
        if (!text.empty()) {
            auto const wrapped = chat::wrap_chat_text(text, columns);
            for (std::size_t i = wrapped.size(); i-- > 0;) {
                std::string_view const line
                    = std::string_view(text).substr(wrapped[i].start, wrapped[i].end - wrapped[i].start);
                int32_t const line_y = y - static_cast<int32_t>(wrapped.size() - 1 - i) * h;
                // The last line's shade takes in the caret after it.
                shade_line(2, 2 + cells_of(line) + (i + 1 == wrapped.size() ? 1 : 0), line_y);
                text_command(line, 2, line_y, colour);
            }
            auto const& last = wrapped.back();
            caret_cells = base::glyph_count(std::string_view(text).substr(last.start, last.end - last.start));
            y -= static_cast<int32_t>(wrapped.size()) * h;
        } else {
            y -= h;
        }
        layout.caret = ChatLayout::Caret { 2 + w * static_cast<int32_t>(caret_cells), y + h, h };
    }

    uint64_t limit = 0;
    if (chat.view_mode == chat::CHAT_VIEW_NORMAL)
        limit = settings.chat_lines;
    else if (chat.view_mode == chat::CHAT_VIEW_EXPANDED)
        limit = static_cast<uint64_t>(std::max<int64_t>(0, (int64_t { ui_height } - h) * 3 / 4 / h));
    if (limit == 0)
        return layout;

    // Messages from the newest; a scrolled-back view passes over the newest wrapped lines first.
    LineCursor cursor(y, h, limit, chat.scroll_offset);
    auto const& ring = chat.messages;
    uint32_t const name_cells = settings.name_length;
    std::vector<chat::ChatLineRange> wrapped;
    for (std::size_t age = 0; age < ring.size() && !cursor.full(); ++age) {
        auto const& message = ring.newest(age);
        if (chat::chat_message_hidden(chat, message))
            continue;
        auto const look = look_of(message);
        int32_t text_x = 2;
        std::string_view name;
        if (look.name) {
            name = base::cut_to_bytes(*look.name, name_cells);
            text_x = 2 + w * static_cast<int32_t>(name_cells + 2);
            int64_t const cells = ((width - 2) - int64_t { w } * (name_cells + 2)) / w;
            wrapped = chat::wrap_chat_text(look.text, static_cast<std::size_t>(std::max<int64_t>(cells, 1)));
        } else {
            wrapped = chat::wrap_chat_text(look.text, columns);
        }
        for (std::size_t i = wrapped.size(); i-- > 0 && !cursor.full();) {
            auto const line_y = cursor.next();
            if (!line_y)
                continue;
            std::string_view line = look.text.substr(wrapped[i].start, wrapped[i].end - wrapped[i].start);
            line = i == 0 ? trim_end(line) : trim_both(line);
            int32_t const head_x = 2 + w * static_cast<int32_t>(name_cells - name.size());
            shade_line(look.name ? head_x : text_x, text_x + cells_of(line), *line_y);
            if (look.name) {
                std::string head(name);
                head += "> ";
                text_command(head, head_x, *line_y, look.name_colour);
            }
            text_command(line, text_x, *line_y, look.text_colour);
            draw_chat_links(sink, line, text_x, *line_y, w, h, lines);
            if (look.name)
                lines.back().head_width = text_x - head_x;
        }
    }
    // The top edge: the topmost drawn line when the limit ended the drawing, else the line above it.
    int32_t const top = cursor.full() ? cursor.y() + h : cursor.y();
    sink.set_hud_anchor(render::ScreenAnchor::Chat, 0, top);
    layout.top = top;
    return layout;
}

void draw_chat_overlays(std::optional<chat::ChatSelection> const& selection, ChatLayout const& layout,
    std::span<chat::DrawnChatLine const> lines, uint32_t now_cs, game_view::ViewSink& sink)
{
    if (selection) {
        for (auto const& line : lines)
            draw_chat_selection(sink, *selection, line);
    }
    if (layout.caret && (now_cs / CARET_BLINK_CS) % 2 == 0) {
        auto const& caret = *layout.caret;
        sink.rect(RectCommand { Swatch::Caret, caret.x, caret.y, 1, caret.height, Layer::Chat, 1.0f });
    }
}

}
