// What the build was made from and configured with (written at build time).
#pragma once

namespace quellix::main::build_info {

/// The project's version (the one place it is set is the top-level CMakeLists).
extern char const* const VERSION;

/// Short hash of the commit the program was built from, or "unknown" outside a repository.
extern char const* const COMMIT;

/// Host name of the production zone server (build option QUELLIX_ZONE_HOST).
extern char const* const ZONE_HOST;

/// Password of developer logins that give no password (build option QUELLIX_DEV_PASSWORD).
extern char const* const DEV_PASSWORD;

/// Address of the sign-in service when neither --auth-url nor QUELLIX_AUTH_URL gives one (build option
/// QUELLIX_AUTH_URL).
extern char const* const AUTH_URL;

}
