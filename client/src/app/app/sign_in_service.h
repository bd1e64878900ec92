// The program's sign-in screen: the login form's model and drawing (login_form/) behind the application's
// SignInScreen, with the e-mail sign-in flow on the sign-in service, the system clipboard, the process clock and the
// renderer's CPU frame.
#pragma once

#include "launch/launch_config.h"
#include "session_slot/sign_in_screen.h"
#include "update/update_check.h"

#include <memory>
#include <string>

namespace quellix::app {

/// The sign-in screen of the program: the service's address from `launch.auth_url`, else QUELLIX_AUTH_URL, else
/// `built_in_auth_url`; the saved sign-in of the data folder; `version` and `commit` name the build on the version
/// line.
std::unique_ptr<SignInScreen> make_sign_in_screen(LaunchConfig const& launch, std::string const& built_in_auth_url,
    update::UpdateCheck check, std::string const& version, std::string const& commit);

}
