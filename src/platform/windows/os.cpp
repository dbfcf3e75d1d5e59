// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/os.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/std_streams.h"
#include "platform/windows/wide.h"
#include "platform/windows_names.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform::os {

namespace {

void (*g_note)(int) = nullptr;
std::atomic<double> g_children_cpu{0};
UINT g_console_cp = 0;

// raise() and the C runtime's own signals; msvcrt resets a handler once it ran.
extern "C" void OnSignal(int sig) {
  std::signal(sig, OnSignal);
  if (g_note) g_note(sig);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (g_note) g_note(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (g_note) g_note(event == CTRL_CLOSE_EVENT ? 1 : SIGTERM);
      // The system ends the process as soon as this returns: give the run its few
      // seconds to stop the music and finish its files.
      Sleep(5000);
      return TRUE;
    default:
      return FALSE;
  }
}

double Seconds(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return static_cast<double>(v.QuadPart) * 1e-7;
}

bool Usable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

void RestoreConsoleCodePage() { SetConsoleOutputCP(g_console_cp); }

// A GUI program gets no console of its own, so a double click leaves none behind.
// Started from a console it joins it, for Ctrl+C and for the messages of the streams
// that were not redirected.
void JoinParentConsole() {
  const bool out = Usable(STD_OUTPUT_HANDLE), err = Usable(STD_ERROR_HANDLE);
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!out) std::freopen("CONOUT$", "w", stdout);
  if (!err) std::freopen("CONOUT$", "w", stderr);
  // Our messages are UTF-8 (file names); the console's own page comes back at exit.
  g_console_cp = GetConsoleOutputCP();
  if (g_console_cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsoleCodePage);
}

}  // namespace

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string Utf8(const wchar_t* wide, int length) {
  if (length == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, s.data(), n, nullptr, nullptr);
  if (length < 0) s.pop_back();  // the terminating zero
  return s;
}

std::string SystemMessage(unsigned long code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string s = n ? Utf8(text, static_cast<int>(n)) : "error " + std::to_string(code);
  LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) {
    s.pop_back();
  }
  return s;
}

void AddChildCpuSeconds(double seconds) {
  double old = g_children_cpu.load();
  while (!g_children_cpu.compare_exchange_weak(old, old + seconds)) {
  }
}

std::vector<std::string> StartProgram(int, char**) {
  JoinParentConsole();
  // The wide command line: argv is in the ANSI code page where the manifest's UTF-8
  // page is not honoured (before Windows 10 1903).
  int n = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 1; wargv && i < n; ++i) args.push_back(Utf8(wargv[i]));
  LocalFree(wargv);
  return args;
}

void InstallInterruptHandlers(void (*note)(int signal)) {
  g_note = note;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool MessagesSeen() {
  DWORD ids[2];
  const DWORD n = GetConsoleProcessList(ids, 2);
  // A console of our own closes as we end; one with no window (Wine's in a terminal)
  // is not one a double click made.
  if (n == 1) return GetConsoleWindow() == nullptr;
  return n >= 2 || Usable(STD_ERROR_HANDLE);
}

void ShowMessage(const std::string& title, const std::string& text) {
  // In Windows' own line ends, as its controls and a copy to the clipboard (Ctrl+C) have them.
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  MessageBoxW(nullptr, Wide(crlf).c_str(), Wide(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::string ProgramFile() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return Utf8(path.data(), static_cast<int>(n));
    path.resize(path.size() * 2);
  }
}

double ProcessCpuSeconds() {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
  return Seconds(kernel) + Seconds(user);
}

double ChildrenCpuSeconds() { return g_children_cpu.load(); }

void SleepNs(int64_t ns) {
  if (ns <= 0) return;
  // A high-resolution waitable timer where the system has one (Windows 10 1803 on),
  // else an ordinary one with the system timer at 1 ms.
  thread_local HANDLE timer = [] {
    HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                      TIMER_ALL_ACCESS);
    if (!t) {
      timeBeginPeriod(1);
      t = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    return t;
  }();
  LARGE_INTEGER due;
  due.QuadPart = -(ns + 99) / 100;  // relative, in 100 ns units
  if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
    WaitForSingleObject(timer, INFINITE);
  } else {
    Sleep(static_cast<DWORD>((ns + 999'999) / 1'000'000));
  }
}

int ErrnoOf(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_PIPE_BUSY:
    case ERROR_PIPE_NOT_CONNECTED: return ENXIO;
    default: return EIO;
  }
}

FILE* StreamOf(HANDLE h, int& error) {
  if (h == INVALID_HANDLE_VALUE) {
    error = ErrnoOf(GetLastError());
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    error = EIO;
    CloseHandle(h);
    return nullptr;
  }
  FILE* f = _fdopen(fd, "wb");
  if (!f) {
    error = errno;
    _close(fd);
  }
  return f;
}

bool ReservedDeviceName(const std::string& path) { return IsWindowsDeviceName(path); }

FileInfo InfoOf(const std::string& path) {
  FileInfo info;
  const std::wstring w = Wide(path);
  const DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return info;
  info.exists = true;
  info.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    info.regular = !info.directory;
    return info;
  }
  info.regular = !info.directory && GetFileType(h) == FILE_TYPE_DISK;
  BY_HANDLE_FILE_INFORMATION id;
  if (GetFileInformationByHandle(h, &id)) {
    info.volume = id.dwVolumeSerialNumber;
    info.index = (static_cast<uint64_t>(id.nFileIndexHigh) << 32) | id.nFileIndexLow;
  }
  CloseHandle(h);
  return info;
}

bool IsStandardOutput(const std::string& path) {
  if (path == "-") return true;
  HANDLE one = GetStdHandle(STD_OUTPUT_HANDLE);
  BY_HANDLE_FILE_INFORMATION a;
  if (one == INVALID_HANDLE_VALUE || !one || !GetFileInformationByHandle(one, &a)) return false;
  const FileInfo info = InfoOf(path);
  if (!info.exists || info.directory) return false;
  const uint64_t index = (static_cast<uint64_t>(a.nFileIndexHigh) << 32) | a.nFileIndexLow;
  return a.dwVolumeSerialNumber == info.volume && index == info.index;
}

FILE* OpenStandardOutput(int& error) {
  int fd = _dup(1);
  FILE* f = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (!f) {
    error = errno;
    if (fd >= 0) _close(fd);
  }
  return f;
}

FILE* CreateNewFile(const std::string& path, int& error) {
  return StreamOf(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr),
                  error);
}

FILE* OpenForWriting(const std::string& path, bool truncate, int& error) {
  // A named pipe with no reader fails at once here (ERROR_PIPE_BUSY and the like).
  return StreamOf(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              truncate ? TRUNCATE_EXISTING : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                  error);
}

void QuietLibraryChatter() {}  // Windows' libraries keep to themselves

bool RenameReplacing(const std::string& from, const std::string& to, std::string& error) {
  // std::rename refuses an existing target here.
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  error = SystemMessage(GetLastError());
  return false;
}

void RaiseSoundThread() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }

}  // namespace platform::os

namespace platform {

// A handle the parent closed is not handed out again to our next file, as a POSIX
// descriptor would be: nothing to do.
void OpenStandardStreams() {}

void ReportOversizedWrites() {}  // no such signal

}  // namespace platform
