// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the live window, as a window manager's close button does, ends the run from
// whatever the demo is doing: exit code 1, no message, the process and its window gone.
// Each case runs the program on the shipped data in an X server of its own (with_xvfb.sh)
// and closes it at a moment of a different kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "helpers/scripted_run.h"

namespace {

using testing_support::ReadText;
using testing_support::Have;

// The mean colour of a binary PPM, "r g b", or "" when it cannot be read. Only shown,
// to tell which moment the close met; the moment itself depends on the machine's pace.
std::string MeanColour(const std::string& path) {
  const testing_support::Shot shot = testing_support::ReadPpm(path);
  if (shot.w == 0) return "";
  double sum[3] = {0, 0, 0};
  for (size_t i = 0; i < shot.rgb.size(); ++i) sum[i % 3] += shot.rgb[i];
  const double n = static_cast<double>(shot.w) * shot.h;
  char s[64];
  std::snprintf(s, sizeof s, "%.0f %.0f %.0f", sum[0] / n, sum[1] / n, sum[2] / n);
  return s;
}

struct Moment {
  const char* name;
  const char* seconds;  // after the window shows
  const char* what;
  const char* args;  // where the run starts
};

// The music's first rows set the opening's pace: the screen fades to white over the
// first 1.8 s, then stays white until row 32 at 3.84 s; the burning words run one
// frame per pass for their six seconds, here reached unseen, the window showing as
// they begin.
const Moment kMoments[] = {
    {"DuringTheFirstFade", "0.9", "the fade to white", ""},
    {"DuringACueWait", "2.8", "the wait for row 32, the screen white", ""},
    {"MidScene", "3.0", "the burning words, a new frame every retrace", " --scene burning-words"},
};

// Test names and messages show the moment's name, not its bytes.
void PrintTo(const Moment& m, std::ostream* os) { *os << m.name; }

class LiveClose : public testing::TestWithParam<Moment> {};

TEST_P(LiveClose, ClosingTheWindowEndsTheRunCleanly) {
  const Moment& m = GetParam();
  // Loud, not skipped: the close is only proven where these exist.
  for (const char* tool : {"Xvfb", "xdotool", "xdpyinfo", "import", "awk"}) {
    ASSERT_TRUE(Have(tool)) << tool << " is needed for the live close test (install xvfb, xdotool, imagemagick)";
  }
  ASSERT_TRUE(std::filesystem::exists(FC_CLOSE_WINDOW))
      << "the close_window helper was not built (install libx11-dev and configure again)";
  ASSERT_TRUE(std::filesystem::exists(std::string(FC_DATA_DIR) + "/cfire.s3m")) << "no shipped data in " FC_DATA_DIR;

  // A folder of its own: the same test may run from another build folder at the same time.
  std::string out =
      (std::filesystem::temp_directory_path() / (std::string("fc_live_close_") + m.name + "_XXXXXX")).string();
  ASSERT_NE(mkdtemp(out.data()), nullptr) << "no folder for the run's files";
  std::string cmd = std::string(FC_WITH_XVFB " 1280x1024x24 ") + FC_CLOSE_SCRIPT + " " + out + " " +
                    m.seconds + " " + FC_CLOSE_WINDOW + " " + FC_BINARY + " --data " + FC_DATA_DIR + m.args;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadText(out + "/error") << ReadText(out + "/stderr");

  std::string stdout_text = ReadText(out + "/stdout"), stderr_text = ReadText(out + "/stderr");
  EXPECT_EQ(ReadText(out + "/error"), "");
  EXPECT_NE(ReadText(out + "/closer"), "") << "no window was asked to close";
  EXPECT_EQ(std::atoi(ReadText(out + "/exit_code").c_str()), 1) << stderr_text;
  EXPECT_EQ(ReadText(out + "/after"), "") << "the window is still there";
  // No message: nothing on stderr, and neither of the demo's error texts anywhere.
  EXPECT_EQ(stderr_text, "");
  for (const std::string& text : {stdout_text, stderr_text}) {
    EXPECT_EQ(text.find("Runtime error"), std::string::npos) << text;
    EXPECT_EQ(text.find("MIDAS"), std::string::npos) << text;
  }

  std::istringstream times(ReadText(out + "/times"));
  double shown = 0, asked = 0, gone = 0;
  times >> shown >> asked >> gone;
  std::printf("closed in %s at %.2f s after the window showed (window mean colour %s), gone %.3f s later\n",
              m.what, asked - shown, MeanColour(out + "/shot.ppm").c_str(), gone - asked);
  // Kept when something failed, to be looked at.
  if (!HasFailure()) std::filesystem::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(Moments, LiveClose, testing::ValuesIn(kMoments),
                         [](const testing::TestParamInfo<Moment>& i) { return std::string(i.param.name); });

}  // namespace
