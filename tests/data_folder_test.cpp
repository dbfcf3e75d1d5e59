// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>

#include "app/data_folder.h"
#include "helpers/s3m_fixture.h"

namespace {

// Folders compared as paths: Windows writes a joined folder with its own separator.
std::vector<std::filesystem::path> Paths(const std::vector<std::string>& folders) {
  return std::vector<std::filesystem::path>(folders.begin(), folders.end());
}

}  // namespace

TEST(DataFolder, SearchOrderIsCurrentItsDataInstalledThenSources) {
  EXPECT_EQ(Paths(app::DataFolderOrder(".", "/usr/share/firechronicle", "/src/data")),
            Paths({".", "data", "/usr/share/firechronicle", "/src/data"}));
  EXPECT_EQ(Paths(app::DataFolderOrder("/home/u", "", "")), Paths({"/home/u", "/home/u/data"}));
}

TEST(DataFolder, OneFolderChosenInOrder) {
  namespace fs = std::filesystem;
  const std::string root = testing_support::TempDir("df_order");
  // a: holds the module; b: its data/ does; c: nothing; installed and sources hold it.
  for (const char* d : {"a", "b/data", "c", "installed", "sources"}) fs::create_directories(root + "/" + d);
  for (const char* f : {"a/CFIRE.S3M", "b/data/cfire.s3m", "installed/cfire.s3m", "sources/cfire.s3m"}) {
    testing_support::WriteFile(root + "/" + f, {1});
  }
  const std::string a = root + "/a", b = root + "/b", c = root + "/c";
  const std::string inst = root + "/installed", src = root + "/sources", gone = root + "/gone";
  const struct {
    std::string given, current, installed, source_tree, chosen;
  } cases[] = {
      {"given", a, inst, src, "given"},  // --data is taken as it is, even when the current folder has data
      {"", a, inst, src, a},
      {"", b, inst, src, b + "/data"},
      {"", c, inst, src, inst},
      {"", c, "", src, src},     // run from the build tree, not installed
      {"", c, gone, gone, c},    // nothing anywhere: the current folder, which fails clearly
      {"", c, inst + "/x", "", c},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(std::filesystem::path(
                  app::ChooseDataFolder(k.given, app::DataFolderOrder(k.current, k.installed, k.source_tree))),
              std::filesystem::path(k.chosen))
        << k.current << " " << k.installed << " " << k.source_tree;
  }
}

TEST(DataFolder, TheBuildTreeProgramFallsBackToTheSources) {
  // This test runs from the build tree; an installed copy of the program would not.
  EXPECT_EQ(app::SourceTreeDataFolder(), FC_DATA_DIR);
}
