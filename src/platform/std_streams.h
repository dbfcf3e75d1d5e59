// SPDX-License-Identifier: GPL-3.0-or-later
// Descriptors 0, 1 and 2 at start: one that the caller closed (`>&-`) would be taken by
// the first file we open, and the console would be written into that file. Beside
// the rest of what the system gives (posix/os.cpp; on Windows no handle is reused so).
#pragma once

namespace platform {

// Opens /dev/null on each of 0, 1 and 2 that is closed.
void OpenStandardStreams();
// Over a file size limit a write fails (EFBIG) and is reported like a full disk,
// instead of the system ending the program (SIGXFSZ).
void ReportOversizedWrites();

}  // namespace platform
