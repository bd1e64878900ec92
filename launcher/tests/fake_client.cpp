// A stand-in client for the launcher's tests: writes its program name, its working folder and its arguments, each
// followed by a zero byte, to the file QUELLIX_FAKE_CLIENT_RECORD names (whole, by a rename), and exits.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    char const* record = std::getenv("QUELLIX_FAKE_CLIENT_RECORD");
    if (record == nullptr)
        return 2;
    std::string text = std::filesystem::path(argv[0]).filename().string();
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
