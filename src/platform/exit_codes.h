// SPDX-License-Identifier: GPL-3.0-or-later
// The program's exit codes, in one place: the machines end runs with some of them, the
// program with the others.
#pragma once

namespace platform {

inline constexpr int kExitOk = 0;
// Esc in the demo, or the window closed.
inline constexpr int kExitAborted = 1;
// A headless run whose cue wait went through a whole pass of the song's repeating part
// without its cue: the cue can never come.
inline constexpr int kExitEndless = 4;
// Ours from here on, in the numbers of sysexits.h.
inline constexpr int kExitUsage = 64;      // EX_USAGE: a wrong option or output path
inline constexpr int kExitDataError = 65;  // EX_DATAERR: the music kit cannot play the module
inline constexpr int kExitNoInput = 66;    // EX_NOINPUT: the module is missing or unreadable
inline constexpr int kExitNoDisplay = 69;  // EX_UNAVAILABLE: no display for live play
inline constexpr int kExitIoError = 74;    // EX_IOERR: an output could not be written
// 128 + the signal's number, as a shell reports it (SIGHUP 129, SIGINT 130, SIGTERM 143).
inline constexpr int kExitSignalBase = 128;

}  // namespace platform
