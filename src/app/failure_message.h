// SPDX-License-Identifier: GPL-3.0-or-later
// What a person with no console to read is shown when a run fails (on Windows, in a
// message box): what the console would have shown, and what the exit code means.
#pragma once

#include <string>

namespace app {

// Empty for a run that did not fail: 0 (done) and 1 (Esc, the window closed).
std::string FailureMessage(int code, const std::string& console_text);

}  // namespace app
