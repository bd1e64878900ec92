// Reads the game settings menu the way the player does: from what it draws. The menu is drawn as a copy, on a
// screen tall enough for every row, so that reading it leaves the menu's own scroll as it was.
#pragma once

#include "menus/settings_menu.h"
#include "support/recording_view_sink.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::test {

/// Every text the menu draws with nothing scrolled away.
inline RecordingViewSink settings_menu_drawn_whole(
    menus::SettingsMenu const& menu, persistence::GameSettings const& settings)
{
    RecordingViewSink sink;
    sink.set_surface(1280.0f, 2000.0f);
    menus::SettingsMenu copy = menu;
    copy.draw(sink, settings);
    return sink;
}

/// The labels of the rows, sections included, top to bottom: the texts drawn from the left, but the cursor's mark.
inline std::vector<std::string> settings_menu_labels(
    menus::SettingsMenu const& menu, persistence::GameSettings const& settings)
{
    std::vector<std::string> labels;
    for (auto const& text : settings_menu_drawn_whole(menu, settings).texts) {
        if (text.align == render::TextAlign::Left && text.text != ">")
            labels.push_back(text.text);
    }
    return labels;
}

/// The label of the row the cursor is on: the one drawn on the cursor's mark's line.
inline std::string settings_menu_selected(menus::SettingsMenu const& menu, persistence::GameSettings const& settings)
{
    auto const sink = settings_menu_drawn_whole(menu, settings);
    auto const mark = sink.find_text(">");
    if (!mark)
        return {};
    for (auto const& text : sink.texts) {
        if (text.y == mark->y && text.align == render::TextAlign::Left && text.text != ">")
            return text.text;
    }
    return {};
}

/// What is typed into the row the cursor is on, none while nothing is: the row's value drawn with the caret "_" after
/// the typed text.
inline std::optional<std::string> settings_menu_typed(
    menus::SettingsMenu const& menu, persistence::GameSettings const& settings)
{
    auto const sink = settings_menu_drawn_whole(menu, settings);
    auto const mark = sink.find_text(">");
    if (!mark)
        return std::nullopt;
    for (auto const& text : sink.texts) {
        if (text.y != mark->y || text.align != render::TextAlign::Right)
            continue;
        auto const caret = text.text.find('_');
        if (caret != std::string::npos)
            return text.text.substr(0, caret);
    }
    return std::nullopt;
}

/// The value a row shows beside its label, none for a row that is not drawn or shows none.
inline std::optional<std::string> settings_menu_value(
    menus::SettingsMenu const& menu, persistence::GameSettings const& settings, std::string_view label)
{
    auto const sink = settings_menu_drawn_whole(menu, settings);
    for (auto const& text : sink.texts) {
        if (text.text != label || text.align != render::TextAlign::Left)
            continue;
        for (auto const& value : sink.texts) {
            if (value.y == text.y && value.align == render::TextAlign::Right)
                return value.text;
        }
    }
    return std::nullopt;
}

}
