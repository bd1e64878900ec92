// What the application sent a session, as text: one line per command ("close chat", "statbox shown",
// "key KeyA down menu text=a"), several for a notice (one per centre message), so that a test compares the
// sequence of what it asked with a list of lines.
#pragma once

#include "input/key_code.h"
#include "sim_host/sim_command.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace quellix::test {

/// The lines of `lines` that start with `prefix`, in their order.
inline std::vector<std::string> lines_starting_with(std::vector<std::string> const& lines, std::string_view prefix)
{
    std::vector<std::string> found;
    for (auto const& line : lines) {
        if (line.starts_with(prefix))
            found.push_back(line);
    }
    return found;
}

namespace command_text_detail {

inline std::string joined(std::vector<std::string> const& texts)
{
    std::string line;
    for (auto const& text : texts)
        line += (line.empty() ? "" : ",") + text;
    return line;
}

inline std::string position(chat::ChatSelectionPoint const& point)
{
    return std::to_string(point.y) + ":" + std::to_string(point.column);
}

inline std::string key_line(sim_host::op::KeyEvent const& o)
{
    return std::string("key ") + std::string(input::key_code_name(o.key)) + (o.pressed ? " down" : " up")
        + (o.menu_open ? " menu" : "") + (o.text ? " text=" + *o.text : "");
}

inline std::string cosmetic_line(session::CosmeticRequest const& request)
{
    switch (request.action) {
    case session::CosmeticAction::FetchList:
        return "cosmetic list";
    case session::CosmeticAction::Equip:
        return "cosmetic equip " + std::to_string(request.item);
    case session::CosmeticAction::Unequip:
        return "cosmetic unequip " + std::to_string(request.item);
    }
    return "cosmetic";
}

inline std::vector<std::string> operation_lines(sim_host::Operation const& operation)
{
    namespace op = sim_host::op;
    return std::visit(
        [](auto const& o) -> std::vector<std::string> {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, op::CloseChatInput>)
                return { "close chat" };
            else if constexpr (std::is_same_v<O, op::SetKeybinds>)
                return { "keybinds " + std::to_string(o.bindings.size()) };
            else if constexpr (std::is_same_v<O, op::TutorialNotify>)
                return { "tutorial " + o.text };
            else if constexpr (std::is_same_v<O, op::ShowNotice>) {
                std::vector<std::string> lines;
                for (auto const& line : o.lines)
                    lines.push_back("notice " + line);
                return lines;
            } else if constexpr (std::is_same_v<O, op::KeyEvent>)
                return { key_line(o) };
            else if constexpr (std::is_same_v<O, op::SetBanner>)
                return { o.banner ? "banner " + std::to_string(o.banner->size()) : std::string("banner none") };
            else if constexpr (std::is_same_v<O, op::RequestArenaList>)
                return { "arena list" };
            else if constexpr (std::is_same_v<O, op::SetInputLatch>)
                return { "latch" };
            else if constexpr (std::is_same_v<O, op::RefuseCustomize>)
                return { "refuse customize" };
            else if constexpr (std::is_same_v<O, op::UpdateViewLayout>)
                return { "layout" };
            else if constexpr (std::is_same_v<O, op::SetMacros>)
                return { "macros " + joined(o.macros) };
            else if constexpr (std::is_same_v<O, op::RequestCosmetic>)
                return { cosmetic_line(o.request) };
            else if constexpr (std::is_same_v<O, op::SetStatboxMode>)
                return { o.auto_hide ? "statbox shown, hiding itself" : "statbox shown" };
            else if constexpr (std::is_same_v<O, op::SendChannels>)
                return { "channels " + joined(o.channels) };
            else if constexpr (std::is_same_v<O, op::CloseSelectBox>)
                return { "close select box" };
            else if constexpr (std::is_same_v<O, op::Paste>)
                return { "paste " + (o.text ? *o.text : std::string("nothing")) + " or " + key_line(o.key) };
            else if constexpr (std::is_same_v<O, op::TextInput>)
                return { "text " + o.text };
            else if constexpr (std::is_same_v<O, op::Escape>)
                return { "escape " + std::to_string(o.id) };
            else if constexpr (std::is_same_v<O, op::RebuildStatbox>)
                return { "rebuild statbox " + std::string(statbox::statbox_mode_label(o.mode)) };
            else if constexpr (std::is_same_v<O, op::SetControlKey>)
                return { std::string("control ") + std::string(input::key_code_name(o.key))
                    + (o.pressed ? " down" : " up") };
            else if constexpr (std::is_same_v<O, op::SetTutorialSlowmo>)
                return { o.on ? "tutorial release on" : "tutorial release off" };
            else if constexpr (std::is_same_v<O, op::SetChatScroll>)
                return { "scroll " + std::to_string(o.delta) };
            else if constexpr (std::is_same_v<O, op::RequestShipChange>)
                return { "ship " + std::to_string(o.ship) };
            else if constexpr (std::is_same_v<O, op::ModifiersChanged>)
                return { "modifiers " + std::to_string(o.state) };
            else if constexpr (std::is_same_v<O, op::RecordDispatch>)
                return { "dispatch record" };
            else if constexpr (std::is_same_v<O, op::SetViewAnchor>)
                return { "view anchor " + std::to_string(o.scroll_limit) + " " + std::to_string(o.wrap_width) };
            else if constexpr (std::is_same_v<O, op::SetChatSelection>)
                return { "select " + position(o.selection.anchor) + " " + position(o.selection.end) + " " + o.text };
            else if constexpr (std::is_same_v<O, op::ClearChatSelection>)
                return { "clear selection" };
            else if constexpr (std::is_same_v<O, op::ClearInput>)
                return { "clear input" };
            else if constexpr (std::is_same_v<O, op::RefuseMenuClose>)
                return { "refuse menu close" };
            else
                // An operation without its own words is still seen, by its place in the list.
                return { "operation " + std::to_string(sim_host::Operation(o).index()) };
        },
        operation);
}

}

/// The lines of one command.
inline std::vector<std::string> describe(sim_host::SimCommand const& command)
{
    namespace command_kind = sim_host::command;
    return std::visit(
        [](auto const& c) -> std::vector<std::string> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, command_kind::Run>)
                return command_text_detail::operation_lines(c.operation);
            else if constexpr (std::is_same_v<C, command_kind::Settings>)
                return { "settings" };
            else if constexpr (std::is_same_v<C, command_kind::Mode>)
                return { c.blocked ? "mode 1" : "mode 0" };
            else if constexpr (std::is_same_v<C, command_kind::Reconnect>)
                return { "reconnect" };
            else if constexpr (std::is_same_v<C, command_kind::BackgroundConnect>)
                return { "background connect" };
            else if constexpr (std::is_same_v<C, command_kind::Abandon>)
                return { "abandon" };
            else if constexpr (std::is_same_v<C, command_kind::Promote>)
                return { "promote" };
            else if constexpr (std::is_same_v<C, command_kind::Packets>)
                return { "packets" };
            else if constexpr (std::is_same_v<C, command_kind::Tick>)
                return { "tick" };
            else if constexpr (std::is_same_v<C, command_kind::Shutdown>)
                return { "shutdown" };
            else
                return { "command " + std::to_string(sim_host::SimCommand(c).index()) };
        },
        command);
}

}
