// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/part_file.h"

#include <cerrno>
#include <cstring>

#include "platform/os.h"

namespace output {

namespace os = platform::os;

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
    int error = 0;
    if (FILE* f = os::CreateNewFile(path, error)) {
      std::fclose(f);
      return path;
    }
    if (error != EEXIST) throw OutputError{CannotWrite(target, error)};
  }
  throw OutputError{"cannot write " + target + ": every name " + target + ".part... is taken"};
}

PartFile::PartFile(std::string target) : target_(std::move(target)) {
  int error = 0;
  if (os::IsStandardOutput(target_)) {
    // Where standard output stands, in order: reopened, a file would be written from
    // its start again.
    file_ = os::OpenStandardOutput(error);
    if (!file_) throw OutputError{CannotWrite(target_, error)};
    return;
  }
  // /dev/stdout and /dev/fd/N name whatever the descriptor is, a file or a pipe: the
  // descriptor is written, never a file beside it.
  const os::FileInfo info = os::InfoOf(target_);
  const bool special = info.exists && (!info.regular || target_.rfind("/dev/", 0) == 0);
  if (special && info.directory) throw OutputError{CannotWrite(target_, EISDIR)};
  if (special) {
    // A pipe without a reader would hold the open for ever: refuse it instead.
    file_ = os::OpenForWriting(target_, info.regular, error);
    if (!file_ && error == ENXIO) throw OutputError{"cannot write " + target_ + ": no one reads the pipe"};
    if (!file_) throw OutputError{CannotWrite(target_, error)};
  } else {
    temp_ = ReservePartPath(target_);
    file_ = os::OpenForWriting(temp_, true, error);
    if (!file_) {
      std::remove(temp_.c_str());
      throw OutputError{CannotWrite(target_, error)};
    }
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
  std::string why;
  if (!temp_.empty() && !os::RenameReplacing(temp_, target_, why)) {
    std::remove(temp_.c_str());
    throw OutputError{"cannot move " + temp_ + " to " + target_ + ": " + why};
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

}  // namespace output
