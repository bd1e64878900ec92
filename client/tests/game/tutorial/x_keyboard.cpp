// XTest key events. The X headers define short macros (None, Status, True, ...), so this file stays out of the
// unity batches and nothing else includes them.
#include "tutorial/x_keyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quellix::test {

struct XKeyboard::Connection {
    Display* display { nullptr };
};

XKeyboard::XKeyboard()
    : m_connection(std::make_unique<Connection>())
{
    m_connection->display = XOpenDisplay(nullptr);
}

XKeyboard::~XKeyboard()
{
    if (!connected())
        return;
    for (auto const& key : std::set<std::string>(m_held))
        set(key, false);
    XCloseDisplay(m_connection->display);
}

bool XKeyboard::connected() const { return m_connection->display != nullptr; }

void XKeyboard::set(std::string_view key, bool down)
{
    std::string const name(key);
    if (!connected() || m_held.contains(name) == down)
        return;
    KeySym const symbol = XStringToKeysym(name.c_str());
    KeyCode const code = symbol == NoSymbol ? 0 : XKeysymToKeycode(m_connection->display, symbol);
    if (code == 0)
        return;
    XTestFakeKeyEvent(m_connection->display, code, down ? True : False, CurrentTime);
    XFlush(m_connection->display);
    if (down)
        m_held.insert(name);
    else
        m_held.erase(name);
}

void XKeyboard::tap(std::string_view key)
{
    set(key, true);
    set(key, false);
}

bool XKeyboard::held(std::string_view key) const { return m_held.contains(std::string(key)); }

void XKeyboard::move_pointer(int x, int y)
{
    if (!connected())
        return;
    XTestFakeMotionEvent(m_connection->display, -1, x, y, CurrentTime);
    XFlush(m_connection->display);
}

}
