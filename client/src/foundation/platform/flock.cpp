// The lock-taking of the file and folder locks, on flock.
#include "platform/flock.h"

#include "platform/file_io.h"

#include <cerrno>
#include <sys/file.h>

namespace quellix::platform {

base::Result<bool, std::error_code> try_exclusive_flock(int fd)
{
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; an EINTR only
    // repeats the call.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return false;
        return base::Unexpected(last_error());
    }
    return true;
}

base::Result<bool, std::error_code> still_named_by(int fd, std::filesystem::path const& path, struct stat& status)
{
    if (::fstat(fd, &status) != 0)
        return base::Unexpected(last_error());
    struct stat named { };
    // lstat, so a link now at the path has its own inode and never matches; a missing path gives
    // false, not an error.
    return ::lstat(path.c_str(), &named) == 0 && status.st_dev == named.st_dev && status.st_ino == named.st_ino;
}

}
