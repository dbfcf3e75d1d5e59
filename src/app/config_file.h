// SPDX-License-Identifier: GPL-3.0-or-later
// The config file: one long option a line, read before the command line, which wins.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/options.h"

namespace app {

using EnvLookup = std::function<const char*(const char*)>;

// $XDG_CONFIG_HOME/firechronicle/firechronicle.conf, else ~/.config/...; on Windows
// %APPDATA%\firechronicle\firechronicle.conf. Empty when none of those is set.
std::string ConfigFilePath(const EnvLookup& env);
// The rule and, when known, where it points now: for --help.
std::string ConfigFileShown();

// The options of the config file at `path` (none when it does not exist), then `args`.
// A bad line throws UsageError naming the file and the line. --no-config among `args`
// leaves the file unread.
Options ParseWithConfig(const std::vector<std::string>& args, const std::string& path);

}  // namespace app
