// SPDX-License-Identifier: GPL-3.0-or-later
// The file names Windows keeps for its devices. Opened for writing, "aux.wav" or
// "com1.wav" is the serial port, not a file, and the write blocks or goes nowhere.
// A pure rule, so that it is tested on every system; only the Windows build uses it.
#pragma once

#include <string_view>

namespace platform {

// The last part of `path` names a device: aux, con, nul, prn, com1..com9 or lpt1..lpt9
// in any case, with any extension or trailing spaces, also after a drive ("C:nul").
inline bool IsWindowsDeviceName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);  // a drive's current folder
  name = name.substr(0, name.find_first_of(".:"));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  char n[5] = {};
  if (name.size() != 3 && name.size() != 4) return false;
  for (size_t i = 0; i < name.size(); ++i) n[i] = lower(name[i]);
  const std::string_view s(n, name.size());
  if (s == "aux" || s == "con" || s == "nul" || s == "prn") return true;
  return s.size() == 4 && (s.substr(0, 3) == "com" || s.substr(0, 3) == "lpt") && s[3] >= '1' && s[3] <= '9';
}

}  // namespace platform
