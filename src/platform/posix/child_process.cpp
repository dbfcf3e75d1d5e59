// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Starts a helper program and feeds it through pipes that never block the caller. The constructor
// makes the pipes and a temporary log, Launch gives the child its ends, and the caller then
// alternates Write and WaitWritable, ends the data with CloseInputs and collects the result with
// Wait. Ended is where the child is reaped; Wait and Kill both go through it and then clear the
// pid, which with the reaped flag tells the other methods whether a child is running.
extern char** environ;

namespace platform {

namespace {

constexpr int kFirstInputFd = 3;

// A descriptor moved above the ones the child gets (0..4), so the dup2s cannot collide.
int Lift(int fd) {
  // The copy closes on exec, so the child keeps only what the dup2 actions in Launch make.
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return high;
}

// SIGPIPE held back while writing: a pipe whose reader died gives EPIPE, not a kill.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigpipeHeld() {
    // A SIGPIPE pending before we blocked it is not ours, so it is left for its owner.
    if (!was_pending_) {
      // Take the SIGPIPE our own writes raised, if any, before unblocking.
      timespec zero{};
      while (sigtimedwait(&set_, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t set_;
  sigset_t old_;
  bool was_pending_ = false;
};

}  // namespace

// -1 marks a descriptor that is closed or a child that is not there. A pid with `reaped` set is a
// child that ended but whose result Wait has not yet taken.
struct ChildProcess::Impl {
  int write_fd[kInputs] = {-1, -1};
  int read_fd[kInputs] = {-1, -1};  // the child's ends, until it has them
  int log_fd = -1;
  pid_t pid = -1;
  bool reaped = false;  // Ended saw it go; `status` says how
  int status = 0;

  void CloseReadEnds() {
    for (int& fd : read_fd) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {
  for (int i = 0; i < kInputs; ++i) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) throw ChildProcessError{std::string("no pipe: ") + std::strerror(errno)};
    impl_->read_fd[i] = Lift(p[0]);
    impl_->write_fd[i] = Lift(p[1]);
    // Only our end is nonblocking: the child's reads still wait for data, while a full pipe makes
    // Write return 0.
    fcntl(impl_->write_fd[i], F_SETFL, O_NONBLOCK);
  }
  // A deeper video pipe means fewer wake-ups; the default works too.
  fcntl(impl_->write_fd[0], F_SETPIPE_SZ, 1 << 20);
  FILE* log = std::tmpfile();
  if (log) {
    impl_->log_fd = Lift(dup(fileno(log)));
    std::fclose(log);
  }
}

ChildProcess::~ChildProcess() {
  if (impl_->pid > 0) Kill();
  CloseInputs();
  impl_->CloseReadEnds();
  if (impl_->log_fd >= 0) close(impl_->log_fd);
}

std::string ChildProcess::InputName(int i) const { return "pipe:" + std::to_string(kFirstInputFd + i); }

ChildProcess::Start ChildProcess::Launch(const std::string& program, const std::vector<std::string>& args,
                                         std::string& error) {
  std::vector<std::string> all = args;
  all.insert(all.begin(), program);
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, which must stay unchanged until the spawn.
  for (std::string& s : all) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (impl_->log_fd >= 0) posix_spawn_file_actions_adddup2(&actions, impl_->log_fd, 2);
  for (int i = 0; i < kInputs; ++i) {
    posix_spawn_file_actions_adddup2(&actions, impl_->read_fd[i], kFirstInputFd + i);
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group: Ctrl+C reaches only us, and we end the child ourselves.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigmask(&attr, &none);
  // Ignored signals stay ignored across exec, and this program ignores SIGPIPE, so the child gets
  // the defaults back.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  int rc = posix_spawnp(&impl_->pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While we held a read end, a dead child would never show as EPIPE. They go on failure too, so
  // another attempt needs a new ChildProcess.
  impl_->CloseReadEnds();
  if (rc == 0) return Start::Started;
  impl_->pid = -1;
  error = std::strerror(rc);
  if (rc == ENOENT && program.find('/') == std::string::npos) error = "which is not on the PATH: install it";
  return rc == ENOENT ? Start::NotFound : Start::Failed;
}

// Returns the bytes taken, which may be fewer than `n`, 0 when the pipe is full, and -1 when it is
// closed or broken.
long ChildProcess::Write(int i, const uint8_t* data, size_t n) {
  SigpipeHeld held;
  const int fd = impl_->write_fd[i];
  if (fd < 0) return -1;
  for (;;) {
    ssize_t w = write(fd, data, n);
    if (w >= 0) return static_cast<long>(w);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;  // EPIPE: the child has gone
  }
}

// True means try Write again, not that there is room: a timeout or a signal also gives true. False
// means a reader has gone or poll failed.
bool ChildProcess::WaitWritable(const bool want[kInputs], int ms) {
  pollfd fds[kInputs];
  nfds_t n = 0;
  for (int i = 0; i < kInputs; ++i) {
    if (want[i] && impl_->write_fd[i] >= 0) fds[n++] = {impl_->write_fd[i], POLLOUT, 0};
  }
  if (n == 0) return true;
  if (poll(fds, n, ms) < 0) return errno == EINTR;
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].revents & (POLLERR | POLLHUP)) return false;
  }
  return true;
}

// The child sees end of file only once these are closed, so a child that reads to the end needs
// this before Wait.
void ChildProcess::CloseInputs() {
  for (int& fd : impl_->write_fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

bool ChildProcess::Ended(int ms) {
  if (impl_->pid <= 0 || impl_->reaped) return true;
  // Looks first and sleeps after, so `ms` of 0 is a single check. With 12 it looks at 0, 5, 10 and
  // 15, then gives up.
  for (int waited = 0;; waited += 5) {
    int status = 0;
    pid_t r = waitpid(impl_->pid, &status, WNOHANG);
    if (r == impl_->pid || (r < 0 && errno != EINTR)) {
      impl_->reaped = true;
      // If waitpid itself fails the exit status is unknown; -1 does not read as exit 0, so Wait
      // reports a failure.
      impl_->status = r < 0 ? -1 : status;
      return true;
    }
    if (waited >= ms) return false;
    usleep(5000);
  }
}

bool ChildProcess::Wait(std::string& why) {
  if (impl_->pid <= 0) {
    why = "it did not start";
    return false;
  }
  while (!Ended(1000)) {
  }
  const int status = impl_->status;
  impl_->pid = -1;
  impl_->reaped = false;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  why = WIFSIGNALED(status) ? "was killed by signal " + std::to_string(WTERMSIG(status))
                            : "failed (exit " + std::to_string(WEXITSTATUS(status)) + ")";
  return false;
}

void ChildProcess::Kill() {
  if (impl_->pid <= 0) return;
  if (!impl_->reaped) kill(impl_->pid, SIGKILL);  // a reaped number may be another's now
  // Collects the killed child so that it does not linger as a zombie, but waits only about a
  // second.
  Ended(1000);
  impl_->pid = -1;
  impl_->reaped = false;
}

double ChildProcess::CpuSeconds() const {
  if (impl_->pid <= 0 || impl_->reaped) return -1;
  // Fields 14 and 15 of /proc/PID/stat, after the name in parentheses.
  FILE* f = std::fopen(("/proc/" + std::to_string(impl_->pid) + "/stat").c_str(), "r");
  if (!f) return -1;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // The name may itself hold spaces or parentheses, so counting starts after the last one. Eleven
  // fields, 3 to 13, are then skipped.
  const char* p = std::strrchr(buf, ')');
  unsigned long long utime = 0, stime = 0;
  if (!p || std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return -1;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Tells what the last Ended call found; it does not ask the system itself.
bool ChildProcess::Running() const { return impl_->pid > 0 && !impl_->reaped; }

bool ChildProcess::WroteToStandardError() const {
  struct stat st {};
  return impl_->log_fd >= 0 && fstat(impl_->log_fd, &st) == 0 && st.st_size > 0;
}

std::string ChildProcess::LastErrorLine() {
  if (impl_->log_fd < 0) return "";
  std::string text;
  char buf[4096];
  // The child wrote through this same file offset, so without the rewind the read would start
  // where its text ends.
  lseek(impl_->log_fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(impl_->log_fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  // Trailing blanks are gone by now, so "a\nb\n" gives "b" rather than an empty line.
  size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

}  // namespace platform
