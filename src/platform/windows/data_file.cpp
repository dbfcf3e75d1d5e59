// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/data_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/windows/wide.h"

namespace platform {

// Opens an existing file for reading and hands back a C stream with its size, or an errno value in
// place of Windows' own codes. The file is shared fully, so others may write, rename or delete it
// meanwhile. The handle passes through a descriptor to the stream, and each failure closes what is
// held at that stage.
OpenedFile OpenDataFile(const std::string& path) {
  OpenedFile r;
  const std::wstring w = os::Wide(path);
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Read before GetFileAttributesW can replace it. A folder fails to open with access denied, so
    // its attributes are checked first.
    const DWORD e = GetLastError();
    const DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      r.error = EISDIR;
    } else if (e == ERROR_FILE_NOT_FOUND) {
      r.error = ENOENT;
    } else if (e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME) {
      r.error = ENOTDIR;
    } else if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) {
      r.error = EACCES;
    } else {
      r.error = EIO;
    }
    return r;
  }
  // A device or pipe (CON, NUL, \\.\pipe\...) is no picture: refused as a folder is.
  LARGE_INTEGER size;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
    CloseHandle(h);
    r.error = EISDIR;
    return r;
  }
  // From here the descriptor owns the handle: closing it, or later the stream, closes both.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    r.error = EIO;
    return r;
  }
  r.file = _fdopen(fd, "rb");
  if (!r.file) {
    r.error = errno;
    _close(fd);
    return r;
  }
  r.size = size.QuadPart;
  return r;
}

}  // namespace platform
