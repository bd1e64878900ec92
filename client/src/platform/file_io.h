// Whole-file reads with a size cap, and file writes that replace the old file in one step.
#pragma once

#include "base/result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quellix::platform {

/// The whole file's bytes. Fails with the system's error, or with file_too_large when the file holds more than
/// `max_bytes`, so that a file of any size costs at most that much memory.
base::Result<std::string, std::error_code> read_file(std::filesystem::path const& path, std::size_t max_bytes);

/// Writes the bytes to a new file beside `path`, flushes them to the disk and renames the new file over `path`:
/// a crash or a full disk leaves either the old file or the new one, never a part of one. The file is created
/// with the permission bits `mode` (less the process's umask), so a file holding a secret can be kept from
/// other users from its first byte.
base::Result<void, std::error_code> replace_file(
    std::filesystem::path const& path, std::string_view bytes, unsigned mode = 0666);

/// Creates or truncates the file and writes the bytes in place.
base::Result<void, std::error_code> write_file(std::filesystem::path const& path, std::string_view bytes);

/// For tests: called by replace_file after the new file is written and before it is renamed into place, to
/// simulate a crash at that moment. nullptr removes it.
void set_replace_file_crash_point(void (*hook)());

}
