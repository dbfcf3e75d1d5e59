// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/child_process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>

#include "platform/windows/wide.h"

namespace platform {

namespace {

// One overlapped write at a time per pipe, from a buffer of its own.
constexpr size_t kChunk = 1 << 20;

// Together with the process id this keeps the pipe names of several ChildProcess objects apart;
// atomic, so two threads making one each get different numbers.
std::atomic<unsigned> g_pipe_count{0};

// The child's command line as its C runtime splits it again (CommandLineToArgvW rules).
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  // An empty argument has to be quoted as well, or it would vanish from the line and shift the
  // ones after it.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i) {
    // Backslashes are literal unless a quote follows them, so a run is counted first and written
    // once it is known what comes next.
    size_t slashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++slashes;
    }
    if (i == arg.size()) {
      // The closing quote comes next, so the run is doubled to keep that quote from being escaped:
      // a folder ending in one backslash ends in two here.
      line.append(slashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // Doubled for the backslashes themselves, plus one to escape the quote: one backslash and a
      // quote become three backslashes and a quote.
      line.append(slashes * 2 + 1, L'\\');
    } else {
      line.append(slashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

// A FILETIME counts steps of 100 ns in two 32-bit halves: 10,000,000 steps make 1.0 second.
double Seconds(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return static_cast<double>(v.QuadPart) * 1e-7;
}

bool IsFile(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A dot counts only after the last slash, so a dot in a folder's name does not pass for an
// extension.
bool HasExtension(const std::wstring& name) {
  const size_t dot = name.find_last_of(L'.'), slash = name.find_last_of(L"\\/");
  return dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
}

// GetModuleFileNameW cuts a path that is too long and returns the full buffer size, so only n <
// size proves that it fitted; otherwise the buffer doubles and the call is made again. "" when the
// call fails.
std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L"";
    if (n < path.size()) return path.substr(0, n);
    path.resize(path.size() * 2);
  }
}

// A program named without a folder: beside ours first (where a user puts ffmpeg.exe),
// then the PATH's folders in order; not the current folder, as CreateProcess would.
// "" when it is nowhere.
std::wstring FindProgram(const std::wstring& program) {
  const std::wstring name = HasExtension(program) ? program : program + L".exe";
  std::vector<std::wstring> dirs;
  const std::wstring self = ProgramPath();
  if (!self.empty()) dirs.push_back(self.substr(0, self.find_last_of(L'\\')));
  // Asked with no buffer, the call counts the terminator; the second call leaves it out of its
  // count, hence the n - 1. If PATH is missing or changed its length between the two, only our own
  // folder is searched.
  DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(n, L'\0');
  if (n > 0 && GetEnvironmentVariableW(L"PATH", path.data(), n) == n - 1) {
    path.resize(n - 1);
    // The last entry has no semicolon after it: end becomes the size and start goes one past it,
    // which ends the loop. Empty entries are dropped, which also lets the search below call back()
    // on each.
    for (size_t start = 0; start <= path.size();) {
      size_t end = path.find(L';', start);
      if (end == std::wstring::npos) end = path.size();
      std::wstring dir = path.substr(start, end - start);
      if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
      if (!dir.empty()) dirs.push_back(dir);
      start = end + 1;
    }
  }
  for (std::wstring dir : dirs) {
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    if (IsFile(dir + name)) return dir + name;
  }
  return L"";
}

}  // namespace

// Owns the handles of one child: its input pipes, its error log, its job and its process.
// `process` is set from a successful Launch until Reap, and Wait, Kill, Ended and Running all go
// by it.
struct ChildProcess::Impl {
  struct Pipe {
    std::wstring name;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // The system writes here while a connect or write is under way, so neither this nor `buffer`
    // may move or go before that operation is over.
    OVERLAPPED ov{};
    bool connecting = false;  // ConnectNamedPipe still waits for the child
    bool writing = false;     // an overlapped write is under way
    bool broken = false;
    std::vector<uint8_t> buffer;
  };
  Pipe pipes[kInputs];
  HANDLE log = INVALID_HANDLE_VALUE;
  HANDLE job = nullptr;
  HANDLE process = nullptr;

  // Brings a pipe's connect or write up to date; true when it can take a new write.
  bool Ready(Pipe& p, bool wait) {
    if (p.broken || p.handle == INVALID_HANDLE_VALUE) return false;
    if (!p.connecting && !p.writing) return true;
    DWORD n = 0;
    // Success means that the child has opened the pipe, or that it was given the whole last
    // buffer; either way nothing is under way any more.
    if (GetOverlappedResult(p.handle, &p.ov, &n, wait ? TRUE : FALSE)) {
      p.connecting = p.writing = false;
      return true;
    }
    DWORD e = GetLastError();
    if (e == ERROR_IO_INCOMPLETE) return false;
    if (p.connecting && e == ERROR_PIPE_CONNECTED) {
      p.connecting = false;
      return true;
    }
    // Any other error is final: from here on Ready answers false and Write -1 for this pipe.
    p.connecting = p.writing = false;
    p.broken = true;
    return false;
  }

  // Does nothing on a pipe already closed, so CloseInputs and the destructor may both come here.
  // With a write under way it blocks until the child has read the data or has gone.
  void Close(Pipe& p) {
    if (p.handle == INVALID_HANDLE_VALUE) return;
    if (p.writing) {
      // What it took is the child's: let the last write finish (or fail) first.
      Ready(p, true);
    } else if (p.connecting) {
      // Cancelling only asks; the wait after it makes sure the system has finished with `ov`
      // before its event is closed.
      CancelIoEx(p.handle, &p.ov);
      DWORD n;
      GetOverlappedResult(p.handle, &p.ov, &n, TRUE);
    }
    CloseHandle(p.handle);
    if (p.ov.hEvent) CloseHandle(p.ov.hEvent);
    p.handle = INVALID_HANDLE_VALUE;
    p.ov.hEvent = nullptr;
  }

  // The child is ended before the pipes are closed: Close waits for a last write, and a living
  // child that has stopped reading would hold it up for ever.
  ~Impl() {
    if (process) {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, INFINITE);
      Reap();
    }
    for (Pipe& p : pipes) Close(p);
    if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
    if (job) CloseHandle(job);
  }

  // Needs a process. The times are read before the handle closes, since they cannot be had through
  // it afterwards; clearing `process` keeps them from being added twice.
  void Reap() {
    FILETIME created, ended, kernel, user;
    if (GetProcessTimes(process, &created, &ended, &kernel, &user)) {
      os::AddChildCpuSeconds(Seconds(kernel) + Seconds(user));
    }
    CloseHandle(process);
    process = nullptr;
  }
};

// The pipes exist before the child does, so that their names can go into its arguments. If a step
// throws, impl_ is already built and its destructor closes the pipes made so far.
ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {
  const std::wstring base = L"\\\\.\\pipe\\firechronicle-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(g_pipe_count.fetch_add(1)) + L"-";
  for (int i = 0; i < kInputs; ++i) {
    Impl::Pipe& p = impl_->pipes[i];
    p.name = base + std::to_wstring(i);
    // The flag for a first instance makes the call fail if the name is already in use, rather than
    // join another's pipe; the 1 allows a single client.
    p.handle = CreateNamedPipeW(p.name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                static_cast<DWORD>(kChunk), 0, 0, nullptr);
    if (p.handle == INVALID_HANDLE_VALUE) {
      throw ChildProcessError{"no pipe: " + os::SystemMessage(GetLastError())};
    }
    p.ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // An overlapped connect normally reports ERROR_IO_PENDING and is finished later by Ready.
    // ERROR_PIPE_CONNECTED means a client came in between the two calls, so the pipe can be
    // written at once.
    if (!ConnectNamedPipe(p.handle, &p.ov)) {
      DWORD e = GetLastError();
      if (e == ERROR_IO_PENDING) {
        p.connecting = true;
      } else if (e != ERROR_PIPE_CONNECTED) {
        throw ChildProcessError{"no pipe: " + os::SystemMessage(e)};
      }
    }
  }
  // Its standard error, kept in a temporary file that goes when we close it.
  wchar_t dir[MAX_PATH + 1], file[MAX_PATH + 1];
  // GetTempFileNameW with 0 creates the file to reserve its name, hence CREATE_ALWAYS to open it
  // again. If this fails, `log` stays invalid and Launch sends standard error to NUL.
  if (GetTempPathW(MAX_PATH + 1, dir) && GetTempFileNameW(dir, L"fc", 0, file)) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    impl_->log = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  }
}

ChildProcess::~ChildProcess() = default;

std::string ChildProcess::InputName(int i) const { return os::Utf8(impl_->pipes[i].name.c_str()); }

ChildProcess::Start ChildProcess::Launch(const std::string& program, const std::vector<std::string>& args,
                                         std::string& error) {
  // A path is the system's to find; a bare name is looked up here.
  const bool by_name = program.find_first_of("/\\:") == std::string::npos;
  const std::wstring file = by_name ? FindProgram(os::Wide(program)) : L"";
  if (by_name && file.empty()) {
    const std::wstring self = ProgramPath();
    const size_t slash = self.find_last_of(L'\\');
    error = "which is not on the PATH nor beside " + os::Utf8(self.c_str() + slash + 1) + " in " +
            os::Utf8(self.substr(0, slash).c_str()) + ": put " + program +
            (HasExtension(os::Wide(program)) ? "" : ".exe") + " there or in a folder on the PATH";
    return Start::NotFound;
  }
  std::wstring line;
  AppendQuoted(line, by_name ? file : os::Wide(program));
  for (const std::string& a : args) AppendQuoted(line, os::Wide(a));

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE log = impl_->log != INVALID_HANDLE_VALUE ? impl_->log : null_out;

  // Only these three handles go to the child.
  HANDLE handles[3] = {null_in, null_out, log};
  SIZE_T size = 0;
  // The first call only measures the list; the second sets it up in memory that has to last until
  // the list is deleted.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<uint8_t> list_memory(size);
  auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  InitializeProcThreadAttributeList(list, 1, 0, &size);
  // Without a log, standard error is null_out again, and only the first two are listed so that no
  // handle appears twice. The list keeps a pointer to `handles`, which must outlive
  // CreateProcessW.
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                            (log == null_out ? 2 : 3) * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = null_in;
  si.StartupInfo.hStdOutput = null_out;
  si.StartupInfo.hStdError = log;
  si.lpAttributeList = list;

  // A job that ends the child when its last handle, ours, closes: when we end, however.
  impl_->job = CreateJobObjectW(nullptr, nullptr);
  if (impl_->job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(impl_->job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

  PROCESS_INFORMATION pi{};
  // No console of its own (no window pops up) and none shared: Ctrl+C reaches only us.
  const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP |
                      EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  // For a bare name the file found is passed outright, so the system does no search of its own; a
  // path is taken from the quoted start of the line. CreateProcessW may write into the line, hence
  // data().
  BOOL ok = CreateProcessW(by_name ? file.c_str() : nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                           &si.StartupInfo, &pi);
  // Taken at once, before the clean-up calls can replace the error.
  DWORD e = ok ? 0 : GetLastError();
  DeleteProcThreadAttributeList(list);
  CloseHandle(null_in);
  CloseHandle(null_out);
  if (!ok) {
    error = os::SystemMessage(e);
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Start::NotFound : Start::Failed;
  }
  // The child is still suspended, so it joins the job before it can run or start anything itself.
  if (impl_->job) AssignProcessToJobObject(impl_->job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  impl_->process = pi.hProcess;
  return Start::Started;
}

// Returns how many bytes were taken, 0 while the pipe is still busy or unconnected, -1 once it is
// broken or closed. At most kChunk goes at a time: of 3 MiB the first call takes 1,048,576 bytes,
// and the caller offers the rest again.
long ChildProcess::Write(int i, const uint8_t* data, size_t n) {
  Impl::Pipe& p = impl_->pipes[i];
  if (!impl_->Ready(p, false)) return p.broken || p.handle == INVALID_HANDLE_VALUE ? -1 : 0;
  if (n == 0) return 0;
  const size_t take = std::min(n, kChunk);
  // Copied because the write may go on after the return, when the caller's data may have changed.
  p.buffer.assign(data, data + take);
  ResetEvent(p.ov.hEvent);
  if (WriteFile(p.handle, p.buffer.data(), static_cast<DWORD>(take), nullptr, &p.ov)) {
    return static_cast<long>(take);
  }
  DWORD e = GetLastError();
  if (e == ERROR_IO_PENDING) {
    p.writing = true;
    return static_cast<long>(take);  // ours now: it goes out as the child reads
  }
  p.broken = true;  // ERROR_NO_DATA, ERROR_BROKEN_PIPE: the child has gone
  return -1;
}

// True means that a Write is worth trying, not that it will take data: a timeout gives true too.
// False means that a wanted pipe was found broken or closed, or that the child ended with one not
// ready.
bool ChildProcess::WaitWritable(const bool want[kInputs], int ms) {
  HANDLE events[kInputs];
  DWORD n = 0;
  for (int i = 0; i < kInputs; ++i) {
    Impl::Pipe& p = impl_->pipes[i];
    if (!want[i]) continue;
    if (impl_->Ready(p, false)) return true;
    if (p.broken || p.handle == INVALID_HANDLE_VALUE) return false;
    events[n++] = p.ov.hEvent;
  }
  if (n == 0) return true;
  // The child ending also ends the wait, though its pipes may not say so yet.
  if (impl_->process) events[n++] = impl_->process;
  DWORD r = WaitForMultipleObjects(n, events, FALSE, static_cast<DWORD>(ms));
  // The process handle is last, and the lowest signalled index is reported, so this is reached
  // only when no pipe was signalled. Each wanted pipe is then checked once more.
  if (impl_->process && r == WAIT_OBJECT_0 + n - 1) {
    for (int i = 0; i < kInputs; ++i) {
      if (want[i] && !impl_->Ready(impl_->pipes[i], false)) return false;
    }
  }
  return true;
}

// The child reads the end of its input after this, and later Writes give -1.
void ChildProcess::CloseInputs() {
  for (Impl::Pipe& p : impl_->pipes) impl_->Close(p);
}

// Leaves the process unreaped, so Wait can still fetch the exit code; 0 ms just asks.
bool ChildProcess::Ended(int ms) {
  return !impl_->process || WaitForSingleObject(impl_->process, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

// Waits without limit: a child that reads its inputs to the end needs CloseInputs first.
// Afterwards the process is reaped, and a second call says "did not start".
bool ChildProcess::Wait(std::string& why) {
  if (!impl_->process) {
    why = "did not start";
    return false;
  }
  WaitForSingleObject(impl_->process, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(impl_->process, &code);
  impl_->Reap();
  if (code == 0) return true;
  // Codes from here up are system error statuses: 0xC0000005, an access violation, gives "crashed
  // (0xc0000005)", while a plain 3 gives "failed (exit 3)".
  if (code >= 0xC0000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
    why = std::string("crashed (") + hex + ")";
  } else {
    why = "failed (exit " + std::to_string(code) + ")";
  }
  return false;
}

void ChildProcess::Kill() {
  if (!impl_->process) return;
  TerminateProcess(impl_->process, 1);
  WaitForSingleObject(impl_->process, 1000);
  impl_->Reap();
}

// The time so far of a child not yet reaped; -1 without one, as Reap has by then added its total
// to the os count.
double ChildProcess::CpuSeconds() const {
  FILETIME created, ended, kernel, user;
  if (!impl_->process || !GetProcessTimes(impl_->process, &created, &ended, &kernel, &user)) return -1;
  return Seconds(kernel) + Seconds(user);
}

// Stays true for a child that has ended by itself until Wait or Kill reaps it; Ended tells the two
// apart.
bool ChildProcess::Running() const { return impl_->process != nullptr; }

bool ChildProcess::WroteToStandardError() const {
  LARGE_INTEGER size;
  return impl_->log != INVALID_HANDLE_VALUE && GetFileSizeEx(impl_->log, &size) && size.QuadPart > 0;
}

std::string ChildProcess::LastErrorLine() {
  if (impl_->log == INVALID_HANDLE_VALUE) return "";
  std::string text;
  char buf[4096];
  // The child's inherited handle shares this file position; reading to the end puts it back at the
  // end.
  SetFilePointer(impl_->log, 0, nullptr, FILE_BEGIN);
  DWORD n;
  while (ReadFile(impl_->log, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  // Trailing blank lines are gone by now, so this is the last line with text: "a", "b" and an
  // empty line give "b".
  size_t nl = text.rfind('\n');
  std::string last = nl == std::string::npos ? text : text.substr(nl + 1);
  if (!last.empty() && last.back() == '\r') last.pop_back();
  return last;
}

}  // namespace platform
