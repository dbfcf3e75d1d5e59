// SPDX-License-Identifier: GPL-3.0-or-later
// What a person with no console is shown when a run fails: the console's own text, then
// what the exit code means; nothing for a run that played or was ended by its user.
#include <gtest/gtest.h>

#include <sstream>

#include "app/failure_message.h"
#include "app/run.h"
#include "helpers/s3m_fixture.h"

namespace {

TEST(FailureMessage, AProgramWithoutItsDataSaysWhatIsMissingAndWhereItGoes) {
  // The program copied alone to another folder: no module anywhere it looks.
  const std::string dir = testing_support::TempDir("failure_message_no_data");
  std::ostringstream console;
  const int code = app::RunProgram({"--data", dir, "--headless"}, console, console);
  ASSERT_EQ(code, 66) << console.str();
  const std::string text = app::FailureMessage(code, console.str());
  std::string said = console.str();
  while (!said.empty() && said.back() == '\n') said.pop_back();
  EXPECT_EQ(text.substr(0, said.size() + 2), said + "\n\n") << text;
  EXPECT_NE(text.find("Exit code 66: the music file cfire.s3m is missing or cannot be read. It is in the data "
                      "folder, which has to stay beside firechronicle.exe"),
            std::string::npos)
      << text;
}

TEST(FailureMessage, OnlyFailuresAreShownEachWithItsMeaning) {
  const struct {
    int code;
    std::string console, message;
  } cases[] = {
      {0, "Harvalon..................\n", ""},
      {1, "Harvalon..................\n", ""},
      {64, "firechronicle: unknown option '--bogus'\n",
       "firechronicle: unknown option '--bogus'\n\nExit code 64: an option or an output file name is wrong."},
      {2, "Harvalon..\nRuntime error 2 at 0000:0000.\n",
       "Harvalon..\nRuntime error 2 at 0000:0000.\n\nExit code 2: a picture file in the data folder is missing or "
       "cannot be read."},
      {69, "", "Exit code 69: no window could be opened for the demo's graphics."},
      {74, "firechronicle: cannot write x.wav: No space left on device\n",
       "firechronicle: cannot write x.wav: No space left on device\n\nExit code 74: an output file could not be "
       "written."},
      {130, "firechronicle: interrupted\n", "firechronicle: interrupted\n\nExit code 130: the run was stopped from outside."},
      {42, "", "Exit code 42: the run failed."},
  };
  for (const auto& c : cases) EXPECT_EQ(app::FailureMessage(c.code, c.console), c.message) << c.code;
}

}  // namespace
