// A fresh folder under the system's temporary folder, removed with everything in it when the test ends.
#pragma once

#include <filesystem>

namespace quellix::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// The whole content of a file, or an empty text when it cannot be read.
std::string read_text_file(std::filesystem::path const& path);

/// Writes `text` to `path`, creating or replacing the file.
void write_text_file(std::filesystem::path const& path, std::string const& text);

}
