// The e-mail sign-in: the service mails a six-digit code, the code gives a token, a new account first chooses its
// pilot name; the pilot name and token are kept so that the next start is signed in already.
#pragma once

#include "identity/auth_requests.h"
#include "identity/sign_in_flow.h"
#include "persistence/persisted_config.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quellix::identity {

/// Where the saved sign-in is read from and written to: the session file, or a test's own place.
struct SessionStore {
    std::function<std::optional<persistence::SavedSession>()> load;
    std::function<void(persistence::SavedSession const&)> save;
};

/// The session file in the data folder.
SessionStore session_file_store();

/// How a request is started: on a new detached thread, or as a test wants.
using RequestSpawner = std::function<void(std::function<void()>)>;

class EmailSignIn final : public SignInFlow {
public:
    EmailSignIn(SharedAuthPoster poster, SessionStore store, RequestSpawner spawn = spawn_detached);

    SignInView view() const override;
    void submit(std::string_view text) override;
    std::optional<SignInResult> poll() override;
    bool back() override;
    void logout() override;
    void expire() override;

private:
    struct Pending {
        std::string status;
        base::Receiver<AuthReply> reply;
    };

    void start_request(std::string status, std::string path, nlohmann::json body);
    void take_reply(AuthReply reply);
    void forget_sign_in();

    SignInStep m_step { SignInStep::Email };
    /// The address the code went to (step Code) or the claim for choosing a name (step Name).
    std::string m_step_text;
    std::optional<Pending> m_pending;
    persistence::SavedSession m_saved;
    std::optional<std::string> m_error;
    SharedAuthPoster m_poster;
    SessionStore m_store;
    RequestSpawner m_spawn;
    bool m_play_requested { false };
};

/// The sign-in service's address: `command_line` when given, else QUELLIX_AUTH_URL when set and not empty, else
/// `built_in`.
std::string sign_in_service_address(std::optional<std::string> const& command_line, std::string const& built_in);

/// The flow of the application: its poster on the service's address, the session file, detached request threads.
/// QUELLIX_AUTH_CA_FILE, when set and not empty and `options` names no authority, is the one the service's
/// certificate must come from.
std::unique_ptr<SignInFlow> new_email_sign_in(std::optional<std::string> const& command_line_address,
    std::string const& built_in_address, AuthPostOptions options = {});

}
