// SPDX-License-Identifier: GPL-3.0-or-later
// For tests that run the program through a script (an X server, a browser) and read
// back the files the script left.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <stdlib.h>

namespace testing_support {

// The whole file, or "" when it cannot be read.
inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Whether the shell finds `tool`.
inline bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A new folder of its own under the temporary folder, so that runs of a test from
// other build folders at the same time do not write into each other's files; "" when
// none can be made.
inline std::string FreshDir(const std::string& stem) {
  std::string path = (std::filesystem::temp_directory_path() / (stem + "_XXXXXX")).string();
  return mkdtemp(path.data()) ? path : "";
}

}  // namespace testing_support
