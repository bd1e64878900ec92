// Release packages: a whole game folder as a gzip-compressed tar archive of its files and folders.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quellix::update {

/// Bounds on what unpacking a package may create, whatever the archive says: packages are checked against the
/// signed feed before they are unpacked, and these keep a broken one from filling the disk.
inline constexpr uint64_t MAX_UNPACKED_BYTES = uint64_t { 8 } << 30;
inline constexpr uint64_t MAX_PACKAGE_ENTRIES = 100'000;

/// Writes the files and folders under `folder` into a new package at `package`, sorted by path, with fixed times
/// and owners so that the same folder always gives the same bytes; the file `version_file` (a path relative to
/// the folder) holds `version_text` in the package whatever the folder holds. Links and special files are refused.
base::Result<void, std::string> write_package(std::filesystem::path const& folder, std::filesystem::path const& package,
    std::filesystem::path const& version_file, std::string_view version_text);

/// Unpacks a package into `folder`, which must not exist yet. Only files and folders with relative paths that do
/// not climb out ("..") are accepted, with their permission bits less the process's umask (never set-user-id).
base::Result<void, std::string> unpack_package(
    std::filesystem::path const& package, std::filesystem::path const& folder);

}
