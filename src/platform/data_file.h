// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a data file for reading: a regular file only, and never a wait. A FIFO in
// place of a picture would block the open until a writer came; a device or socket is
// no picture either. Both are refused as a folder is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

struct OpenedFile {
  FILE* file = nullptr;  // nullptr on failure
  int error = 0;         // errno of the failure; EISDIR for anything but a regular file
  int64_t size = 0;      // bytes, from the open file itself
};

OpenedFile OpenDataFile(const std::string& path);

}  // namespace platform
