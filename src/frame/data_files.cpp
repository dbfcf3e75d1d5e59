// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame/data_files.h"

#include <cerrno>
#include <filesystem>

#include "platform/utf8_path.h"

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

bool SameDataName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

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
  fs::path folder = dir.empty() ? fs::path(".") : platform::PathOf(dir);
  if (!fs::is_directory(folder, ec)) throw DataFileError{kDosPathNotFound};
  // One file per name, whatever the spelling: the all-lower-case one when there is one,
  // else the first match in byte order. The listing says how each is spelled, also
  // where the file system ignores case (Windows) and a lower-case open would find any.
  const std::string wanted = Lower(name);
  fs::directory_iterator it(folder, ec);
  if (ec) {
    // A folder that may be searched but not listed: the names as spelled.
    const bool denied = ec == std::errc::permission_denied;
    for (const std::string& n : {wanted, name}) {
      fs::path p = folder / platform::PathOf(n);
      if (fs::exists(fs::symlink_status(p, ec))) return platform::Utf8Of(p);
    }
    throw DataFileError{denied ? kDosAccessDenied : kDosPathNotFound};
  }
  std::string found, found_name;
  for (const fs::directory_entry& e : it) {
    std::string n = platform::Utf8Of(e.path().filename());
    if (SameDataName(n, wanted) && (found.empty() || n == wanted || (found_name != wanted && n < found_name))) {
      found = platform::Utf8Of(e.path());
      found_name = n;
    }
  }
  if (found.empty()) throw DataFileError{kDosFileNotFound};
  return found;
}

}  // namespace frame
