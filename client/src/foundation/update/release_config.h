// What the build was configured with for updates (build options QUELLIX_RELEASE_KEY and QUELLIX_UPDATE_BASE_URL).
#pragma once

namespace quellix::update::release_config {

/// The text of the release key, as in a release-key.pub file: 64 hexadecimal digits. There is no way to replace
/// it at run time.
extern char const* const BUILT_IN_RELEASE_KEY;

/// The feed's base address when QUELLIX_UPDATE_URL does not name one.
extern char const* const BUILT_IN_UPDATE_URL;

}
