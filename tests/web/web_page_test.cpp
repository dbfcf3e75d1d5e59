// SPDX-License-Identifier: GPL-3.0-or-later
// The web build in headless Chromium: the page's canvas against the virtual machine's
// frames of the same data, full screen, Esc ending the run with exit 1 in #status, and
// data files of your own ending the run as the program ends it on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "helpers/scripted_run.h"
#include "helpers/virtual_frames.h"
#include "output/png.h"

namespace {

using testing_support::ReadText;
using testing_support::Have;
using testing_support::FreshDir;

// The share of pixels of the canvas (r, g, b, a) that have the frame's colour exactly.
double Match(const std::string& rgba, const testing_support::VirtualFrame& f) {
  int same = 0;
  for (int i = 0; i < platform::kScreenBytes; ++i) {
    const uint8_t* c = f.dac.data() + 3 * f.screen[i];
    const auto* p = reinterpret_cast<const uint8_t*>(rgba.data()) + 4 * i;
    same += p[0] == platform::Expand6(c[0]) && p[1] == platform::Expand6(c[1]) && p[2] == platform::Expand6(c[2]) &&
            p[3] == 255;
  }
  return same / static_cast<double>(platform::kScreenBytes);
}

// The page as `make web` builds it, and a fresh folder for the run's files in `out`;
// a skip or a failure is recorded when they cannot be had.
void PreparePage(std::string& out) {
  if (!Have("emcc")) {
    GTEST_SKIP() << "emscripten is not installed: the web build is not tested (scripts/install-deps installs it)";
  }
  const char* chromium = std::getenv("CHROMIUM");
  if (!(chromium && *chromium) && !Have("chromium") && !Have("chromium-browser")) {
    GTEST_SKIP() << "Chromium is not installed: the web page is not tested (scripts/install-deps installs it)";
  }
  EXPECT_EQ(std::system("/usr/bin/python3 -c 'import websocket' 2>/dev/null"), 0)
      << "python3-websocket is needed to drive Chromium (scripts/install-deps installs it)";
  out = FreshDir("fc_web_test");
  ASSERT_NE(out, "") << "no folder for the run's files";
  std::string build = std::string(FC_SOURCE_DIR "/scripts/build-web ") + FC_WEB_SITE + " >" + out + "/build.log 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << ReadText(out + "/build.log");
}

TEST(WebPage, CanvasShowsTheVirtualMachinesFramesAndEscEndsIt) {
  std::string out;
  PreparePage(out);
  if (IsSkipped() || HasFailure()) return;

  // In the burning words, and in the flight over the landscape, where every frame differs.
  const int64_t kShots[] = {980, 3010};
  std::string drive = std::string("/usr/bin/python3 ") + FC_WEB_DRIVER + " " + FC_WEB_SITE + " " + out;
  for (int64_t k : kShots) drive += " " + std::to_string(k);
  drive += " >" + out + "/drive.log 2>&1";
  ASSERT_EQ(std::system(drive.c_str()), 0) << ReadText(out + "/drive.log") << ReadText(out + "/console");

  for (size_t n = 1; n <= std::size(kShots); ++n) {
    SCOPED_TRACE("shot " + std::to_string(n));
    std::string rgba = ReadText(out + "/shot_" + std::to_string(n) + ".rgba");
    ASSERT_EQ(rgba.size(), 4u * platform::kScreenBytes);
    int64_t k = std::atoll(ReadText(out + "/shot_" + std::to_string(n) + ".frame").c_str());
    EXPECT_GE(k, kShots[n - 1]);
    // The web machine keeps the virtual machine's count of waits and polls, so its frame
    // k is the virtual machine's frame k; the nearest match either way tells how far off
    // a failure is.
    std::vector<testing_support::VirtualFrame> frames =
        testing_support::VirtualFrames(FC_DATA_DIR, std::max<int64_t>(1, k - 70), k + 70);
    ASSERT_FALSE(frames.empty());
    double best = -1;
    int64_t best_k = -1;
    for (const auto& f : frames) {
      double m = Match(rgba, f);
      if (m > best || (m == best && std::llabs(f.k - k) < std::llabs(best_k - k))) best = m, best_k = f.k;
    }
    auto at = std::find_if(frames.begin(), frames.end(), [&](const auto& x) { return x.k == k; });
    ASSERT_NE(at, frames.end()) << "no virtual frame " << k;
    const auto& f = *at;
    double same = Match(rgba, f);
    EXPECT_EQ(same, 1.0) << "the page's frame " << k << " on " << same * 100 << " % of the pixels; best frame "
                         << best_k << " on " << best * 100 << " %; both left in " << out;
    if (same < 1.0) {
      // The virtual frame as the canvas would hold it, to be looked at beside the shot.
      std::ofstream v(out + "/virtual_" + std::to_string(n) + ".rgba", std::ios::binary);
      for (uint8_t c : f.screen) {
        const uint8_t* rgb = f.dac.data() + 3 * c;
        const char px[4] = {static_cast<char>(platform::Expand6(rgb[0])), static_cast<char>(platform::Expand6(rgb[1])),
                            static_cast<char>(platform::Expand6(rgb[2])), static_cast<char>(255)};
        v.write(px, 4);
      }
    }
    std::set<uint8_t> colours(f.screen.begin(), f.screen.end());
    EXPECT_GE(colours.size(), 16u) << "a picture, not a blank";
    std::printf("shot %zu: page frame %lld on %.2f %% of the virtual frame's pixels\n", n, static_cast<long long>(k),
                same * 100);
  }

  // The picture 4:3, centred, touching two opposite sides of the stage.
  std::istringstream geo(ReadText(out + "/geometry"));
  double sx, sy, sw, sh, vx, vy, vw, vh;
  ASSERT_TRUE(static_cast<bool>(geo >> sx >> sy >> sw >> sh >> vx >> vy >> vw >> vh)) << ReadText(out + "/geometry");
  EXPECT_NEAR(vw * 3, vh * 4, 4.0);
  EXPECT_NEAR(vx - sx, sx + sw - (vx + vw), 1.5);
  EXPECT_NEAR(vy - sy, sy + sh - (vy + vh), 1.5);
  EXPECT_TRUE(std::abs(vw - sw) < 1.5 || std::abs(vh - sh) < 1.5) << vw << "x" << vh << " in " << sw << "x" << sh;

  EXPECT_EQ(ReadText(out + "/fullscreen"), "1 0\n") << "full screen on F11, then back";
  EXPECT_EQ(ReadText(out + "/exit_code"), "1\n") << ReadText(out + "/status");
  EXPECT_NE(ReadText(out + "/status").find("Esc"), std::string::npos) << ReadText(out + "/status");
  std::printf("%s", ReadText(out + "/console").c_str());
  if (!HasFailure()) std::filesystem::remove_all(out);
}

TEST(WebPage, YourOwnFilesPlayAndEndTheRunAsTheProgramEndsIt) {
  std::string out;
  PreparePage(out);
  if (IsSkipped() || HasFailure()) return;
  // The shipped data with a module of your own that is none.
  std::string data = out + "/data";
  std::filesystem::create_directory(data);
  for (const auto& e : std::filesystem::directory_iterator(FC_DATA_DIR)) {
    std::filesystem::copy_file(e.path(), data + "/" + e.path().filename().string());
  }
  std::ofstream(data + "/cfire.s3m", std::ios::trunc) << std::string(64, 'x');

  std::string native = std::string(FC_BINARY " --headless --data ") + data + " >" + out + "/native.out 2>&1";
  int status = std::system(native.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  std::string said = ReadText(out + "/native.out");
  ASSERT_NE(said.find("MIDAS Error: Invalid module file"), std::string::npos) << said;

  std::string drive = std::string("/usr/bin/python3 ") + FC_WEB_DRIVER + " " + FC_WEB_SITE + " " + out +
                      " --files " + data + "/cfire.s3m >" + out + "/drive.log 2>&1";
  ASSERT_EQ(std::system(drive.c_str()), 0) << ReadText(out + "/drive.log") << ReadText(out + "/console");
  EXPECT_EQ(ReadText(out + "/exit_code"), std::to_string(WEXITSTATUS(status)) + "\n") << ReadText(out + "/status");
  EXPECT_NE(ReadText(out + "/status").find("MIDAS Error: Invalid module file"), std::string::npos)
      << ReadText(out + "/status");
  if (!HasFailure()) std::filesystem::remove_all(out);
}

// The player's keys on the page: Space holds the picture, S downloads the frame on
// screen as the virtual machine has it (with the 4:3 pixel shape), 9 turns it down,
// each with its note, and Q ends the run as Esc does.
TEST(WebPage, PlayerKeysPauseSaveTurnDownAndQuit) {
  std::string out;
  PreparePage(out);
  if (IsSkipped() || HasFailure()) return;
  std::string drive = std::string("/usr/bin/python3 ") + FC_WEB_KEYS_DRIVER + " " + FC_WEB_SITE + " " + out +
                      " >" + out + "/drive.log 2>&1";
  ASSERT_EQ(std::system(drive.c_str()), 0) << ReadText(out + "/drive.log");
  const std::string keys = ReadText(out + "/keys.json");
  const size_t p = keys.find("\"paused\": [");
  ASSERT_NE(p, std::string::npos) << keys;
  long long a = -1, b = -2;
  ASSERT_EQ(std::sscanf(keys.c_str() + p, "\"paused\": [%lld, %lld]", &a, &b), 2) << keys;
  EXPECT_EQ(a, b) << "the picture moved while paused";
  EXPECT_NE(keys.find("\"notes\": [\"Paused\", \"Saved firechronicle-"), std::string::npos) << keys;
  EXPECT_NE(keys.find("\"Volume 90 %\", \"Playing\"]"), std::string::npos) << keys;
  EXPECT_NE(keys.find("\"note_gone\": true"), std::string::npos) << keys;
  EXPECT_EQ(ReadText(out + "/exit_code"), "1\n") << ReadText(out + "/status");

  std::string shot;
  for (const auto& e : std::filesystem::directory_iterator(out)) {
    if (e.path().extension() == ".png") shot = e.path().string();
  }
  ASSERT_NE(shot, "") << "no screenshot downloaded";
  const std::string name = std::filesystem::path(shot).filename().string();
  ASSERT_EQ(name.size(), std::string("firechronicle-000000.png").size()) << name;
  const int64_t k = std::atoll(name.substr(14, 6).c_str());
  EXPECT_EQ(k, a) << "the screenshot is not the paused frame";
  const std::string bytes = ReadText(shot);
  // pHYs 6:5 pixels a unit: a pixel 5 wide to 6 high, as --frames writes it.
  EXPECT_NE(bytes.find(std::string("pHYs\0\0\0\x06\0\0\0\x05\0", 13)), std::string::npos);
  output::PngImage png = output::ReadPng(shot);
  ASSERT_EQ(png.width, 320);
  ASSERT_EQ(png.height, 200);
  std::vector<testing_support::VirtualFrame> frames = testing_support::VirtualFrames(FC_DATA_DIR, k, k);
  ASSERT_EQ(frames.size(), 1u);
  std::string rgba(4 * platform::kScreenBytes, '\xff');
  const int channels = output::PngImage::Channels(png.kind);
  for (int i = 0; i < platform::kScreenBytes; ++i) {
    for (int c = 0; c < 3; ++c) rgba[4 * i + c] = static_cast<char>(png.pixels[channels * i + c]);
  }
  EXPECT_EQ(Match(rgba, frames[0]), 1.0);
  if (!HasFailure()) std::filesystem::remove_all(out);
}

}  // namespace
