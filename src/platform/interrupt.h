// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl+C and SIGTERM: noted by a handler, acted on by the machine at its next wait or
// poll, so the run unwinds through the usual clean-up.
#pragma once

#include <string>

namespace platform {

// An end of the run that comes from outside the demo (a signal, a closed window, a run
// that cannot end); `code` is the exit code, `reason` a line for standard error.
struct MachineExit {
  int code;
  std::string reason;
};

void InstallInterruptHandlers();
// The signal number that arrived, 0 when none.
int PendingInterrupt();
// Throws MachineExit (128 + signal) when a signal arrived.
void CheckInterrupt();
// Forgets a signal that was handled (a second run in the same process).
void ResetInterrupt();

}  // namespace platform
