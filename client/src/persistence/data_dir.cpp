// The data folder lookup, on top of the system's per-user data root.
#include "persistence/data_dir.h"

#include "platform/paths.h"

namespace quellix::persistence {

std::optional<std::filesystem::path> data_dir()
{
    auto const root = platform::user_data_root();
    if (!root)
        return std::nullopt;
    auto folder = *root / DATA_FOLDER_NAME;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error))
        return std::nullopt;
    return folder;
}

}
