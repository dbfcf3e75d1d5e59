// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/os.h"
#include "platform/std_streams.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace platform::os {

namespace {

// Serves the program's start, signals, clocks and file access with direct POSIX calls. Most
// functions stand alone, but both file openers end in Stream, which turns a descriptor into a FILE
// or an errno value. Signals reach the program through one shared pointer, stored before OnSignal
// is registered so that a signal arriving at once finds it set.
void (*g_note)(int) = nullptr;

extern "C" void OnSignal(int sig) {
  if (g_note) g_note(sig);
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// The ascending order matters: by the time 1 is checked, 0 is open, so the lowest free descriptor
// is 1.
void OpenStandardStreamsHere() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor, which is this one.
    int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) close(got);
  }
}

// Takes over the descriptor. The errno value is saved before close, which may change it.
FILE* Stream(int fd, int& error) {
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    error = errno;
    close(fd);
  }
  return f;
}

}  // namespace

std::vector<std::string> StartProgram(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void InstallInterruptHandlers(void (*note)(int signal)) {
  g_note = note;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // A read or write that the signal cuts short goes on; the run ends at its next wait.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // The terminal closed: the same clean end as SIGTERM.
  sigaction(SIGHUP, &sa, nullptr);
  // A reader that went away makes a write fail (EPIPE), reported like any other, instead
  // of ending us with the partial files left behind.
  signal(SIGPIPE, SIG_IGN);
  ReportOversizedWrites();
}

bool MessagesSeen() { return true; }  // a terminal, a log or the desktop's journal

void ShowMessage(const std::string&, const std::string& text) { std::fputs((text + "\n").c_str(), stderr); }

std::string ProgramFile() {
  std::error_code ec;
  // Where there is no such link to read, the error code is set and the result is empty.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

void SleepNs(int64_t ns) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // An absolute deadline lets an interrupted sleep resume without growing longer. At 10.7 s with
  // ns = 1500000000, the deadline splits into 12 s and 200000000 ns.
  int64_t at = static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec + ns;
  ts.tv_sec = static_cast<time_t>(at / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(at % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

bool ReservedDeviceName(const std::string&) { return false; }  // devices live in /dev

FileInfo InfoOf(const std::string& path) {
  FileInfo info;
  struct stat st {};
  // stat follows symbolic links, so a link has its target's identity and a dangling one does not
  // exist.
  if (stat(path.c_str(), &st) != 0) return info;
  info.exists = true;
  info.regular = S_ISREG(st.st_mode);
  info.directory = S_ISDIR(st.st_mode);
  info.volume = static_cast<uint64_t>(st.st_dev);
  info.index = static_cast<uint64_t>(st.st_ino);
  return info;
}

FILE* CreateNewFile(const std::string& path, int& error) {
  return Stream(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666), error);
}

FILE* OpenForWriting(const std::string& path, bool truncate, int& error) {
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | (truncate ? O_TRUNC : 0));
  // Non-blocking mode served only the open; left on, a full pipe would fail later writes with
  // EAGAIN.
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return Stream(fd, error);
}

bool IsStandardOutput(const std::string& path) {
  if (path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1") return true;
  struct stat one {}, named {};
  return fstat(1, &one) == 0 && stat(path.c_str(), &named) == 0 && one.st_dev == named.st_dev &&
         one.st_ino == named.st_ino;
}

FILE* OpenStandardOutput(int& error) { return Stream(fcntl(1, F_DUPFD_CLOEXEC, 3), error); }

bool RenameReplacing(const std::string& from, const std::string& to, std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = std::strerror(errno);
  return false;
}

void RaiseSoundThread() {
  // Low in the realtime range: above every ordinary thread, below the system's own.
  sched_param p{};
  p.sched_priority = sched_get_priority_min(SCHED_RR) + 9;
  pthread_setschedparam(pthread_self(), SCHED_RR, &p);
}

}  // namespace platform::os

namespace platform {

void OpenStandardStreams() { os::OpenStandardStreamsHere(); }

// An ignored signal stays ignored through exec, so programs started afterwards inherit this.
void ReportOversizedWrites() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace platform
