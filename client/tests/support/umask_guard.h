// Sets the process's file creation mask for one test and puts the old one back afterwards: tests of file
// permissions then start from the usual mask, whatever the machine's is.
#pragma once

#include <sys/stat.h>

namespace quellix::test {

class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~UmaskGuard() { ::umask(m_previous); }
    UmaskGuard(UmaskGuard const&) = delete;
    UmaskGuard& operator=(UmaskGuard const&) = delete;

private:
    mode_t m_previous;
};

/// The permission bits of `path` (not following a link); -1 when it cannot be read.
inline int permission_bits(char const* path)
{
    struct stat status { };
    if (::lstat(path, &status) != 0)
        return -1;
    return static_cast<int>(status.st_mode & 07777);
}

}
