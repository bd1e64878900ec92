// The application's login form: the sign-in screen's model and drawing (login_form/) behind the application's
// seam, with the e-mail sign-in flow on the sign-in service, the system clipboard, the process clock and the
// renderer's CPU frame.
#pragma once

#include "app/launch_config.h"
#include "app/seams.h"
#include "update/update_check.h"

#include <memory>
#include <string>

namespace quellix::app {

/// The form of the application: the service's address from `launch.auth_url`, else QUELLIX_AUTH_URL, else
/// `built_in_auth_url`; the saved sign-in of the data folder; `version` and `commit` name the build on the version
/// line.
std::unique_ptr<LoginForm> make_login_form_screen(LaunchConfig const& launch, std::string const& built_in_auth_url,
    update::UpdateCheck check, std::string const& version, std::string const& commit);

}
