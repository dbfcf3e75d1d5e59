// SPDX-License-Identifier: GPL-3.0-or-later
// Live play from a later scene: the hand-over from the fast-forward to the window, and
// the jump keys. Each case runs the program on the shipped data in an X server of its
// own (with_xvfb.sh), its sound written by SDL's disk driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frame/demo.h"
#include "output/sinks.h"
#include "platform/virtual_machine.h"
#include "scenes/scenes.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string FreshDir(const char* stem) {
  std::string path = (std::filesystem::temp_directory_path() / (std::string(stem) + "_XXXXXX")).string();
  return mkdtemp(path.data()) ? path : "";
}

// A whole run on the virtual machine: where each scene began and all of the sound.
struct Whole {
  std::vector<int64_t> scene_start;
  std::vector<int16_t> sound;  // interleaved stereo
};

const Whole& WholeRun() {
  static const Whole w = [] {
    struct Keep : platform::AudioSink {
      std::vector<int16_t>* to;
      void OnAudio(const int16_t* f, size_t n) override { to->insert(to->end(), f, f + 2 * n); }
    } keep;
    Whole r;
    keep.to = &r.sound;
    std::ostringstream console;
    platform::VirtualMachine vm(console);
    vm.SetAudioSink(&keep);
    frame::DemoConfig config;
    config.data_dir = FC_DATA_DIR;
    frame::RunDemo(vm, config, scenes::DemoScenes(), [&](size_t, const char*) { r.scene_start.push_back(vm.Time()); });
    return r;
  }();
  return w;
}

// Where `n` stereo frames of `sound` from `from` on stand in `raw` (stereo frames),
// searching from `start`; -1 when nowhere.
int64_t Find(const std::string& raw, const std::vector<int16_t>& sound, int64_t from, size_t n, size_t start = 0) {
  std::string want(reinterpret_cast<const char*>(sound.data() + 2 * from), 4 * n);
  for (size_t at = raw.find(want, 4 * start); at != std::string::npos; at = raw.find(want, at + 1)) {
    if (at % 4 == 0) return static_cast<int64_t>(at / 4);
  }
  return -1;
}

}  // namespace

TEST(LiveScene, MusicGoesOnFromTheVirtualSampleAndPageDownJumpsToTheNextScene) {
  for (const char* tool : {"Xvfb", "xdotool", "xdpyinfo", "xwininfo", "import", "awk"}) {
    ASSERT_TRUE(Have(tool)) << tool << " is needed for the live test (install xvfb, xdotool, x11-utils, imagemagick)";
  }
  const Whole& whole = WholeRun();
  const size_t balls = static_cast<size_t>(frame::FindScene(scenes::DemoScenes(), "balls"));
  ASSERT_EQ(whole.scene_start.size(), scenes::DemoScenes().size());

  std::string out = FreshDir("fc_live_scene");
  ASSERT_NE(out, "");
  std::string cmd = std::string(FC_WITH_XVFB " 1280x1024x24 ") + FC_STEPS_SCRIPT + " " + out +
                    " '2.5:Next 5:shot' env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + out + "/audio.raw " +
                    FC_BINARY + " --data " + FC_DATA_DIR + " --scene balls --sync-report";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadText(out + "/error") << ReadText(out + "/stderr");
  EXPECT_EQ(ReadText(out + "/exit_code"), "1\n") << ReadText(out + "/stderr");

  // The title card's words were not written: the run began unseen.
  std::string report = ReadText(out + "/stdout");
  EXPECT_EQ(report.find("Harvalon"), std::string::npos) << report;
  std::vector<int64_t> resumed;
  // Found by hand: std::regex trips GCC 12's -Wmaybe-uninitialized in the sanitizer build.
  const std::string said = "sync: music resumed at sample ";
  for (size_t at = report.find(said); at != std::string::npos; at = report.find(said, at + 1)) {
    resumed.push_back(std::stoll(report.substr(at + said.size())));
  }
  ASSERT_EQ(resumed.size(), 2u) << report;
  EXPECT_EQ(resumed[0], whole.scene_start[balls]);
  EXPECT_EQ(resumed[1], whole.scene_start[balls + 1]);

  // The device played silence, then the whole run's sound from that very sample on; after
  // the jump, from the next scene's first sample on.
  std::string raw = ReadText(out + "/audio.raw");
  const size_t second = 44100;
  int64_t at = Find(raw, whole.sound, resumed[0], second);
  ASSERT_GE(at, 0) << "the whole run's sound from sample " << resumed[0] << " is not in what the device played";
  EXPECT_EQ(raw.substr(0, 4 * static_cast<size_t>(at)), std::string(4 * static_cast<size_t>(at), '\0'));
  EXPECT_GE(Find(raw, whole.sound, resumed[1], second / 2, static_cast<size_t>(at) + second), 0)
      << "the next scene's sound from sample " << resumed[1] << " is not in what the device played";
}
