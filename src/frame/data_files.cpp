// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame/data_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

namespace frame {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

int DosOpenError(int errno_value) {
  switch (errno_value) {
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR: return kDosPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kDosAccessDenied;
    default: return kDosReadFault;
  }
}

std::string FindDataFile(const std::string& dir, const std::string& name) {
  namespace fs = std::filesystem;
  // A name only: anything that would leave the folder is not found.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) {
    throw DataFileError{kDosFileNotFound};
  }
  std::error_code ec;
  fs::path folder = dir.empty() ? fs::path(".") : fs::path(dir);
  if (!fs::is_directory(folder, ec)) throw DataFileError{kDosPathNotFound};
  fs::path exact = folder / name;
  if (fs::exists(fs::symlink_status(exact, ec))) return exact.string();
  const std::string wanted = Lower(name);
  fs::directory_iterator it(folder, ec);
  if (ec) throw DataFileError{ec == std::errc::permission_denied ? kDosAccessDenied : kDosPathNotFound};
  std::string found;
  for (const fs::directory_entry& e : it) {
    std::string n = e.path().filename().string();
    if (Lower(n) == wanted && (found.empty() || n < found)) found = e.path().string();
  }
  if (found.empty()) throw DataFileError{kDosFileNotFound};
  return found;
}

}  // namespace frame
