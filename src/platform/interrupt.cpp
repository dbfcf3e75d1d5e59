// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/interrupt.h"

#include <atomic>
#include <csignal>

#include "platform/exit_codes.h"
#include "platform/os.h"

namespace platform {

namespace {

// Atomic because the handler can write it while the run reads it. It keeps one number, so a later
// signal replaces an earlier one.
std::atomic<int> g_signal{0};
constexpr int kHangUp = 1;  // SIGHUP's number, also where the system has no SIGHUP

void Note(int sig) { g_signal.store(sig, std::memory_order_relaxed); }

}  // namespace

void InstallInterruptHandlers() { os::InstallInterruptHandlers(Note); }

void ResetInterrupt() { g_signal.store(0, std::memory_order_relaxed); }

int PendingInterrupt() { return g_signal.load(std::memory_order_relaxed); }

void CheckInterrupt() {
  // The number stays noted until ResetInterrupt, so a further call throws again. SIGINT is 2,
  // which gives exit code 128 + 2 = 130.
  if (int sig = PendingInterrupt()) {
    throw MachineExit{kExitSignalBase + sig, sig == SIGINT   ? "interrupted"
                                             : sig == kHangUp ? "the terminal closed (hang-up)"
                                                             : "terminated"};
  }
}

}  // namespace platform
