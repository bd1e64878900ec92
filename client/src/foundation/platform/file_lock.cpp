// File locks with flock on a file opened for reading and writing: the lock belongs to that open descriptor, so it
// is released when the process ends however it ends, the programs this one starts (the descriptor closes at their
// start) never hold it, and it also works where flock is carried out as a lock of the file's bytes, which wants a
// file open for writing (network file systems).
#include "platform/file_lock.h"

#include "platform/file_io.h"
#include "platform/flock.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quellix::platform {

namespace {

/// A process id and its line feed, and then some.
constexpr std::size_t HOLDER_TEXT_BYTES = 32;
/// Tries at most this often when the file is replaced between its opening and its lock.
constexpr int LOCK_TRIES = 4;

}

base::Result<std::optional<FileLock>, std::error_code> FileLock::try_lock(std::filesystem::path const& path)
{
    for (int attempt = 0; attempt < LOCK_TRIES; ++attempt) {
        // Only a regular file of the program's own, never waited on: the lock file's bytes are replaced below.
        auto opened = TRY(open_own_file(path, OwnFileUse::Keep, OwnFileKinds::RegularOnly));
        FileLock lock(opened.release());
        auto const taken = try_exclusive_flock(lock.m_fd);
        if (!taken)
            return base::Unexpected(taken.error());
        if (!*taken)
            return std::optional<FileLock> {};
        // The lock is on what the path names now, or the one who removed or replaced the file meanwhile would
        // hold another: then again on the file that is there.
        struct stat locked { };
        auto const named = still_named_by(lock.m_fd, path, locked);
        if (!named)
            return base::Unexpected(named.error());
        if (!*named)
            continue;
        // A name given to the file since it was opened makes it another file of the user's too.
        if (locked.st_nlink > 1)
            return base::Unexpected(make_error_code(NotOwnFile::OtherNames));
        // Who holds it, for the message of the one that finds it held; the lock does not depend on it.
        auto const text = std::to_string(static_cast<long>(::getpid())) + "\n";
        if (::ftruncate(lock.m_fd, 0) == 0)
            (void)::pwrite(lock.m_fd, text.data(), text.size(), 0);
        return std::optional<FileLock>(std::move(lock));
    }
    return base::Unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
}

std::optional<long> FileLock::holder(std::filesystem::path const& path)
{
    // Without waiting and only from a regular file: what is at the path may have been replaced by a pipe since.
    Descriptor const fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status { };
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    char buffer[HOLDER_TEXT_BYTES] {};
    ssize_t const got = ::pread(fd.get(), buffer, sizeof buffer, 0);
    if (got <= 0)
        return std::nullopt;
    std::string_view text(buffer, static_cast<std::size_t>(got));
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    long id = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc {} || end != text.data() + text.size() || id <= 0)
        return std::nullopt;
    return id;
}

FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

FileLock::~FileLock()
{
    // Closing the only descriptor of the lock releases it.
    if (m_fd >= 0)
        ::close(m_fd);
}

}
