// Folder locks with flock on the folder's own descriptor: the lock belongs to that open descriptor, so it is released
// when the process ends however it ends, and the programs this one starts (the descriptor closes at their start)
// never hold it.
#include "platform/folder_lock.h"

#include "base/env.h"
#include "platform/flock.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quellix::platform {

base::Result<std::optional<FolderLock>, std::error_code> FolderLock::try_lock(std::filesystem::path const& folder)
{
    int const fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int const error = errno;
        // O_NOFOLLOW on a link gives ELOOP: it is no folder of ours.
        return base::Unexpected(
            std::error_code(error == ENOTDIR || error == ELOOP ? ENOTDIR : error, std::generic_category()));
    }
    FolderLock lock(fd);
    auto const taken = try_exclusive_flock(fd);
    if (!taken)
        return base::Unexpected(taken.error());
    if (!*taken)
        return std::optional<FolderLock> {};
    // The holder before may have removed the folder, or another made a new one in its place: the lock is on what
    // the path names now or on nothing.
    struct stat locked { };
    auto const named = still_named_by(fd, folder, locked);
    if (!named || !*named || locked.st_nlink == 0)
        return base::Unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return std::optional<FolderLock>(std::move(lock));
}

std::optional<FolderLock> FolderLock::take_handed(char const* variable, std::filesystem::path const& folder)
{
    auto const text = base::env_var(variable);
    if (!text)
        return std::nullopt;
    // Gone before anything else: the programs this one starts must not think they were handed the lock too.
    ::unsetenv(variable);
    int fd = -1;
    auto const [end, error] = std::from_chars(text->data(), text->data() + text->size(), fd);
    if (error != std::errc {} || end != text->data() + text->size() || fd < 0)
        return std::nullopt;
    struct stat handed { };
    auto const named = still_named_by(fd, folder, handed);
    if (!named || !S_ISDIR(handed.st_mode))
        return std::nullopt;
    // A folder's descriptor, ours or not, never passes on to the programs this one starts.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (!*named)
        return std::nullopt;
    // Succeeds at once on the lock this process was handed; on anything else only when nobody holds it.
    auto const taken = try_exclusive_flock(fd);
    if (!taken || !*taken)
        return std::nullopt;
    return FolderLock(fd);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FolderLock::~FolderLock()
{
    // Closing the only descriptor of the lock releases it.
    if (m_fd >= 0)
        ::close(m_fd);
}

}
