// An exclusive lock on a file of its own, for one process at a time: held while it lives, released when the process
// ends however it ends. It keeps out only the processes that ask for the same lock.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace quellix::platform {

class FileLock {
public:
    /// Takes the lock of the file at `path` without waiting, creating the file when it is missing. Only a regular file
    /// of the program's own is taken, as open_own_file opens it: a link, a file with other names, a folder, a pipe or
    /// a device fails with its NotOwnFile error, at once and with nothing written. None when another process (or
    /// another lock of this one) holds it. The file then holds this process's id.
    static base::Result<std::optional<FileLock>, std::error_code> try_lock(std::filesystem::path const& path);

    /// The process id a holder of the lock of `path` wrote there; none when the file does not hold one.
    static std::optional<long> holder(std::filesystem::path const& path);

    FileLock(FileLock&& other) noexcept;
    /// Held until it ends: one lock is never traded for another.
    FileLock& operator=(FileLock&& other) = delete;
    FileLock(FileLock const&) = delete;
    FileLock& operator=(FileLock const&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd)
        : m_fd(fd)
    {
    }
    int m_fd { -1 };
};

}
