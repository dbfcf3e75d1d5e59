// SPDX-License-Identifier: GPL-3.0-or-later
// What the operating system gives beyond standard C++, behind one header:
// posix/os.cpp and windows/os.cpp implement it and the build takes the one for its
// system, so nothing else in the program asks which system it runs on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::os {

// The program's start: its arguments as UTF-8, argv[0] left out. On Windows it also
// joins the console of the program that started it, if any, for the messages.
std::vector<std::string> StartProgram(int argc, char** argv);

// From then on `note` gets SIGINT for Ctrl+C, SIGTERM for a request to end, and 1 (the
// number of SIGHUP) when the terminal or console closes. It runs in a signal handler
// or on a thread of the system's: it may only store the number.
void InstallInterruptHandlers(void (*note)(int signal));

// Whether a person sees what the program writes to its standard error. Always on
// POSIX. On Windows not for a program started with no console to join and its
// standard error going nowhere (a double click), nor for a console program alone in
// the console made for it, which closes as the program ends.
bool MessagesSeen();
// A message box with `title` and `text` (UTF-8), for when MessagesSeen() is false;
// returns once it is closed. On POSIX it writes `text` to standard error.
void ShowMessage(const std::string& title, const std::string& text);

// The running program's own file as UTF-8; empty when the system does not say.
std::string ProgramFile();

// CPU seconds used by this process, and by the child processes it has waited for.
double ProcessCpuSeconds();
double ChildrenCpuSeconds();

// Sleeps about `ns` nanoseconds on the finest timer the system has.
void SleepNs(int64_t ns);

// What a path names. The same (volume, index) is the same file, whatever the path.
struct FileInfo {
  bool exists = false;
  bool regular = false;    // a plain file
  bool directory = false;  // else a pipe, device or terminal when it exists
  uint64_t volume = 0;
  uint64_t index = 0;
};
FileInfo InfoOf(const std::string& path);

// The path's file name is one the system keeps for a device (Windows: aux.wav,
// com1.wav, nul), so an output there would not be a file.
bool ReservedDeviceName(const std::string& path);

// Makes `path` for writing; fails (EEXIST) when anything has the name already.
// On failure these return nullptr with an errno value in `error`.
FILE* CreateNewFile(const std::string& path, int& error);
// Opens what `path` names for writing, emptied when `truncate`. A pipe that no one
// reads fails at once (ENXIO) rather than waiting for a reader.
FILE* OpenForWriting(const std::string& path, bool truncate, int& error);

// Whether `path` names standard output: "-", /dev/stdout, or the very file or pipe
// that descriptor 1 is. Such an output is written there, in order, never reopened.
bool IsStandardOutput(const std::string& path);
// A stream of its own onto descriptor 1 (a duplicate: closing it leaves 1 open).
FILE* OpenStandardOutput(int& error);

// Renames `from` to `to`, replacing a file already there, as POSIX rename does.
// On failure returns false and says why in `error`.
bool RenameReplacing(const std::string& from, const std::string& to, std::string& error);

// Puts the calling thread (the sound device's) above ordinary work: realtime where the
// system grants it. Quietly nothing where it does not.
void RaiseSoundThread();

// Silences what the system's libraries under SDL would print on their own (ALSA, Wayland
// on Linux); call before SDL starts video or audio.
void QuietLibraryChatter();

}  // namespace platform::os
