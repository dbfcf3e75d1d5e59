// SPDX-License-Identifier: GPL-3.0-or-later
// Descriptors 0, 1 and 2 at start: one that the caller closed (`>&-`) would be taken by
// the first file we open, and the console would be written into that file.
#pragma once

namespace platform {

// Opens /dev/null on each of 0, 1 and 2 that is closed.
void OpenStandardStreams();

}  // namespace platform
