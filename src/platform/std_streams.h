// SPDX-License-Identifier: GPL-3.0-or-later
// Descriptors 0, 1 and 2 at start: one that the caller closed (`>&-`) would be taken by
// the first file we open, and the console would be written into that file. In the
// header, so that the tools that link nothing else of ours have it too.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

// Opens /dev/null on each of 0, 1 and 2 that is closed.
inline void OpenStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor, which is this one.
    int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) close(got);
  }
}

}  // namespace platform
