// The private chats menu: up to ten channel names, edited one slot at a time. A confirmed change hands the whole
// list to the session, which keeps it and subscribes with a "?chat=" line.
#pragma once

#include "game_view/view_sink.h"
#include "input/key_code.h"
#include "menus/slot_editor.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quellix::menus {

inline constexpr std::size_t MAX_CHANNELS = 10;
inline constexpr std::size_t MAX_CHANNEL_NAME_CHARACTERS = 20;

class ChannelMenu {
public:
    /// The session's names, trimmed, without refused names or repeats (ASCII case-insensitive), at most ten.
    explicit ChannelMenu(std::span<std::string const> names);

    /// One key event; true when the list changed (only presses act).
    bool key(input::KeyCode key, bool pressed);
    /// One typed character while editing: printable ASCII but "," and ";", while the name has fewer than 20.
    void type_char(char character);
    /// Escape: clears the notice and drops an edit; closes (true) when nothing was edited.
    bool escape();

    std::vector<std::string> const& names() const { return m_names; }
    bool editing() const { return m_slots.editing(); }

    void draw(game_view::ViewSink& sink) const;

private:
    bool commit();

    std::vector<std::string> m_names;
    SlotEditor m_slots { MAX_CHANNELS };
    std::optional<std::string> m_notice;
};

}
