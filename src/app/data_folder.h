// Where the run's data files come from: one folder, chosen once at start.
#pragma once

#include <string>

namespace app {

// `--data DIR` when given; else the current directory when it holds cfire.s3m; else the
// installed share/firechronicle beside the program's bin/ folder.
std::string ChooseDataFolder(const std::string& given, const std::string& current,
                             const std::string& installed);
// share/firechronicle relative to the running program (a relocated install works).
std::string InstalledDataFolder();

}  // namespace app
