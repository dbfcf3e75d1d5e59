// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace output {

// A file that cannot be written; `what` names it and says why.
struct OutputError {
  std::string what;
};

}  // namespace output
