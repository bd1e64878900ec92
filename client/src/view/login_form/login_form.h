// The login form: the sign-in and start screen's model. It owns the sign-in flow, the update check's handle, the
// text field the player types into, a notice of its own and a finished sign-in held back by the update gate. Keys
// and typed text become edits of the field and calls into the flow; the pilot name and token go to the
// application only once the update check lets them. Runs on the main thread only; time is given by the caller
// (milliseconds on the process clock).
#pragma once

#include "identity/sign_in_flow.h"
#include "input/key_code.h"
#include "update/update_check.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::login_form {

using identity::FieldKind;

/// The field of `kind` takes the character.
bool field_accepts(FieldKind kind, char32_t code_point);
/// The most characters (code points) the field of `kind` holds.
std::size_t field_cap(FieldKind kind);

/// The text of the zone's refusal of a login as a bad password, which expires the saved sign-in.
std::string bad_password_error_text();

/// The title picture's texture, made for one interface scale and kept for the form's life.
struct PictureCache {
    bool built { false };
    /// The interface scale the texture was made for.
    float scale { 0.0f };
    /// Kept when a later build fails, so that the next one replaces the texture instead of making another.
    std::optional<uint32_t> texture_id;
    /// The texture's size in texels.
    uint32_t texture_width { 0 };
    uint32_t texture_height { 0 };
    /// A failed build is logged once, not every frame.
    bool failure_logged { false };
};

/// The title picture's size on the screen, in interface units.
inline constexpr uint32_t PICTURE_LOGICAL_WIDTH = 360;
inline constexpr uint32_t PICTURE_LOGICAL_HEIGHT = 122;

class LoginForm {
public:
    /// The clipboard's text; none when it is empty, holds no text or cannot be read.
    using Clipboard = std::function<std::optional<std::string>()>;

    LoginForm(std::unique_ptr<identity::SignInFlow> flow, update::UpdateCheck update_check, Clipboard clipboard,
        double now_ms);

    /// Ctrl or Super is held (the only modifiers the form looks at).
    void set_command_held(bool held) { m_command_held = held; }
    /// One key event; a release does nothing.
    void key(input::KeyCode key, bool pressed, double now_ms);
    /// One piece of typed UTF-8 text; the single character U+0008 is a backspace.
    void text(std::string_view text, double now_ms);
    /// Escape: steps the flow back; false when it could not (the application then ends).
    bool back(double now_ms);
    /// Once a frame: the pilot name and token to log in with, when the update gate lets them go.
    std::optional<identity::SignInResult> poll(double now_ms);
    void logout(double now_ms);
    /// The session could not start, or its zone connection failed before it played, with this error text.
    void connect_failed(std::string_view error, double now_ms);
    /// The session's zone connection was lost after it had played, for this reason.
    void connection_lost(std::string_view reason, double now_ms);

    /// The flow's current view; a change of step replaces the field and restarts the caret blink.
    identity::SignInView refresh_view(double now_ms);

    std::string const& field() const { return m_field; }
    std::optional<std::string> const& notice() const { return m_notice; }
    std::optional<identity::SignInResult> const& held() const { return m_held; }
    double caret_since_ms() const { return m_caret_since_ms; }
    double created_ms() const { return m_created_ms; }
    update::UpdateCheck const& update_check() const { return m_update_check; }
    PictureCache& picture() { return m_picture; }

private:
    void insert(identity::SignInView const& view, std::string_view text, double now_ms);
    void restart_caret(double now_ms) { m_caret_since_ms = now_ms; }

    update::UpdateCheck m_update_check;
    std::string m_field;
    std::optional<std::string> m_notice;
    std::optional<identity::SignInResult> m_held;
    double m_caret_since_ms { 0.0 };
    double m_created_ms { 0.0 };
    std::unique_ptr<identity::SignInFlow> m_flow;
    PictureCache m_picture;
    bool m_command_held { false };
    identity::SignInStep m_last_step { identity::SignInStep::Email };
    Clipboard m_clipboard;
};

}
