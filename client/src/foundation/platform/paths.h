// Where the program's own files are, and where the system keeps per-user data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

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

/// Why the program's files (the config, the sign-in, the log) cannot be kept in its data folder.
struct DataFolderFault {
    enum class Kind : uint8_t {
        /// The system names no per-user data folder (none of APPDATA, XDG_DATA_HOME and HOME does).
        Unnamed,
        /// The folder is not there and cannot be made: a part of its path is a file, or cannot be written.
        CannotMake,
        /// The folder is there, but no file can be made in it.
        CannotWrite,
    };
    Kind kind { Kind::Unnamed };
    /// The folder tried; empty when none is named.
    std::filesystem::path folder;
    /// The system's error.
    std::error_code error;
};

/// Tries the data folder as the program's files will use it: made with its missing parents, and a file made in it
/// and removed again. None when the files can be kept there.
std::optional<DataFolderFault> data_folder_fault();

/// The folder that holds per-user application data: the folder named by APPDATA when it is set and not
/// empty (as on Windows); elsewhere XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share
/// when HOME is absolute; none otherwise.
std::optional<std::filesystem::path> user_data_root();

}
