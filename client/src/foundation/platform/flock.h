// Taking an exclusive flock without waiting, the one way the file lock and the folder lock take theirs: the lock
// belongs to the open descriptor it is taken on, and is released when that closes.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace quellix::platform {

/// Takes an exclusive flock of the open `fd` without waiting, again when a signal interrupts the call: false when
/// another open descriptor holds it.
base::Result<bool, std::error_code> try_exclusive_flock(int fd);

/// Whether the open `fd` is still what `path` names, the same device and inode (a link at the end of the path not
/// followed): who held the lock before may have removed or replaced it between its opening and the lock. `status`
/// gets the descriptor's own status; an error when that cannot be read.
base::Result<bool, std::error_code> still_named_by(int fd, std::filesystem::path const& path, struct stat& status);

}
