// Path lookups that differ between systems.
#include "platform/paths.h"

#include "base/env.h"
#include "platform/file_io.h"

namespace quellix::platform {

std::optional<std::filesystem::path> exe_dir()
{
    std::error_code error;
#if defined(__linux__)
    auto const program = std::filesystem::read_symlink("/proc/self/exe", error);
#else
#error "exe_dir is not written for this system yet"
#endif
    if (error || !program.has_parent_path())
        return std::nullopt;
    return program.parent_path();
}

std::optional<std::filesystem::path> user_data_root()
{
    if (auto app_data = base::env_var("APPDATA"); app_data && !app_data->empty())
        return std::filesystem::path(*app_data);
#if defined(_WIN32)
    return std::nullopt;
#else
    if (auto xdg = base::env_var("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg);
    if (auto home = base::env_var("HOME"); home && std::filesystem::path(*home).is_absolute())
        return std::filesystem::path(*home) / ".local" / "share";
    return std::nullopt;
#endif
}

std::optional<DataFolderFault> data_folder_fault()
{
    auto const root = user_data_root();
    if (!root)
        return DataFolderFault {};
    auto folder = *root / DATA_FOLDER_NAME;
    if (auto made = create_folders(folder, PRIVATE_FOLDER_MODE); !made)
        return DataFolderFault { DataFolderFault::Kind::CannotMake, std::move(folder), made.error() };
    // Making a file is the one sure test: the permission bits tell nothing of a read-only file system, and the
    // administrator writes where they forbid it.
    auto probe = create_unique_private_file(folder / ".write-test-");
    if (!probe)
        return DataFolderFault { DataFolderFault::Kind::CannotWrite, std::move(folder), probe.error() };
    std::error_code ignored;
    std::filesystem::remove(*probe, ignored);
    return std::nullopt;
}

std::optional<std::filesystem::path> data_dir()
{
    auto const root = user_data_root();
    if (!root)
        return std::nullopt;
    auto folder = *root / DATA_FOLDER_NAME;
    if (!create_folders(folder, PRIVATE_FOLDER_MODE))
        return std::nullopt;
    // A folder made by an earlier version with the umask's bits: closing it hides every file it already holds.
    keep_folder_private(folder);
    return folder;
}

}
