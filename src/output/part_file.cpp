// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>


namespace platform {

namespace {

std::string CannotWrite(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

}  // namespace

std::string ReservePartPath(const std::string& target) {
  for (int n = 1; n < 1000; ++n) {
    // Appended, not "." + number: GCC 12 at -O3 sees a false overlap in that.
    std::string path = target + ".part";
    if (n > 1) path.append(".").append(std::to_string(n));
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) throw OutputError{CannotWrite(target, errno)};
  }
  throw OutputError{"cannot write " + target + ": every name " + target + ".part... is taken"};
}

PartFile::PartFile(std::string target) : target_(std::move(target)) {
  struct stat st {};
  // /dev/stdout and /dev/fd/N name whatever the descriptor is, a file or a pipe: the
  // descriptor is written, never a file beside it.
  const bool exists = stat(target_.c_str(), &st) == 0;
  const bool special = exists && (!S_ISREG(st.st_mode) || target_.rfind("/dev/", 0) == 0);
  if (special && S_ISDIR(st.st_mode)) throw OutputError{CannotWrite(target_, EISDIR)};
  int fd;
  if (special) {
    // A pipe without a reader would hold the open for ever: refuse it instead.
    fd = open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | (S_ISREG(st.st_mode) ? O_TRUNC : 0));
    if (fd < 0 && errno == ENXIO) throw OutputError{"cannot write " + target_ + ": no one reads the pipe"};
    if (fd < 0) throw OutputError{CannotWrite(target_, errno)};
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  } else {
    temp_ = ReservePartPath(target_);
    fd = open(temp_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      std::remove(temp_.c_str());
      throw OutputError{CannotWrite(target_, e)};
    }
  }
  file_ = fdopen(fd, "wb");
  if (!file_) {
    int e = errno;
    close(fd);
    if (!temp_.empty()) std::remove(temp_.c_str());
    throw OutputError{CannotWrite(target_, e)};
  }
}

PartFile::~PartFile() { Discard(); }

void PartFile::Write(const void* data, size_t size) {
  if (!file_) return;
  if (std::fwrite(data, 1, size, file_) != size) Fail(errno);
}

void PartFile::Check() {
  if (file_ && std::ferror(file_)) Fail(errno != 0 ? errno : EIO);
}

void PartFile::Commit() {
  if (!file_) return;
  Check();
  if (std::fflush(file_) != 0) Fail(errno);
  FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) {
    int e = errno;
    if (!temp_.empty()) std::remove(temp_.c_str());
    throw OutputError{CannotWrite(target_, e)};
  }
  if (!temp_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0) {
    int e = errno;
    std::remove(temp_.c_str());
    throw OutputError{"cannot move " + temp_ + " to " + target_ + ": " + std::strerror(e)};
  }
  temp_.clear();
}

void PartFile::Discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
}

void PartFile::Fail(int error) {
  if (error == 0) error = EIO;
  Discard();
  throw OutputError{CannotWrite(target_, error)};
}

}  // namespace platform
