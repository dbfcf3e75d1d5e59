// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/data_folder.h"

#include <filesystem>

#include "frame/data_files.h"
#include "platform/os.h"
#include "platform/utf8_path.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// Settles which folder a run reads its data from by listing candidates and probing the disk. The
// installed and source folders are worked out from the running program's location, and either may
// come back empty. They join the ordered list, which the final choice then walks. A folder counts
// as holding the module when the lookup of cfire.s3m does not throw.
bool HoldsModule(const std::string& folder) {
  try {
    frame::FindDataFile(folder, "cfire.s3m");
    return true;
  } catch (const frame::DataFileError&) {
    return false;
  }
}

fs::path RunningProgram() { return platform::PathOf(platform::os::ProgramFile()); }

}  // namespace

std::vector<std::string> DataFolderOrder(const std::string& current, const std::string& installed,
                                         const std::string& source_tree) {
  const fs::path beside = (platform::PathOf(current) / "data").lexically_normal();
  std::vector<std::string> order = {current, platform::Utf8Of(beside)};
  for (const std::string& f : {installed, source_tree}) {
    if (!f.empty()) order.push_back(f);
  }
  return order;
}

std::string ChooseDataFolder(const std::string& given, const std::vector<std::string>& order) {
  if (!given.empty()) return given;
  for (const std::string& f : order) {
    if (HoldsModule(f)) return f;
  }
  // Walks backwards: with {".", "data", "/usr/share/x"} and no module anywhere, an existing
  // /usr/share/x is taken before the current folder.
  for (auto f = order.rbegin(); f != order.rend(); ++f) {
    std::error_code ec;
    if (fs::is_directory(platform::PathOf(*f), ec)) return *f;
  }
  return order.empty() ? std::string(".") : order.front();
}

std::string InstalledDataFolder() {
  fs::path exe = RunningProgram();
  if (exe.empty()) return {};
  std::error_code ec;
  fs::path share = FC_INSTALL_DATADIR;
  if (share.is_relative()) {
    // The prefix is the program's folder less the install's bin folder (bin, games, ...).
    const fs::path bindir = FC_INSTALL_BINDIR;
    fs::path prefix = exe.parent_path();
    // With a bin folder of "bin", a program in /opt/x/bin gets the prefix /opt/x; "games/bin"
    // would drop two levels.
    for (const fs::path& part : bindir) {
      if (part != ".") prefix = prefix.parent_path();
    }
    share = prefix / share;
  }
  if (!fs::is_directory(share, ec)) return {};
  return platform::Utf8Of(share.lexically_normal());
}

std::string SourceTreeDataFolder() {
#if defined(FC_BUILD_TREE) && defined(FC_SOURCE_DATA)
  // An installed copy lies outside the build tree, so it never reads the sources.
  fs::path exe = RunningProgram();
  if (exe.empty()) return {};
  std::error_code ec;
  fs::path tree = fs::weakly_canonical(FC_BUILD_TREE, ec);
  if (ec) return {};
  fs::path rel = fs::weakly_canonical(exe, ec).lexically_relative(tree);
  // Tree /b and program /usr/bin/p give "../usr/bin/p", which is outside. An empty result means no
  // relative path exists, as between two Windows drives.
  if (ec || rel.empty() || *rel.begin() == "..") return {};
  return FC_SOURCE_DATA;
#else
  return {};
#endif
}

}  // namespace app
