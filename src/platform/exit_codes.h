// SPDX-License-Identifier: GPL-3.0-or-later
// The program's exit codes, in one place: the machines end runs with some of them, the
// program with the others.
#pragma once

namespace platform {

inline constexpr int kExitOk = 0;
// Esc in the demo, or the window closed.
inline constexpr int kExitAborted = 1;
inline constexpr int kExitNoDisplay = 3;
// A run that cannot end by itself, stopped by the virtual machine's time limit.
inline constexpr int kExitEndless = 4;
inline constexpr int kExitUsage = 64;
// 128 + the signal's number, as a shell reports it.
inline constexpr int kExitSignalBase = 128;

}  // namespace platform
