// The per-user data folder, where the log, the config and the saved sign-in live.
#pragma once

#include <filesystem>
#include <optional>

namespace quellix::persistence {

/// Name of the program's folder inside the system's per-user data folder.
inline constexpr char const* DATA_FOLDER_NAME = "Zorvane Quellix";

/// The data folder, created with its missing parents at every call (nothing is cached, so a folder removed
/// while the program runs comes back). None when the system names no per-user data folder or the folder
/// cannot be created.
std::optional<std::filesystem::path> data_dir();

}
