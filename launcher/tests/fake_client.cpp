// A stand-in client for the launcher's tests. First it confirms an update that waited for its client, as the client
// does once its first frame is shown (only under a client's name: under the launcher's name it stands in for a new
// launcher, which does not): the installed update's record and the previous game folder beside the game folder go,
// and so does the staging folder when that leaves it empty. Then it writes its program name, its working folder
// and its arguments, each followed by a zero byte, to the file QUELLIX_FAKE_CLIENT_RECORD names (whole, by a
// rename), and exits.
//
// It links no library of the program, so that it starts as fast as the tests need; the layout's names come from
// the installation's header, and update::confirm_update itself is tested with the installation.
#include "update/installation.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void confirm_update(std::filesystem::path const& program)
{
    auto staging = program.parent_path();
    staging += quellix::update::STAGING_SUFFIX;
    std::error_code ignored;
    std::filesystem::remove(staging / quellix::update::INSTALLED_FILE_NAME, ignored);
    std::filesystem::remove_all(staging / quellix::update::PREVIOUS_FOLDER_NAME, ignored);
    if (std::filesystem::is_empty(staging, ignored))
        std::filesystem::remove(staging, ignored);
}

}

int main(int argc, char** argv)
{
    std::string const name = std::filesystem::path(argv[0]).filename().string();
    if (name.starts_with("quellix-"))
        confirm_update(std::filesystem::canonical("/proc/self/exe"));
    char const* record = std::getenv("QUELLIX_FAKE_CLIENT_RECORD");
    if (record == nullptr)
        return 2;
    std::string text = name;
    text += '\0';
    text += std::filesystem::current_path().string();
    text += '\0';
    for (int i = 1; i < argc; ++i) {
        text += argv[i];
        text += '\0';
    }
    std::string const partial = std::string(record) + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr)
        return 3;
    bool const written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written)
        return 4;
    return std::rename(partial.c_str(), record) == 0 ? 0 : 5;
}
