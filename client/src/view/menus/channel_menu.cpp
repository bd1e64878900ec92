// The private chats menu's keys and drawing.
#include "menus/channel_menu.h"

#include "chat/chat_input.h"
#include "menus/menu_draw.h"

#include <algorithm>
#include <fmt/format.h>

namespace quellix::menus {

namespace {

using input::KeyCode;

std::string_view trimmed(std::string_view text)
{
    // Only spaces and tabs are trimmed, from both ends.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool same_ascii_case_insensitive(std::string_view a, std::string_view b)
{
    // Only A to Z are folded to lower case; every other byte must match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto const lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}

ChannelMenu::ChannelMenu(std::span<std::string const> names)
{
    for (auto const& name : names) {
        // The cap counts kept names, so refused or repeated names do not use up the ten.
        if (m_names.size() >= MAX_CHANNELS)
            break;
        auto const clean = trimmed(name);
        // An engaged result is a refusal, so refused names are skipped.
        if (chat::validate_channel_name(clean))
            continue;
        // A repeat that differs only in ASCII case is dropped, and the first spelling is kept.
        if (std::any_of(m_names.begin(), m_names.end(),
                [&](auto const& kept) { return same_ascii_case_insensitive(kept, clean); }))
            continue;
        m_names.emplace_back(clean);
    }
}

bool ChannelMenu::key(KeyCode key, bool pressed)
{
    if (!pressed)
        return false;
    switch (m_slots.key(key)) {
    case SlotKey::Save:
        return commit();
    case SlotKey::Open: {
        // A name goes after the others: an empty slot below them opens the first empty one.
        std::size_t const slot = std::min(m_names.size(), m_slots.selected());
        m_slots.open(slot, slot < m_names.size() ? m_names[slot] : std::string());
        m_notice.reset();
        return false;
    }
    case SlotKey::Clear: {
        std::size_t const selected = m_slots.selected();
        // Clear on an empty row does nothing and reports no change.
        if (selected >= m_names.size())
            return false;
        m_names.erase(m_names.begin() + static_cast<std::ptrdiff_t>(selected));
        m_notice.reset();
        return true;
    }
    case SlotKey::Moved:
    case SlotKey::Erased:
        m_notice.reset();
        return false;
    case SlotKey::None:
        return false;
    }
    return false;
}

bool ChannelMenu::commit()
{
    // The trimmed text of the open edit, and the slot it was opened on.
    std::string const name(trimmed(*m_slots.line()));
    std::size_t const slot = m_slots.line_slot();
    // An empty name only closes the edit, and any old name in that slot stays. Clear is what
    // removes one.
    if (name.empty()) {
        m_slots.close();
        return false;
    }
    // A refused name leaves the edit open with the refusal as the notice, so Enter can retry.
    if (auto const refusal = chat::validate_channel_name(name)) {
        m_notice = std::string(*refusal);
        return false;
    }
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        // The slot's own entry is skipped, so a name can be re-cased in place without counting as
        // a repeat.
        if (i != slot && same_ascii_case_insensitive(m_names[i], name)) {
            m_notice = "Already in your list";
            return false;
        }
    }
    m_slots.close();
    m_notice.reset();
    if (slot < m_names.size()) {
        // Saving the same name closes the edit but reports no change, so the session is not told.
        if (m_names[slot] == name)
            return false;
        m_names[slot] = name;
    } else {
        m_names.push_back(name);
    }
    return true;
}

void ChannelMenu::type_char(char character)
{
    // A channel name never holds these (chat::validate_channel_name).
    if (character == ',' || character == ';')
        return;
    // The notice clears only when the character was taken. Length checks are left to the slot
    // editor.
    if (m_slots.type(character, MAX_CHANNEL_NAME_CHARACTERS))
        m_notice.reset();
}

bool ChannelMenu::escape()
{
    m_notice.reset();
    // If an edit was open, dropping it keeps the menu open. Otherwise escape closes the menu.
    return !m_slots.drop();
}

void ChannelMenu::draw(game_view::ViewSink& sink) const
{
    MenuPen pen(sink);
    int32_t const w = pen.w();
    int32_t const h = pen.h();
    int32_t const cx = pen.cx();
    int32_t const left = cx - 20 * w;
    pen.centred("-= Private Chats =-", cx, 3, COLOUR_TITLE);
    pen.rule(left, h + 3, 40 * w);
    int32_t y = h + 6;
    // All ten rows are drawn, and y ends one row below the last.
    for (std::size_t row = 0; row < MAX_CHANNELS; ++row, y += h) {
        bool const selected = row == m_slots.selected();
        if (selected)
            pen.left(">", left + 2, y, COLOUR_SELECTED);
        // Numbers are right-aligned to two places, so row 1 reads " 1." and row 10 reads "10.".
        pen.left(fmt::format("{:>2}.", row + 1), left + w + 2, y, selected ? COLOUR_SELECTED : COLOUR_ROW);
        int32_t const x = left + 5 * w + 2;
        // A row being edited shows its typed text with '_' as a caret.
        if (auto const* typed = m_slots.typed_in(row))
            pen.left(*typed + "_", x, y, COLOUR_SELECTED);
        else if (row < m_names.size())
            pen.left(m_names[row], x, y, selected ? COLOUR_SELECTED : COLOUR_ROW);
        else
            pen.left("(empty)", x, y, COLOUR_SECONDARY);
    }
    std::string first;
    std::string second;
    // A notice replaces the editing and browsing help, so Enter retries the refused save.
    if (m_notice) {
        first = *m_notice;
        second = "Enter retry   Esc cancel";
    } else if (m_slots.editing()) {
        first = fmt::format("Type a name, up to {} characters", MAX_CHANNEL_NAME_CHARACTERS);
        second = "Enter save   Esc cancel";
    } else {
        first = "Up/Dn select   Enter edit   Del clear";
        second = "Esc back";
    }
    pen.centred(first, cx, y + 2, COLOUR_SELECTED);
    pen.centred(second, cx, y + 2 + h, COLOUR_SELECTED);
    // The panel reaches from above the title to below the two help lines.
    pen.panel(left - 2, 2, left + 2 + 40 * w, y + 2 + 2 * h);
}

}
