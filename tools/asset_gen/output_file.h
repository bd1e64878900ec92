// Writing generated files so that an unchanged output keeps its time stamp.
#pragma once

#include <filesystem>
#include <string>

namespace quellix::asset_gen {

/// Writes `content` to `path` (creating its folder) only when the file does not hold it already, so that an
/// unchanged output does not make its users rebuild. Returns false when the file cannot be written.
bool write_if_changed(std::filesystem::path const& path, std::string const& content);

}
