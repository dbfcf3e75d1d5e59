// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

OpenedFile OpenDataFile(const std::string& path) {
  OpenedFile r;
  int fd;
  // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer.
  do {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    r.error = errno;
    return r;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    r.error = S_ISREG(st.st_mode) ? errno : EISDIR;
    close(fd);
    return r;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  r.file = fdopen(fd, "rb");
  if (!r.file) {
    r.error = errno;
    close(fd);
    return r;
  }
  r.size = static_cast<int64_t>(st.st_size);
  return r;
}

}  // namespace platform
