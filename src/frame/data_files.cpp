// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame/data_files.h"

#include <cerrno>
#include <filesystem>

namespace frame {

namespace {

// ASCII only, whatever the locale: the names are the demo's own.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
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
  // One file per name, whatever the spelling: the all-lower-case one when there is one
  // (found without listing the folder), else the first match in byte order.
  const std::string wanted = Lower(name);
  fs::path lower = folder / wanted;
  if (fs::exists(fs::symlink_status(lower, ec))) return lower.string();
  fs::directory_iterator it(folder, ec);
  if (ec) {
    // A folder that may be searched but not listed still has the names as spelled.
    fs::path exact = folder / name;
    if (fs::exists(fs::symlink_status(exact, ec))) return exact.string();
    throw DataFileError{ec == std::errc::permission_denied ? kDosAccessDenied : kDosPathNotFound};
  }
  std::string found, found_name;
  for (const fs::directory_entry& e : it) {
    std::string n = e.path().filename().string();
    if (Lower(n) == wanted && (found.empty() || n < found_name)) {
      found = e.path().string();
      found_name = n;
    }
  }
  if (found.empty()) throw DataFileError{kDosFileNotFound};
  return found;
}

}  // namespace frame
