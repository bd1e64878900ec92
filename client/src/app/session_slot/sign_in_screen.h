// The application's door to the sign-in service: the sign-in and start screen, with the service behind it.
#pragma once

#include "input/key_code.h"
#include "window/event_loop.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quellix::app {

class FrameRenderer;

/// The sign-in and start screen: the sign-in service behind it hands over the display name and token.
class SignInScreen {
public:
    virtual ~SignInScreen() = default;
    virtual void set_modifiers(WindowModifiers) = 0;
    virtual void key(input::KeyCode, bool pressed) = 0;
    virtual void text(std::string_view) = 0;
    /// Steps back one step of the flow; false at its first step.
    virtual bool back() = 0;
    /// The display name and token once the sign-in has them.
    virtual std::optional<std::pair<std::string, std::string>> poll() = 0;
    virtual void logout() = 0;
    /// The session could not start, or its connection failed before it played, with this error text.
    virtual void connect_failed(std::string_view error) = 0;
    /// The session's connection was lost after it had played, for this reason.
    virtual void connection_lost(std::string_view reason) = 0;
    virtual void draw(FrameRenderer&) = 0;
};

}
