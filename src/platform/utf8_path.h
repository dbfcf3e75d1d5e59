// SPDX-License-Identifier: GPL-3.0-or-later
// File names are UTF-8 strings throughout the program. std::filesystem on Windows
// reads a plain string in another code page, so paths are made and read as char8_t,
// which every system takes as UTF-8 (on Linux the bytes pass unchanged).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

inline std::filesystem::path PathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8Of(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace platform
