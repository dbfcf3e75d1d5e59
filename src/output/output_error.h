// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace platform {

// A file that cannot be written; `what` names it and says why.
struct OutputError {
  std::string what;
};

}  // namespace platform
