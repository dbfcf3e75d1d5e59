// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/interrupt.h"

#include <atomic>
#include <csignal>

#include "platform/exit_codes.h"

namespace platform {

namespace {

std::atomic<int> g_signal{0};

extern "C" void OnSignal(int sig) { g_signal.store(sig, std::memory_order_relaxed); }

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // A read or write that the signal cuts short goes on; the run ends at its next wait.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // The terminal closed: the same clean end as SIGTERM.
  sigaction(SIGHUP, &sa, nullptr);
  // Over a file size limit a write fails (EFBIG) and is reported like a full disk.
  signal(SIGXFSZ, SIG_IGN);
}

void ResetInterrupt() { g_signal.store(0, std::memory_order_relaxed); }

int PendingInterrupt() { return g_signal.load(std::memory_order_relaxed); }

void CheckInterrupt() {
  if (int sig = PendingInterrupt()) {
    throw MachineExit{kExitSignalBase + sig, sig == SIGINT   ? "interrupted"
                                             : sig == SIGHUP ? "the terminal closed (hang-up)"
                                                             : "terminated"};
  }
}

}  // namespace platform
