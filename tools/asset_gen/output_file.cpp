// Compare, then write.
#include "output_file.h"

#include <fstream>
#include <sstream>

namespace quellix::asset_gen {

bool write_if_changed(std::filesystem::path const& path, std::string const& content)
{
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::stringstream old;
        old << in.rdbuf();
        // Identical content returns true without writing, so the file keeps its time stamp.
        if (old.str() == content)
            return true;
    }
    std::error_code ec;
    // A failure here is not tested directly; it makes the open below fail, and the function then
    // returns false.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

}
