// The X server's keyboard as a player's hands: key presses and releases sent through the server's XTest
// extension, which delivers them to the focused window exactly as it does a real keyboard's (the way xdotool
// types). The window library then turns them into its own key and text events.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace quellix::test {

class XKeyboard {
public:
    /// Connects to the server of $DISPLAY; `connected()` says whether that worked.
    XKeyboard();
    /// Lets go of every key still held.
    ~XKeyboard();
    XKeyboard(XKeyboard const&) = delete;
    XKeyboard& operator=(XKeyboard const&) = delete;

    bool connected() const;
    /// Presses (`down`) or releases a key named by its X keysym name ("Control_L", "Left", "F8", "h"); a key
    /// already in that state is left alone. Sent at once.
    void set(std::string_view key, bool down);
    void tap(std::string_view key);
    bool held(std::string_view key) const;
    /// The keys held now, by name.
    std::set<std::string> held_keys() const { return m_held; }
    /// Puts the pointer at (x, y) of the screen, where the server sends key events when no window holds the
    /// focus.
    void move_pointer(int x, int y);

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
    std::set<std::string> m_held;
};

}
