// SPDX-License-Identifier: GPL-3.0-or-later
// A child program fed through two pipes of its own, as the recorder runs ffmpeg: one
// header, a file per system (posix/child_process.cpp, windows/child_process.cpp).
// On POSIX the pipes are the child's descriptors 3 and 4 ("pipe:3", "pipe:4"); on
// Windows, which passes no descriptor past 2, two named pipes that the child opens by
// name. Its standard input and output are the null device, its standard error a
// temporary file, read back for the message when it fails. It runs in a group of its
// own, so Ctrl+C reaches only us, and it never outlives us on Windows (a job object).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class ChildProcess {
 public:
  static constexpr int kInputs = 2;

  // Makes the pipes. Throws ChildProcessError when the system gives none.
  ChildProcess();
  // Kills and waits for the child if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // How the child's command line names input `i`.
  std::string InputName(int i) const;

  enum class Start { Started, NotFound, Failed };
  // Starts `program` with `args`; `error` says why it failed. A name without a folder
  // is looked up on the PATH, on Windows first beside this program's own file; when it
  // is not found there, `error` says where it was looked for and where it could go.
  Start Launch(const std::string& program, const std::vector<std::string>& args, std::string& error);

  // Hands input `i` what it takes now without waiting: the count taken, 0 when the
  // pipe is full, -1 when the child no longer reads it.
  long Write(int i, const uint8_t* data, size_t n);
  // Waits up to `ms` for one of the inputs in `want` to take more; false when one of
  // them broke.
  bool WaitWritable(const bool want[kInputs], int ms);
  // Ends both inputs (what they took still reaches the child).
  void CloseInputs();

  // Waits up to `ms` for the child to end; true when it has (then Wait returns at once).
  bool Ended(int ms);
  // Waits for the child to end: true when it exited with 0, else `why` tells how it ended.
  bool Wait(std::string& why);
  // Ends the child at once and waits for it a little: one stuck in the kernel (a hung
  // network disk) is left to the system rather than holding us.
  void Kill();
  // CPU seconds the child has used so far; negative when the system does not say.
  double CpuSeconds() const;
  bool Running() const;

  // The last line the child wrote to its standard error; whether it wrote any yet.
  std::string LastErrorLine();
  bool WroteToStandardError() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

struct ChildProcessError {
  std::string message;
};

}  // namespace platform
