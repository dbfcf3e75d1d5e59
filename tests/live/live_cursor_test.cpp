// SPDX-License-Identifier: GPL-3.0-or-later
// The mouse pointer over the live window hides after a second without movement and
// shows again when it moves; off the window it is left alone. Run on the shipped data
// in an X server of its own (with_xvfb.sh).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "helpers/scripted_run.h"

namespace {

using testing_support::ReadText;
using testing_support::Have;

TEST(LiveCursor, HidesOverThePictureWhenStillAndShowsWhenMoved) {
  for (const char* tool : {"Xvfb", "xdotool", "xdpyinfo"}) {
    ASSERT_TRUE(Have(tool)) << tool << " is needed for the live cursor test (install xvfb, xdotool, x11-utils)";
  }
  ASSERT_TRUE(std::filesystem::exists(FC_CURSOR_SHOWN))
      << "the cursor_shown helper was not built (install libxfixes-dev and configure again)";
  std::string out = (std::filesystem::temp_directory_path() / "fc_live_cursor_XXXXXX").string();
  ASSERT_NE(mkdtemp(out.data()), nullptr) << "no folder for the run's files";
  std::string cmd = std::string(FC_WITH_XVFB " 1280x1024x24 " FC_CURSOR_SCRIPT " ") + out + " " FC_CURSOR_SHOWN " " +
                    FC_BINARY " --data " FC_DATA_DIR;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadText(out + "/error") << ReadText(out + "/stderr");
  // Moved over it, then still, then moved, then moved off and left still.
  EXPECT_EQ(ReadText(out + "/cursor"), "shown\nhidden\nshown\nshown\n");
  // Not before a second without movement (the program's own count starts with the move).
  const double hid = std::atof(ReadText(out + "/hid_after").c_str());
  EXPECT_GE(hid, 0.95) << "hid too soon";
  // Nor long after: the room is what this machine took to show it again after a move.
  const double answer = std::atof(ReadText(out + "/shown_after").c_str());
  EXPECT_LT(hid, 1.6 + 3 * answer) << "hid late; it showed again " << answer << " s after a move";
  std::printf("hid %.2f s after the move; showed again %.2f s after the next\n", hid, answer);
  EXPECT_EQ(ReadText(out + "/error"), "");
  if (!HasFailure()) std::filesystem::remove_all(out);
}

}  // namespace
