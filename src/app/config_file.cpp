// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/config_file.h"

#include <cstdlib>
#include <fstream>

namespace app {

namespace {

// Cuts blanks at both ends; '\r' counts as one, so a file with CRLF line ends reads the same. A
// string of blanks alone has no first non-blank and gives "".
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace

std::string ConfigFilePath(const EnvLookup& env) {
  // An unset variable and an empty one count alike, so either falls through to the next choice.
  auto set = [&](const char* name) -> std::string {
    const char* v = env(name);
    return v && *v ? v : "";
  };
#ifdef _WIN32
  if (std::string appdata = set("APPDATA"); !appdata.empty()) return appdata + "\\firechronicle\\firechronicle.conf";
  return "";
#else
  if (std::string xdg = set("XDG_CONFIG_HOME"); !xdg.empty()) return xdg + "/firechronicle/firechronicle.conf";
  if (std::string home = set("HOME"); !home.empty()) return home + "/.config/firechronicle/firechronicle.conf";
  return "";
#endif
}

std::string ConfigFileShown() {
  std::string now = ConfigFilePath([](const char* n) { return std::getenv(n); });
#ifdef _WIN32
  std::string rule = "  %APPDATA%\\firechronicle\\firechronicle.conf";
#else
  std::string rule = "  $XDG_CONFIG_HOME/firechronicle/firechronicle.conf, else\n"
                     "  ~/.config/firechronicle/firechronicle.conf";
#endif
  // The resolved path is added only when the environment yields one.
  return rule + (now.empty() ? "" : "\n  (here: " + now + ")");
}

// The file's lines go into the options first and the arguments after them, into the same object. A
// UsageError from a line carries "path:line: " in front.
Options ParseWithConfig(const std::vector<std::string>& args, const std::string& path) {
  Options o;
  bool read = !path.empty();
  // --no-config has to be found before the file is opened; after "--" it no longer counts.
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--no-config") read = false;
  }
  std::ifstream in;
  // A file that can't be opened is no error: the loop below then reads no lines.
  if (read) in.open(path);
  int n = 0;
  for (std::string line; in && std::getline(in, line);) {
    ++n;
    // A '#' at the start or after a space begins a comment; inside a word it is the word's.
    for (size_t at = line.find('#'); at != std::string::npos; at = line.find('#', at + 1)) {
      // With "a#b # c" the '#' at 1 follows 'a' and stays; the one at 4 follows a space, leaving
      // "a#b ".
      if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') {
        line.erase(at);
        break;
      }
    }
    line = Trim(line);
    if (line.empty()) continue;
    const std::string where = path + ":" + std::to_string(n) + ": ";
    const size_t eq = line.find('=');
    // Without a '=', eq is npos and the whole line is the name.
    const std::string name = Trim(line.substr(0, eq));
    bool takes_value = false;
    if (!IsLongOption(name, &takes_value) || name == "help" || name == "version" || name == "list-scenes" ||
        name == "no-config") {
      throw UsageError{where + "'" + name + "' is not an option the config file takes"};
    }
    if (eq == std::string::npos && takes_value) throw UsageError{where + name + " needs a value: '" + name + " = ...'"};
    if (eq != std::string::npos && !takes_value) throw UsageError{where + name + " takes no value"};
    std::string arg = "--" + name;
    // Two appends: GCC 12 at -O3 takes "=" + a temporary for an overlapping copy (-Wrestrict).
    if (eq != std::string::npos) arg.append("=").append(Trim(line.substr(eq + 1)));
    try {
      ApplyOptions(o, {arg});
    } catch (const UsageError& e) {
      throw UsageError{where + e.reason};
    }
  }
  ApplyOptions(o, args);
  return o;
}

}  // namespace app
