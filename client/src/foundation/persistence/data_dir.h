// The per-user data folder, where the log, the config and the saved sign-in live.
#pragma once

#include "platform/paths.h"

#include <filesystem>
#include <optional>

namespace quellix::persistence {

/// Name of the program's folder inside the system's per-user data folder.
inline constexpr char const* DATA_FOLDER_NAME = platform::DATA_FOLDER_NAME;

/// The data folder, created with its missing parents at every call (nothing is cached, so a folder removed
/// while the program runs comes back). None when the system names no per-user data folder or the folder
/// cannot be created. The lookup itself lives in the platform layer, below the zone file cache that needs it.
inline std::optional<std::filesystem::path> data_dir() { return platform::data_dir(); }

}
