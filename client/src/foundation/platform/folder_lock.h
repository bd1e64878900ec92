// An exclusive lock on a folder, shared by every process that asks for it: one holder at a time, released when the
// holder lets go or ends. A holder may hand it to a program it starts (platform/process.h), which then holds it too.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace quellix::platform {

/// Held while it lives. Only programs that ask for the lock are kept out: it guards nothing against others. The
/// holder may remove the folder; a process that waited then finds the folder gone, never a lock on it.
class FolderLock {
public:
    /// Takes the lock of an existing folder (not through a link) without waiting: none when another holds it. Fails
    /// with no_such_file_or_directory when the folder is not there (also when it was removed by the holder
    /// meanwhile), not_a_directory when the path is something else.
    static base::Result<std::optional<FolderLock>, std::error_code> try_lock(std::filesystem::path const& folder);

    /// The lock of `folder` that the program which started this one handed it under the environment variable
    /// `variable` (spawn_process_handing), when there is one: the variable is removed, and the lock no longer passes
    /// to the programs this one starts. None when the variable is missing or names no lock of that folder (what it
    /// names is then left alone).
    static std::optional<FolderLock> take_handed(char const* variable, std::filesystem::path const& folder);

    /// The descriptor the lock belongs to, for handing it to a program this one starts.
    int descriptor() const { return m_fd; }

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(FolderLock const&) = delete;
    FolderLock& operator=(FolderLock const&) = delete;
    ~FolderLock();

private:
    explicit FolderLock(int fd)
        : m_fd(fd)
    {
    }
    int m_fd { -1 };
};

}
