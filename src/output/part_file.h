// SPDX-License-Identifier: GPL-3.0-or-later
// An output file written whole or not at all. It is written under a name of its own
// beside the target (FILE.part, or FILE.part.2 and on when the user has a file of that
// name, which is never touched), every write is checked, and it is moved into place only
// when complete; a failure removes it and says which file and why. A target that is no
// regular file (a pipe, /dev/null, /dev/full, a terminal) cannot be replaced and is
// written directly, with the same checks; standard output ("-", /dev/stdout or the file
// it is) is written where it stands, in order.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "output/output_error.h"

namespace output {

// Creates, exclusively, an empty file beside `target` that no other file had the name
// of, and returns its name. Throws OutputError.
std::string ReservePartPath(const std::string& target);

class PartFile {
 public:
  // Throws OutputError naming the target and the system's reason.
  explicit PartFile(std::string target);
  // Without Commit: the partial file is removed.
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  FILE* Stream() const { return file_; }
  // A regular file, written under its temporary name: it can seek back.
  bool Seekable() const { return !temp_.empty(); }
  const std::string& Target() const { return target_; }
  const std::string& TemporaryPath() const { return temp_; }

  // Throws OutputError when the bytes cannot all be written.
  void Write(const void* data, size_t size);
  // Raises OutputError when an earlier write through Stream() failed.
  void Check();
  // Flushes, closes and moves the file into place. Throws OutputError.
  void Commit();
  // Closes and removes the partial file.
  void Discard();

 private:
  [[noreturn]] void Fail(int error);

  std::string target_;
  std::string temp_;  // empty: written directly
  FILE* file_ = nullptr;
};

}  // namespace output
