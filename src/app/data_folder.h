// SPDX-License-Identifier: GPL-3.0-or-later
// Where the run's data files come from: one folder, chosen once at start.
#pragma once

#include <string>
#include <vector>

namespace app {

// The folders a run without --data looks in, first to last: the current folder, its
// data/, the installed data folder, then (a program run from its build tree, not
// installed) the sources' data/. Empty entries are left out.
std::vector<std::string> DataFolderOrder(const std::string& current, const std::string& installed,
                                         const std::string& source_tree);
// `given` when set; else the first folder of `order` that holds cfire.s3m; else the last
// that exists, so that the error names the folder a user would look in.
std::string ChooseDataFolder(const std::string& given, const std::vector<std::string>& order);
// The data folder chosen at configure time (FC_INSTALL_DATADIR); a relative one is
// taken from the running program's prefix, so a relocated install works. Empty when
// there is none.
std::string InstalledDataFolder();
// The sources' data/ when the running program is the one in its build tree, else empty.
std::string SourceTreeDataFolder();

}  // namespace app
