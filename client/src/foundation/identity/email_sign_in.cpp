// The e-mail sign-in flow: its steps, its requests on threads of their own, and the saved sign-in.
#include "identity/email_sign_in.h"

#include "base/env.h"
#include "base/unicode.h"
#include "persistence/persisted_files.h"

#include <utility>

namespace quellix::identity {

namespace {

/// A string member of the reply that passes `usable`; anything else counts as missing.
std::optional<std::string> string_member(
    nlohmann::json const& value, char const* name, bool (*usable)(std::string_view))
{
    // A reply that is not an object has no members, so it counts as missing whatever it holds.
    if (!value.is_object())
        return std::nullopt;
    auto const member = value.find(name);
    // `usable` sees the string by reference, so an oversized member is turned down before any copy
    // is made.
    if (member == value.end() || !member->is_string() || !usable(member->get_ref<std::string const&>()))
        return std::nullopt;
    return member->get<std::string>();
}

// Claims are only limited in length: an empty claim passes, since the flow does nothing with it
// but send it back with the chosen name.
bool is_usable_claim(std::string_view claim) { return claim.size() <= MAX_AUTH_TEXT_BYTES; }

}

// Each call of the two functions goes to the persisted session file anew; nothing is cached here.
SessionStore session_file_store()
{
    return { [] { return persistence::load_saved_session(); },
        [](persistence::SavedSession const& session) { persistence::save_session(session); } };
}

// Without a load function `m_saved` stays empty, and an empty name fails is_usable_login_text, so
// such a flow always starts at the e-mail step.
EmailSignIn::EmailSignIn(SharedAuthPoster poster, SessionStore store, RequestSpawner spawn)
    : m_poster(std::move(poster))
    , m_store(std::move(store))
    , m_spawn(std::move(spawn))
{
    if (m_store.load)
        m_saved = m_store.load().value_or(persistence::SavedSession {});
    // A saved pair the zone login cannot carry (written before replies were checked, or edited) would keep the
    // player from playing: such a sign-in starts over at the e-mail step.
    m_step = is_usable_login_text(m_saved.name) && is_usable_login_text(m_saved.token) ? SignInStep::SignedIn
                                                                                       : SignInStep::Email;
}

// The status shows only while a request waits; the code and name fields start empty each time,
// while the e-mail field is filled with the last address that got a code.
SignInView EmailSignIn::view() const
{
    SignInView view;
    view.step = m_step;
    view.error = m_error;
    if (m_pending)
        view.status = m_pending->status;
    switch (m_step) {
    case SignInStep::SignedIn:
        view.prompts = { "Signed in as " + m_saved.name };
        view.hint = "Press Enter to play.";
        break;
    case SignInStep::Email:
        view.prompts = { "Sign in with your email address." };
        view.field = m_saved.email;
        view.field_kind = FieldKind::Email;
        view.hint = "Press Enter and you'll receive an authentication code.";
        break;
    case SignInStep::Code:
        view.prompts = { "Enter the six-digit code sent to " + m_step_text };
        view.field = std::string();
        view.field_kind = FieldKind::Code;
        view.hint = "The code is good for ten minutes.";
        break;
    case SignInStep::Name:
        view.prompts = { "Choose your pilot name.", "It is what other players see." };
        view.field = std::string();
        view.field_kind = FieldKind::Name;
        view.hint = "Press Enter to take this name.";
        break;
    }
    return view;
}

// Each request gets a fresh channel: the sender travels into the thread body, and the receiver
// stays in `m_pending` for poll().
void EmailSignIn::start_request(std::string status, std::string path, nlohmann::json body)
{
    auto [sender, receiver] = base::make_channel<AuthReply>();
    // Replacing the pending request drops the old receiver: a late answer to it fails to send and is lost.
    m_pending = Pending { std::move(status), std::move(receiver) };
    m_error.reset();
    // The poster is shared by reference count, so a thread still running after the flow is gone
    // keeps its poster alive.
    m_spawn([sender = std::move(sender), path = std::move(path), body = std::move(body), poster = m_poster]() mutable {
        auth_request_thread(std::move(sender), std::move(path), std::move(body), std::move(poster));
    });
}

void EmailSignIn::submit(std::string_view raw_text)
{
    // Enter does nothing while a reply is awaited, so the flow never waits on two requests at
    // once.
    if (m_pending)
        return;
    // Trimmed first, so padding around pasted text does not count: " 123456 " becomes the six
    // bytes "123456".
    std::string const text(base::trim_white_space(raw_text));
    switch (m_step) {
    case SignInStep::SignedIn:
        m_play_requested = true;
        break;
    case SignInStep::Email: {
        // The only local check is an '@'; the service judges everything else about the address.
        if (text.find('@') == std::string::npos) {
            m_error = sign_in_error_text("invalid_email");
            break;
        }
        auto [sender, receiver] = base::make_channel<AuthReply>();
        m_pending = Pending { "Sending the code...", std::move(receiver) };
        m_error.reset();
        // Unlike start_request, this calls request_code_thread, whose success message carries the
        // address back to the flow.
        m_spawn([sender = std::move(sender), email = text, poster = m_poster]() mutable {
            request_code_thread(std::move(sender), std::move(email), std::move(poster));
        });
        break;
    }
    case SignInStep::Code:
        // Only the byte count is checked here; whether the six bytes are digits is left to the
        // service.
        if (text.size() != 6) {
            m_error = "The code is six digits.";
            break;
        }
        start_request(
            "Checking the code...", "/auth/verify", nlohmann::json { { "email", m_step_text }, { "code", text } });
        break;
    case SignInStep::Name:
        // Because the text is trimmed, a name of nothing but spaces is caught here; other name
        // rules are left to the service.
        if (text.empty()) {
            m_error = "Choose a name.";
            break;
        }
        start_request("Taking the name...", "/auth/set-display-name",
            nlohmann::json { { "claim", m_step_text }, { "displayName", text } });
        break;
    }
}

void EmailSignIn::take_reply(AuthReply reply)
{
    // The address the code went to becomes `m_step_text`, which the verify request then sends
    // along with the code.
    if (auto* sent = std::get_if<AuthReply::CodeSent>(&reply.value)) {
        m_step = SignInStep::Code;
        m_step_text = sent->email;
        // Written with the next save of the sign-in.
        m_saved.email = sent->email;
    } else if (auto* failed = std::get_if<AuthReply::Failed>(&reply.value)) {
        m_error = sign_in_error_text(failed->code);
    } else {
        // A reply carrying both a usable token and a usable displayName signs the player in;
        // failing that, a usable claim leads to the name step, and that claim is sent with the
        // chosen name.
        auto const& value = std::get<AuthReply::Reply>(reply.value).value;
        // Checked before anything is saved: a pair the zone login cannot carry is no sign-in.
        auto token = string_member(value, "token", is_usable_login_text);
        auto name = string_member(value, "displayName", is_usable_login_text);
        if (token && name) {
            m_saved.token = std::move(*token);
            m_saved.name = std::move(*name);
            if (m_store.save)
                m_store.save(m_saved);
            m_step = SignInStep::SignedIn;
            m_step_text.clear();
            // Set so that the next poll() hands out the sign-in without a further Enter.
            m_play_requested = true;
        } else if (auto claim = string_member(value, "claim", is_usable_claim)) {
            m_step = SignInStep::Name;
            m_step_text = std::move(*claim);
        } else {
            m_error = sign_in_error_text("bad_reply");
        }
    }
}

std::optional<SignInResult> EmailSignIn::poll()
{
    if (m_pending) {
        // try_recv does not block, so poll() is meant to be called repeatedly; an empty channel
        // leaves the request pending.
        auto received = m_pending->reply.try_recv();
        if (received) {
            m_pending.reset();
            take_reply(std::move(received).value());
        } else if (received.error() == base::RecvError::Disconnected) {
            m_pending.reset();
            m_error = sign_in_error_text("unreachable");
        }
    }
    // The flag is cleared on return, so each play request yields exactly one result.
    if (!m_play_requested)
        return std::nullopt;
    m_play_requested = false;
    return SignInResult { m_saved.name, m_saved.token };
}

bool EmailSignIn::back()
{
    // Returns false on the e-mail and signed-in steps, leaving the key to the caller. Dropping
    // `m_pending` here discards any late answer.
    if (m_step != SignInStep::Code && m_step != SignInStep::Name)
        return false;
    m_step = SignInStep::Email;
    m_step_text.clear();
    m_pending.reset();
    m_error.reset();
    return true;
}

void EmailSignIn::forget_sign_in()
{
    // The e-mail address is kept, so the e-mail step that follows is prefilled.
    m_saved.name.clear();
    m_saved.token.clear();
    if (m_store.save)
        m_store.save(m_saved);
    m_step = SignInStep::Email;
    m_step_text.clear();
    m_pending.reset();
    m_play_requested = false;
}

void EmailSignIn::logout()
{
    if (m_step != SignInStep::SignedIn)
        return;
    // The token is copied into the thread before forget_sign_in clears it; reversing these two
    // steps would send an empty token.
    m_spawn(
        [token = m_saved.token, poster = m_poster]() mutable { logout_thread(std::move(token), std::move(poster)); });
    forget_sign_in();
    // forget_sign_in leaves `m_error` alone: logout clears it here, while expire replaces it with
    // its own message.
    m_error.reset();
}

void EmailSignIn::expire()
{
    if (m_step != SignInStep::SignedIn)
        return;
    // Unlike logout, no request is sent to the service.
    forget_sign_in();
    m_error = "Your sign-in has expired. Sign in again.";
}

std::string sign_in_service_address(std::optional<std::string> const& command_line, std::string const& built_in)
{
    // A command-line value wins even when empty, while an empty QUELLIX_AUTH_URL is passed over in
    // favour of the built-in address.
    if (command_line)
        return *command_line;
    if (auto from_environment = base::env_var("QUELLIX_AUTH_URL"); from_environment && !from_environment->empty())
        return *from_environment;
    return built_in;
}

std::unique_ptr<SignInFlow> new_email_sign_in(std::optional<std::string> const& command_line_address,
    std::string const& built_in_address, AuthPostOptions options)
{
    // A service with a certificate of its own making (a test's, a local one) is trusted through its authority's
    // file, which then is the only authority trusted; verification stays on either way.
    if (auto ca_file = base::env_var("QUELLIX_AUTH_CA_FILE"); options.ca_file.empty() && ca_file && !ca_file->empty())
        options.ca_file = *ca_file;
    // QUELLIX_AUTH_CA_FILE is applied only when the caller's options name no authority file.
    auto poster = make_auth_poster(sign_in_service_address(command_line_address, built_in_address), std::move(options));
    // No spawner is passed, so the constructor's default spawner is used.
    return std::make_unique<EmailSignIn>(std::move(poster), session_file_store());
}

}
