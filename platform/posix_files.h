#pragma once

// File steps shared by the application and the encoder program, in plain POSIX (no Qt), so that
// both put a finished file in place the same way.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace PosixFiles {

// Renames `from` to `to` without ever replacing a file there: 0, or the error (EEXIST when the
// name is taken). File systems without RENAME_NOREPLACE get a new link and an unlink, which fails
// on a taken name as well.
inline int renameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (::link(from, to) != 0) return errno;
    ::unlink(from);
    return 0;
}

// Makes a rename in `folder` durable; a folder that cannot be synced is left as it is.
inline void syncFolder(const char* folder) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace PosixFiles
