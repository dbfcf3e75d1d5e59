#include <gtest/gtest.h>

#include "app/data_folder.h"
#include "helpers/s3m_fixture.h"

TEST(DataFolder, OneFolderChosenInOrder) {
  std::string with = testing_support::TempDir("df_with");
  std::string without = testing_support::TempDir("df_without");
  testing_support::WriteFile(with + "/CFIRE.S3M", {1});
  const struct { std::string given, current, installed, chosen; } cases[] = {
      {"given", with, "/usr/share/firechronicle", "given"},
      {"", with, "/usr/share/firechronicle", with},
      {"", without, "/usr/share/firechronicle", "/usr/share/firechronicle"},
      {"", without, "", without},  // not installed: the current folder, which fails clearly
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::ChooseDataFolder(c.given, c.current, c.installed), c.chosen);
  }
}
