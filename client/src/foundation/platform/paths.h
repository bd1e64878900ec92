// Where the program's own files are, and where the system keeps per-user data.
#pragma once

#include <filesystem>
#include <optional>

namespace quellix::platform {

/// The folder of the running program's file; none when its path or parent cannot be determined.
std::optional<std::filesystem::path> exe_dir();

/// Name of the program's folder inside the system's per-user data folder.
inline constexpr char const* DATA_FOLDER_NAME = "Zorvane Quellix";

/// The program's data folder inside user_data_root, created with its missing parents at every call (nothing
/// is cached, so a folder removed while the program runs comes back), open to its owner only (an existing one
/// is closed to other users too). None when the system names no per-user data folder or the folder cannot be
/// created.
std::optional<std::filesystem::path> data_dir();

/// The folder that holds per-user application data: the folder named by APPDATA when it is set and not
/// empty (as on Windows); elsewhere XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share
/// when HOME is absolute; none otherwise.
std::optional<std::filesystem::path> user_data_root();

}
