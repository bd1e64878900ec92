// The login form's model: field edits, paste, the flow's steps and the update gate.
#include "login_form/login_form.h"

#include "base/unicode.h"
#include "net/packet/errors.h"

#include <utility>

namespace quellix::login_form {

namespace {

void remove_last_character(std::string& text)
{
    if (text.empty())
        return;
    std::size_t end = text.size() - 1;
    // Step back over UTF-8 continuation bytes to the character's first byte.
    while (end > 0 && base::is_utf8_continuation(text[end]))
        --end;
    text.erase(end);
}

}

bool field_accepts(FieldKind kind, char32_t c)
{
    switch (kind) {
    case FieldKind::Email:
        return c > 0x20 && !(c >= 0x7F && c <= 0x9F) && !base::is_white_space(c) && !base::is_bidi_control(c);
    case FieldKind::Code:
        return c >= U'0' && c <= U'9';
    case FieldKind::Name:
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U' '
            || c == U'-' || c == U'.' || c == U'_';
    }
    return false;
}

std::size_t field_cap(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Email:
        return 254;
    case FieldKind::Code:
        return 6;
    case FieldKind::Name:
        return 20;
    }
    return 0;
}

std::string bad_password_error_text()
{
    using net::packet::ConnectError;
    return net::packet::to_string(
        ConnectError { ConnectError::LoginFailure { net::packet::LoginResponse::BadPassword } });
}

LoginForm::LoginForm(
    std::unique_ptr<identity::SignInFlow> flow, update::UpdateCheck update_check, Clipboard clipboard, double now_ms)
    : m_update_check(std::move(update_check))
    , m_caret_since_ms(now_ms)
    , m_created_ms(now_ms)
    , m_flow(std::move(flow))
    , m_clipboard(std::move(clipboard))
{
    auto const view = m_flow->view();
    m_field = view.field.value_or(std::string());
    m_last_step = view.step;
}

identity::SignInView LoginForm::refresh_view(double now_ms)
{
    auto view = m_flow->view();
    if (view.step != m_last_step) {
        m_last_step = view.step;
        m_field = view.field.value_or(std::string());
        restart_caret(now_ms);
    }
    return view;
}

void LoginForm::insert(identity::SignInView const& view, std::string_view text, double now_ms)
{
    if (!view.field || view.status)
        return;
    auto const kind = view.field_kind;
    std::size_t count = base::character_count(m_field);
    bool appended = false;
    base::for_each_code_point(text, [&](char32_t c) {
        if (!field_accepts(kind, c) || count >= field_cap(kind))
            return;
        base::append_utf8(m_field, c);
        ++count;
        appended = true;
    });
    m_notice.reset();
    restart_caret(now_ms);
    // A complete code goes at once; the digits stay in the field, so a wrong code is mended with one backspace.
    // Only a digit that completed it submits: a refused seventh one must not send the same wrong code again and
    // spend one of the service's attempts.
    if (kind == FieldKind::Code && appended && count == field_cap(FieldKind::Code))
        m_flow->submit(m_field);
}

void LoginForm::key(input::KeyCode key, bool pressed, double now_ms)
{
    if (!pressed)
        return;
    auto const view = refresh_view(now_ms);
    switch (key) {
    case input::KeyCode::KeyV:
        if (m_command_held && m_clipboard) {
            if (auto pasted = m_clipboard())
                insert(view, base::trim_white_space(*pasted), now_ms);
        }
        break;
    case input::KeyCode::Enter:
    case input::KeyCode::NumpadEnter:
        m_notice.reset();
        m_flow->submit(m_field);
        break;
    case input::KeyCode::Delete:
        if (view.field && !view.status)
            m_field.clear();
        m_notice.reset();
        restart_caret(now_ms);
        break;
    default:
        break;
    }
    refresh_view(now_ms);
}

void LoginForm::text(std::string_view text, double now_ms)
{
    auto const view = refresh_view(now_ms);
    if (text == "\b") {
        if (view.field && !view.status)
            remove_last_character(m_field);
        m_notice.reset();
        restart_caret(now_ms);
        return;
    }
    // Ctrl+V arrives as a key and as a typed "v": the key pastes, the text is dropped.
    if (!m_command_held)
        insert(view, text, now_ms);
}

bool LoginForm::back(double now_ms)
{
    bool const stepped = m_flow->back();
    if (stepped) {
        m_notice.reset();
        refresh_view(now_ms);
    }
    return stepped;
}

std::optional<identity::SignInResult> LoginForm::poll(double now_ms)
{
    if (auto result = m_flow->poll()) {
        m_held = std::move(*result);
        m_notice.reset();
    }
    refresh_view(now_ms);
    m_update_check.poll();
    switch (m_update_check.sign_in_gate(now_ms)) {
    case update::UpdateCheck::Gate::Refuse:
        // This version may not connect: every sign-in from now on is dropped.
        m_held.reset();
        return std::nullopt;
    case update::UpdateCheck::Gate::Hold:
        return std::nullopt;
    case update::UpdateCheck::Gate::Proceed:
        break;
    }
    return std::exchange(m_held, std::nullopt);
}

void LoginForm::logout(double now_ms)
{
    m_flow->logout();
    m_held.reset();
    m_notice.reset();
    refresh_view(now_ms);
}

void LoginForm::connect_failed(std::string_view error, double now_ms)
{
    if (error == bad_password_error_text()) {
        // The zone no longer takes the saved token: the player signs in again by e-mail.
        m_flow->expire();
        m_notice.reset();
    } else {
        m_notice = "Could not connect to the game server. " + std::string(error);
    }
    refresh_view(now_ms);
}

void LoginForm::connection_lost(std::string_view reason, double now_ms)
{
    m_notice = "The connection to the game server was lost: " + std::string(reason);
    refresh_view(now_ms);
}

}
