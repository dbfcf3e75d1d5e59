// SPDX-License-Identifier: GPL-3.0-or-later
// The config file: where it is read, what a line may say, and that the command line wins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/config_file.h"
#include "app/run.h"
#include "helpers/s3m_fixture.h"

namespace {

// The counter gives each call its own file name (c1.conf, c2.conf and so on), so a row of the
// table cannot read text left by an earlier row.
std::string WriteConf(const std::string& text) {
  static int n = 0;
  const std::string path = testing_support::TempDir("config_file") + "/c" + std::to_string(++n) + ".conf";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the caller gets its path.
  std::ofstream(path) << text;
  return path;
}

}  // namespace

// The lookup takes the environment as a function, so each row supplies its variables from a map
// and the process's own environment stays untouched. An empty XDG_CONFIG_HOME counts as unset and
// falls back to HOME; with no usable variable the path is empty.
TEST(ConfigFile, WhereItIsRead) {
  const struct {
    std::map<std::string, std::string> env;
    std::string path;
  } cases[] = {
#ifdef _WIN32
      {{{"APPDATA", "C:\\Users\\a\\AppData\\Roaming"}}, "C:\\Users\\a\\AppData\\Roaming\\firechronicle\\firechronicle.conf"},
      {{{"HOME", "/h"}}, ""},
#else
      {{{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x/firechronicle/firechronicle.conf"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}}, "/h/.config/firechronicle/firechronicle.conf"},
      {{{"HOME", "/h"}}, "/h/.config/firechronicle/firechronicle.conf"},
      {{}, ""},
#endif
  };
  for (const auto& c : cases) {
    // Like getenv, this gives null for a missing name but "" for one set to nothing, so the lookup
    // can be tried with both. The pointer refers into the row's map, which outlives the call.
    std::string got = app::ConfigFilePath([&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(got, c.path);
  }
}

// Each row: the file, the command line, and what the run gets (scale, fullscreen,
// scaling, volume) or the error, which names the file and the line.
TEST(ConfigFile, LinesCommentsAndTheCommandLineWins) {
  // Rows with an error leave the other fields as fillers that are not compared. The command line
  // wins option by option: with scale 2 and crt in the file, --scale 5 gives 5 but keeps crt.
  // Comment lines count towards the line number in an error.
  const struct {
    std::string text;
    std::vector<std::string> args;
    int scale;
    bool fullscreen;
    std::string scaling;
    int volume;
    std::string error;  // after "FILE:"
  } cases[] = {
      {"", {}, 3, false, "sharp", 100, ""},
      {"scale = 2\nfullscreen\nscaling = crt\n", {}, 2, true, "crt", 100, ""},
      {"# mine\n\n  scale=4  # bigger\nvolume = 30\r\n", {}, 4, false, "sharp", 30, ""},
      {"scale = 2\nscaling = crt\n", {"--scale", "5"}, 5, false, "crt", 100, ""},
      {"scale = 2\n", {"--no-config"}, 3, false, "sharp", 100, ""},
      {"bogus = 1\n", {"--no-config"}, 3, false, "sharp", 100, ""},
      {"scale = 2\nscale = 17\n", {}, 0, false, "", 0, "2: --scale wants a whole number 1..16, got '17'"},
      {"# fine\nsca = 2\n", {}, 0, false, "", 0, "2: 'sca' is not an option the config file takes"},
      {"scale\n", {}, 0, false, "", 0, "1: scale needs a value: 'scale = ...'"},
      {"fullscreen = yes\n", {}, 0, false, "", 0, "1: fullscreen takes no value"},
      {"help\n", {}, 0, false, "", 0, "1: 'help' is not an option the config file takes"},
      {"--scale = 2\n", {}, 0, false, "", 0, "1: '--scale' is not an option the config file takes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = WriteConf(c.text);
    if (!c.error.empty()) {
      try {
        // Only the exception matters here, so the result is dropped; reaching the next line means
        // the bad file was accepted.
        app::ParseWithConfig(c.args, path);
        ADD_FAILURE() << "no error";
      } catch (const app::UsageError& e) {
        // The reason is compared whole, without the program name that RunProgram puts before it:
        // path, colon, then for example "2: --scale wants ...".
        EXPECT_EQ(e.reason, path + ":" + c.error);
      }
      continue;
    }
    app::Options o = app::ParseWithConfig(c.args, path);
    EXPECT_EQ(o.scale, c.scale);
    EXPECT_EQ(o.fullscreen, c.fullscreen);
    EXPECT_EQ(o.scaling, c.scaling);
    EXPECT_EQ(o.volume, c.volume);
  }
  // No file: the defaults, no error.
  EXPECT_EQ(app::ParseWithConfig({}, "/nonexistent/firechronicle.conf").scale, 3);
}

// A bad line stops the program before anything runs, with exit 64.
TEST(ConfigFile, ABadLineIsExit64NamingFileAndLine) {
  const std::string dir = testing_support::TempDir("config_file_run");
  std::filesystem::create_directories(dir + "/firechronicle");
  std::ofstream(dir + "/firechronicle/firechronicle.conf") << "scale = 2\nvolume = loud\n";
#ifdef _WIN32
  const char* const var = "APPDATA";
  const std::string file = dir + "\\firechronicle\\firechronicle.conf";
  auto set = [](const char* name, const std::string& value) { _putenv_s(name, value.c_str()); };
  // On Windows, setting a variable to an empty value removes it.
  auto unset = [](const char* name) { _putenv_s(name, ""); };
#else
  const char* const var = "XDG_CONFIG_HOME";
  const std::string file = dir + "/firechronicle/firechronicle.conf";
  auto set = [](const char* name, const std::string& value) { setenv(name, value.c_str(), 1); };
  auto unset = [](const char* name) { unsetenv(name); };
#endif
  const char* old = std::getenv(var);
  // Copied before the variable changes, since that may invalidate getenv's pointer. Afterwards the
  // old pointer serves only to tell unset from empty.
  const std::string saved = old ? old : "";
  set(var, dir);
  std::ostringstream out, err;
  const int code = app::RunProgram({"--headless"}, out, err);
  std::ostringstream out2, err2;
  // The same bad file is still in place, so exit 0 shows that --no-config keeps it from being
  // read.
  const int skipped = app::RunProgram({"--no-config", "--version"}, out2, err2);
  // Restored before the checks, so later tests in this process see the environment as it was.
  if (old) set(var, saved);
  else unset(var);
  EXPECT_EQ(code, 64);
  EXPECT_EQ(out.str(), "");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the rest of the message open.
  EXPECT_EQ(err.str().rfind("firechronicle: " + file + ":2: --volume wants", 0), 0u) << err.str();
  EXPECT_EQ(skipped, 0) << err2.str();
}
