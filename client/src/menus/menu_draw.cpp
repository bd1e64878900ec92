// The menus' shared drawing.
#include "menus/menu_draw.h"

namespace quellix::menus {

// Reads the screen once, so a pen made before a resize keeps the old cell and centre. The centre
// is half the ui_size rounded down: a width of 1281 gives cx 640.
MenuPen::MenuPen(game_view::ViewSink& sink)
    : m_sink(sink)
{
    auto const screen = sink.screen();
    m_w = screen.cell_width;
    m_h = screen.cell_height;
    auto const [width, height] = game_view::ui_size(screen);
    m_cx = static_cast<int32_t>(width / 2);
    m_cy = static_cast<int32_t>(height / 2);
}

void MenuPen::text(std::string_view text, int32_t x, int32_t y, uint8_t colour, render::TextAlign align)
{
    // Every menu text uses font 1 on TEXT_LAYER, above the panels on PANEL_LAYER; only the
    // position, colour and alignment vary.
    game_view::TextCommand command;
    command.font = 1;
    command.text = text;
    command.x = x;
    command.y = y;
    command.layer = TEXT_LAYER;
    command.colour = colour;
    command.align = align;
    m_sink.text(command);
}

void MenuPen::left(std::string_view text, int32_t x, int32_t y, uint8_t colour)
{
    this->text(text, x, y, colour, render::TextAlign::Left);
}

void MenuPen::centred(std::string_view text, int32_t x, int32_t y, uint8_t colour)
{
    this->text(text, x, y, colour, render::TextAlign::Centre);
}

void MenuPen::right(std::string_view text, int32_t x, int32_t y, uint8_t colour)
{
    this->text(text, x, y, colour, render::TextAlign::Right);
}

void MenuPen::rule(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Rules use the panel border swatch but lie on the text layer, so they show over a panel's
    // face.
    m_sink.rect({ game_view::Swatch::PanelBorder, x, y, width, height, TEXT_LAYER });
}

void MenuPen::panel(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_sink.panel({ left, top, right, bottom, PANEL_LAYER, 1.0f });
}

std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    for (char const c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so counting only the other bytes counts
        // characters: "é" (two bytes) counts as 1.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

std::string fit_text(std::string_view text, std::size_t n, char mark)
{
    // An n of 0 leaves the text whole rather than reducing it to the mark.
    if (character_count(text) <= n || n == 0)
        return std::string(text);
    // Keeps the first n - 1 characters, whole.
    std::size_t kept = 0;
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t next = end + 1;
        // Steps past continuation bytes so that end always stops on a character boundary.
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
            ++next;
        // For "abcdef" with n = 4, three characters are kept, end reaches 3, and the result is
        // "abc." (4 characters). With n = 1 nothing is kept and only the mark remains.
        if (kept + 1 > n - 1)
            break;
        ++kept;
        end = next;
    }
    std::string cut(text.substr(0, end));
    cut.push_back(mark);
    return cut;
}

}
