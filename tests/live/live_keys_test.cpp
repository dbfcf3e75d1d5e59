// SPDX-License-Identifier: GPL-3.0-or-later
// The player's keys in the window: pause, mute, volume, screenshot and quit. The program
// runs on the shipped data in an X server of its own (with_xvfb.sh), its sound written
// by SDL's disk driver, which writes silence while the device is paused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame/demo.h"
#include "helpers/scripted_run.h"
#include "output/png.h"
#include "platform/sinks.h"
#include "platform/keys.h"
#include "platform/virtual_machine.h"
#include "scenes/scenes.h"

namespace {

using testing_support::FreshDir;
using testing_support::Have;
using testing_support::ReadPpm;
using testing_support::ReadText;

struct Frame {
  platform::DisplayMemory screen;
  platform::DacRegisters dac;
};

// The first seconds of a whole run on the virtual machine: its sound and its frames.
struct Start {
  std::vector<int16_t> sound;  // interleaved stereo
  std::map<int64_t, Frame> frames;
};

const Start& HeadlessStart() {
  static const Start s = [] {
    struct Keep : platform::AudioSink, platform::FrameSink {
      Start* to;
      void OnAudio(const int16_t* f, size_t n) override { to->sound.insert(to->sound.end(), f, f + 2 * n); }
      void OnFrame(int64_t k, const platform::DisplayMemory& screen, const platform::DacRegisters& dac) override {
        if (k <= 2000) to->frames[k] = {screen, dac};
      }
    } keep;
    Start r;
    keep.to = &r;
    std::ostringstream console;
    platform::VirtualMachine vm(console);
    vm.SetAudioSink(&keep);
    vm.AddFrameSink(&keep);
    vm.AddKeyPress(platform::kKeyEsc, 30 * platform::kSampleRate, platform::kSampleRate);  // far enough
    frame::DemoConfig config;
    config.data_dir = FC_DATA_DIR;
    frame::RunDemo(vm, config, scenes::DemoScenes());
    return r;
  }();
  return s;
}

// Stereo frames of `raw` (the device's bytes).
size_t Frames(const std::string& raw) { return raw.size() / 4; }

// Where `n` frames of `raw` from `from` stand in `sound` scaled by gain/256; -1 when nowhere.
int64_t FindIn(const std::vector<int16_t>& sound, int gain, const std::string& raw, size_t from, size_t n) {
  std::string scaled(sound.size() * 2, '\0');
  for (size_t i = 0; i < sound.size(); ++i) {
    int16_t v = static_cast<int16_t>(sound[i] * gain / 256);
    std::memcpy(&scaled[2 * i], &v, 2);
  }
  std::string want = raw.substr(4 * from, 4 * n);
  for (size_t at = scaled.find(want); at != std::string::npos; at = scaled.find(want, at + 1)) {
    if (at % 4 == 0) return static_cast<int64_t>(at / 4);
  }
  return -1;
}

struct Gap {
  size_t first, length;  // stereo frames of silence
};

// Runs of silence at least `min` frames long.
std::vector<Gap> Silences(const std::string& raw, size_t min) {
  std::vector<Gap> gaps;
  size_t run = 0;
  for (size_t i = 0; i <= Frames(raw); ++i) {
    bool zero = i < Frames(raw) && raw.compare(4 * i, 4, std::string(4, '\0')) == 0;
    if (zero) {
      ++run;
      continue;
    }
    if (run >= min) gaps.push_back({i - run, run});
    run = 0;
  }
  return gaps;
}

}  // namespace

// Paused for two seconds, the picture holds and so does the sound's position: after the
// silence the music goes on from where it stopped. Muted for a second, the music goes on
// unheard. Three steps down play it at 70 %. A screenshot taken while paused is the
// virtual machine's frame of its number, and Q ends the run at once.
TEST(LivePlayerKeys, PauseMuteVolumeScreenshotAndQuit) {
  for (const char* tool : {"Xvfb", "xdotool", "xdpyinfo", "xwininfo", "import", "awk"}) {
    ASSERT_TRUE(Have(tool)) << tool << " is needed for the live test (install xvfb, xdotool, x11-utils, imagemagick)";
  }
  const Start& start = HeadlessStart();
  std::string out = FreshDir("fc_live_keys");
  ASSERT_NE(out, "");
  std::filesystem::create_directories(out + "/shots");
  std::string cmd = std::string(FC_WITH_XVFB " 1280x1024x24 ") + FC_STEPS_SCRIPT + " " + out +
                    " '3:shot +0.2:space +0.4:shot +0.9:shot +0.7:shot +0.1:s +0.3:p +1.4:m +1:m +0.5:9 +0.1:9 +0.1:9 +2.4:q' env"
                    " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + out + "/audio.raw " + FC_BINARY + " --data " +
                    FC_DATA_DIR + " --screenshot-dir " + out + "/shots";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadText(out + "/error") << ReadText(out + "/stderr");
  EXPECT_EQ(ReadText(out + "/exit_code"), "1\n") << ReadText(out + "/stderr");

  // The picture held while paused; the note "Paused" over its top left corner for a
  // second, and only there.
  testing_support::Shot noted = ReadPpm(out + "/shot_2.ppm");
  testing_support::Shot held1 = ReadPpm(out + "/shot_3.ppm"), held2 = ReadPpm(out + "/shot_4.ppm");
  ASSERT_GT(held1.w, 0);
  ASSERT_EQ(noted.w, held1.w);
  EXPECT_TRUE(held1.rgb == held2.rgb) << "the picture moved while paused";
  const std::string geo = ReadText(out + "/geometry_2");
  const int wx = testing_support::WindowField(geo, "Absolute upper-left X:");
  const int wy = testing_support::WindowField(geo, "Absolute upper-left Y:");
  int inside = 0, outside = 0;
  for (int y = 0; y < held1.h; ++y) {
    for (int x = 0; x < held1.w; ++x) {
      if (noted.At(x, y) == held1.At(x, y)) continue;
      const bool corner = x >= wx && x < wx + 200 && y >= wy && y < wy + 60;
      ++(corner ? inside : outside);
    }
  }
  EXPECT_GT(inside, 200) << "no note over the paused picture";
  EXPECT_EQ(outside, 0) << "the note reached beyond the picture's corner";

  // One screenshot, named by its frame, that frame of the virtual machine.
  std::vector<std::filesystem::path> shots;
  for (const auto& e : std::filesystem::directory_iterator(out + "/shots")) shots.push_back(e.path());
  ASSERT_EQ(shots.size(), 1u);
  const std::string name = shots[0].filename().string();
  ASSERT_EQ(name.size(), std::string("firechronicle-000000.png").size()) << name;
  ASSERT_EQ(name.rfind("firechronicle-", 0), 0u) << name;
  const int64_t k = std::stoll(name.substr(14, 6));
  EXPECT_NE(ReadText(out + "/stderr").find("firechronicle: saved " + shots[0].string() + "\n"), std::string::npos)
      << ReadText(out + "/stderr");
  ASSERT_TRUE(start.frames.count(k)) << k;
  output::PngImage png = output::ReadPng(shots[0].string());
  ASSERT_EQ(png.kind, output::PngImage::Kind::Indexed);
  ASSERT_EQ(png.width, 320);
  ASSERT_EQ(png.height, 200);
  const Frame& f = start.frames.at(k);
  EXPECT_TRUE(std::equal(f.screen.begin(), f.screen.end(), png.pixels.begin())) << "frame " << k;
  for (int i = 0; i < 256 * 3; ++i) ASSERT_EQ(png.palette[i], platform::Expand6(f.dac[i] & 63)) << i;
  // When each step was done, from the window's showing (steps.sh's times): a loaded
  // machine is late with its keys, and the sound is measured against when they went.
  std::vector<double> moment;
  {
    std::istringstream times(ReadText(out + "/times"));
    double shown = 0;
    times >> shown;
    for (double t; times >> t;) moment.push_back(t - shown);
  }
  ASSERT_EQ(moment.size(), 13u) << ReadText(out + "/times");
  const double space = moment[1], p = moment[6], mute_on = moment[7], mute_off = moment[8];
  // About where the pause began (the window shows as the music starts).
  EXPECT_NEAR(static_cast<double>(k), space * 70, 0.6 * 70);

  // The device's sound: music, the pause's silence, music, the mute's silence, music.
  std::string raw = ReadText(out + "/audio.raw");
  std::vector<Gap> gaps = Silences(raw, platform::kSampleRate / 2);
  // Leading silence before the music starts is no gap of ours.
  if (!gaps.empty() && gaps[0].first == 0) gaps.erase(gaps.begin());
  ASSERT_EQ(gaps.size(), 2u) << "expected the pause's and the mute's silences";
  const Gap pause = gaps[0], mute = gaps[1];
  // As long as between the keys, give or take the program's and the device's delays.
  EXPECT_NEAR(static_cast<double>(pause.length) / platform::kSampleRate, p - space, 0.6);
  EXPECT_NEAR(static_cast<double>(mute.length) / platform::kSampleRate, mute_off - mute_on, 0.45);
  const size_t n = 2000;
  const int64_t before = FindIn(start.sound, 256, raw, pause.first - n, n);
  const int64_t after = FindIn(start.sound, 256, raw, pause.first + pause.length, n);
  ASSERT_GE(before, 0) << "the sound before the pause is not the whole run's";
  ASSERT_GE(after, 0) << "the sound after the pause is not the whole run's";
  // Straight on, but for the silence the device may have been handed at the edges.
  EXPECT_NEAR(static_cast<double>(after - (before + n)), 0, 2048) << "the pause moved the music on";
  const int64_t before_mute = FindIn(start.sound, 256, raw, mute.first - n, n);
  const int64_t after_mute = FindIn(start.sound, 256, raw, mute.first + mute.length, n);
  ASSERT_GE(before_mute, 0);
  ASSERT_GE(after_mute, 0);
  EXPECT_NEAR(static_cast<double>(after_mute - (before_mute + n)), static_cast<double>(mute.length), 2048)
      << "the music did not go on while muted";
  // The last second before Q, at 70 % of full volume (179 of 256).
  ASSERT_GT(Frames(raw), mute.first + mute.length + 2 * platform::kSampleRate);
  const size_t late = Frames(raw) - platform::kSampleRate;
  EXPECT_GE(FindIn(start.sound, 70 * 256 / 100, raw, late, n), 0) << "the end is not the music at 70 %";
  EXPECT_LT(FindIn(start.sound, 256, raw, late, n), 0) << "the end is at full volume";
}

