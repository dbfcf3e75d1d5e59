// SPDX-License-Identifier: GPL-3.0-or-later
// Live play from a later scene: the hand-over from the fast-forward to the window, and
// the jump keys. Each case runs the program on the shipped data in an X server of its
// own (with_xvfb.sh), its sound written by SDL's disk driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frame/demo.h"
#include "helpers/scripted_run.h"
#include "platform/sinks.h"
#include "platform/virtual_machine.h"
#include "scenes/scenes.h"

namespace {

using testing_support::ReadText;
using testing_support::Have;
using testing_support::FreshDir;
using testing_support::ReadPpm;
using testing_support::Shot;
using testing_support::WindowField;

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

TEST(LiveScene, MusicGoesOnFromTheVirtualSampleAndPageDownAndPageUpJump) {
  for (const char* tool : {"Xvfb", "xdotool", "xdpyinfo", "xwininfo", "import", "awk"}) {
    ASSERT_TRUE(Have(tool)) << tool << " is needed for the live test (install xvfb, xdotool, x11-utils, imagemagick)";
  }
  const Whole& whole = WholeRun();
  const size_t balls = static_cast<size_t>(frame::FindScene(scenes::DemoScenes(), "balls"));
  ASSERT_EQ(whole.scene_start.size(), scenes::DemoScenes().size());

  std::string out = FreshDir("fc_live_scene");
  ASSERT_NE(out, "");
  std::string cmd = std::string(FC_WITH_XVFB " 1280x1024x24 ") + FC_STEPS_SCRIPT + " " + out +
                    " '0:played=1.5 0:Next 0:played=1 0:Prior 0:played=0.5'"
                    " env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + out + "/audio.raw " +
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
  ASSERT_EQ(resumed.size(), 3u) << report;
  EXPECT_EQ(resumed[0], whole.scene_start[balls]);
  EXPECT_EQ(resumed[1], whole.scene_start[balls + 1]);
  EXPECT_EQ(resumed[2], whole.scene_start[balls]);

  // The device played silence, then the whole run's sound from that very sample on; after
  // the jump, from the next scene's first sample on. The keys went once the device had
  // played that much (steps.sh's played=), not at set times: a slow machine is slower
  // to jump.
  std::string raw = ReadText(out + "/audio.raw");
  const size_t second = 44100;
  int64_t at = Find(raw, whole.sound, resumed[0], second);
  ASSERT_GE(at, 0) << "the whole run's sound from sample " << resumed[0] << " is not in what the device played";
  EXPECT_EQ(raw.substr(0, 4 * static_cast<size_t>(at)), std::string(4 * static_cast<size_t>(at), '\0'));
  EXPECT_GE(Find(raw, whole.sound, resumed[1], second / 2, static_cast<size_t>(at) + second), 0)
      << "the next scene's sound from sample " << resumed[1] << " is not in what the device played";
}

namespace {

// The flight over the block landscape in a crt window, `steps` as steps.sh takes them; the shot and
// where the window was.
struct CrtRun {
  std::string dir, stderr_text;
  Shot shot;
  int x = -1, y = -1, w = -1, h = -1;
};

// In a sanitizer build of the program, Mesa's llvmpipe here never finishes a buffer
// swap (the shader compiles; the first swap waits for good); its plain software
// rasteriser runs the same shader. What that driver keeps at the end is reported from
// a library already unloaded, under no name a suppression could match: leaks are not
// looked for in these runs. It takes seconds a frame, more under load, so there the
// runs prove the shader's set-up, drawing and ending clean, and the plain build's runs
// the picture.
#ifdef __SANITIZE_ADDRESS__
const char* const kGlDriver = " GALLIUM_DRIVER=softpipe ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";
constexpr bool kCheckPicture = false;
#else
const char* const kGlDriver = "";
constexpr bool kCheckPicture = true;
#endif
const std::string kShotAt = "6";

CrtRun RunCrt(const std::string& steps, const std::string& env, const std::string& extra) {
  CrtRun r;
  r.dir = FreshDir("fc_live_crt");
  std::string cmd = std::string(FC_WITH_XVFB " 1600x1200x24 ") + FC_STEPS_SCRIPT + " " + r.dir + " '" + steps +
                    "' env " + env + kGlDriver + " " + FC_BINARY + " --data " + FC_DATA_DIR + " --scene block-landscape --scaling crt " + extra;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadText(r.dir + "/error") << ReadText(r.dir + "/stderr");
  r.stderr_text = ReadText(r.dir + "/stderr");
  EXPECT_EQ(ReadText(r.dir + "/exit_code"), "1\n") << r.stderr_text;
  r.shot = ReadPpm(r.dir + "/shot_1.ppm");
  std::string geo = ReadText(r.dir + "/geometry_1");
  r.x = WindowField(geo, "Absolute upper-left X:");
  r.y = WindowField(geo, "Absolute upper-left Y:");
  r.w = WindowField(geo, "Width:");
  r.h = WindowField(geo, "Height:");
  return r;
}

}  // namespace

// At 4x vertical each source line is four rows: its two tube lines on the first and the
// third, a darker gap after each.
TEST(LiveScene, CrtDrawsDoubleScannedLinePairsAt4x) {
  {
    CrtRun r = RunCrt("0:size=1068x800 " + kShotAt + ":shot", "SDL_AUDIODRIVER=dummy", "");
    EXPECT_EQ(r.stderr_text.find("crt needs"), std::string::npos) << r.stderr_text;
    if (!kCheckPicture) return;
    ASSERT_GT(r.shot.w, 0);
    ASSERT_EQ(r.h, 800);
    // 1068 wide: the 1066x800 picture one column in.
    int lit = 0, pairs = 0;
    for (int line = 5; line < 195; ++line) {
      for (int x = 100; x < 966; x += 7) {
        int sx = r.x + 1 + x, y = r.y + 4 * line;
        int first = r.shot.Light(sx, y), gap = r.shot.Light(sx, y + 1), second = r.shot.Light(sx, y + 2);
        // Too dark to show a gap, or so bright that the lines swell over it.
        if (first < 60 || first >= 400) continue;
        ++lit;
        pairs += gap * 10 < first * 9 && std::abs(second - first) * 100 <= first * 8 + 6;
      }
    }
    ASSERT_GT(lit, 2000) << "the picture had too few mid tones to tell";
    EXPECT_GT(pairs, lit * 9 / 10) << pairs << " of " << lit;
  }
}

// At 2x the look steps down to plain sharp pixels.
TEST(LiveScene, CrtIsPlainSharpAt2x) {
  {
    CrtRun r = RunCrt(kShotAt + ":shot", "SDL_AUDIODRIVER=dummy", "--scale 2");
    EXPECT_EQ(r.stderr_text.find("crt needs"), std::string::npos) << r.stderr_text;
    if (!kCheckPicture) return;
    ASSERT_GT(r.shot.w, 0);
    ASSERT_EQ(r.w, 640);
    ASSERT_EQ(r.h, 480);
    // Each source pixel exactly two columns wide (no grille, no soft spot), and most
    // rows repeat the one above whole where tube lines never would (2.4 rows a source
    // line: a quarter of them here).
    int unequal = 0, repeated = 0;
    for (int y = 10; y < 470; ++y) {
      bool same = true;
      for (int x = 0; x < 640; x += 2) unequal += !r.shot.Same(r.x + x, r.y + y, r.x + x + 1, r.y + y);
      for (int x = 0; x < 640; ++x) same &= r.shot.Same(r.x + x, r.y + y, r.x + x, r.y + y - 1);
      repeated += same;
    }
    EXPECT_EQ(unequal, 0);
    EXPECT_GT(repeated, 460 * 15 / 100);
  }
}

TEST(LiveScene, CrtWithoutOpenGLSaysSoOnceAndPlaysOn) {
  {
    CrtRun r = RunCrt("4:shot", "SDL_AUDIODRIVER=dummy SDL_OPENGL_LIBRARY=/nonexistent/libGL.so.1", "");
    const std::string said = "--scaling crt needs OpenGL 2.1 or OpenGL ES 2";
    size_t at = r.stderr_text.find(said);
    EXPECT_NE(at, std::string::npos) << r.stderr_text;
    EXPECT_EQ(r.stderr_text.find(said, at + 1), std::string::npos) << "said more than once: " << r.stderr_text;
  }
}

// --loop: after the ending the run starts over in the same window where it started
// (here --scene), the music from that scene's first sample again, until Q ends it.
TEST(LiveScene, LoopStartsOverAfterTheEndingUntilQ) {
  const Whole& whole = WholeRun();
  const size_t ending = static_cast<size_t>(frame::FindScene(scenes::DemoScenes(), "ending"));
  std::string out = FreshDir("fc_live_loop");
  ASSERT_NE(out, "");
  // Q once the device has played more of the music than the ending holds, which only a
  // second time round can give it, however long the unseen run to the ending takes.
  size_t sounding = 0;
  for (size_t i = 2 * static_cast<size_t>(whole.scene_start[ending]); i + 1 < whole.sound.size(); i += 2) {
    sounding += whole.sound[i] != 0 || whole.sound[i + 1] != 0;
  }
  char steps[64];
  std::snprintf(steps, sizeof steps, "0:played=%.2f 0:q", static_cast<double>(sounding) / platform::kSampleRate + 0.5);
  std::string cmd = std::string(FC_WITH_XVFB " 1280x1024x24 ") + FC_STEPS_SCRIPT + " " + out + " '" + steps +
                    "' env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + out + "/audio.raw " + FC_BINARY +
                    " --data " + FC_DATA_DIR + " --scene ending --loop --sync-report";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadText(out + "/error") << ReadText(out + "/stderr");
  EXPECT_EQ(ReadText(out + "/exit_code"), "1\n") << ReadText(out + "/stderr");
  const std::string report = ReadText(out + "/stdout");
  const size_t first = report.find("sync: music resumed at sample " + std::to_string(whole.scene_start[ending]) + " ");
  ASSERT_NE(first, std::string::npos) << report;
  EXPECT_NE(report.find("sync: music resumed at sample " + std::to_string(whole.scene_start[ending]) + " ", first + 1),
            std::string::npos)
      << "no second time round: " << report;
}

// --until in live play: a clip that ends, exit 0, where the next scene begins, its sound
// to the end of the last scene.
TEST(LiveScene, UntilEndsTheClipWhereTheSceneBegins) {
  const Whole& whole = WholeRun();
  const size_t credits = static_cast<size_t>(frame::FindScene(scenes::DemoScenes(), "credits"));
  std::string out = FreshDir("fc_live_until");
  ASSERT_NE(out, "");
  // Waits for the program to end by itself; Esc after it would end it with 1.
  std::string cmd = std::string(FC_WITH_XVFB " 1280x1024x24 ") + FC_STEPS_SCRIPT + " " + out +
                    " 0:gone env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + out + "/audio.raw " + FC_BINARY +
                    " --data " + FC_DATA_DIR + " --scene credits --until block-landscape";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadText(out + "/error") << ReadText(out + "/stderr");
  EXPECT_EQ(ReadText(out + "/exit_code"), "0\n") << ReadText(out + "/stderr");
  const std::string raw = ReadText(out + "/audio.raw");
  const size_t second = 44100;
  EXPECT_GE(Find(raw, whole.sound, whole.scene_start[credits + 1] - static_cast<int64_t>(second), second / 2), 0)
      << "the credits' last second is not in what the device played";
}

// Jumps late in the run come from runs parked at their scenes (here the one back from the
// ending was sent on, unseen, from a run parked two scenes before). The music goes on
// from each scene's very sample, and on the steady clock (no device buffer to fill
// first) each scene's first frame follows the key within a few frames: one is the bar,
// the rest room for a loaded machine; a fast-forward to the ending takes far longer.
TEST(LiveScene, LateJumpsShowTheirSceneAtTheNextFrames) {
  const Whole& whole = WholeRun();
  const size_t second_chronicle = static_cast<size_t>(frame::FindScene(scenes::DemoScenes(), "second-chronicle"));
  const size_t ending = static_cast<size_t>(frame::FindScene(scenes::DemoScenes(), "ending"));
  ASSERT_EQ(ending, second_chronicle + 2);
  const std::vector<size_t> scenes = {second_chronicle, ending - 1, ending, ending - 1};
  for (bool device : {true, false}) {
    SCOPED_TRACE(device ? "disk device" : "steady clock");
    std::string out = FreshDir("fc_live_late_jumps");
    ASSERT_NE(out, "");
    // Seconds apart, for the runs to park again even in a sanitizer build.
    std::string audio = device ? "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + out + "/audio.raw" : "SDL_AUDIODRIVER=dummy";
    std::string cmd = std::string(FC_WITH_XVFB " 1280x1024x24 ") + FC_STEPS_SCRIPT + " " + out +
                      " '4:Next 8:Next 12:Prior 14:shift' env " + audio + " " + FC_BINARY + " --data " + FC_DATA_DIR +
                      " --scene second-chronicle --sync-report";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadText(out + "/error") << ReadText(out + "/stderr");
    EXPECT_EQ(ReadText(out + "/exit_code"), "1\n") << ReadText(out + "/stderr");

    const std::string report = ReadText(out + "/stdout");
    const std::string said = "sync: music resumed at sample ";
    std::vector<int64_t> resumed;
    for (size_t at = report.find(said); at != std::string::npos; at = report.find(said, at + 1)) {
      resumed.push_back(std::stoll(report.substr(at + said.size())));
    }
    ASSERT_EQ(resumed.size(), scenes.size()) << report;
    for (size_t i = 0; i < scenes.size(); ++i) EXPECT_EQ(resumed[i], whole.scene_start[scenes[i]]) << i;

    if (device) {
      const std::string raw = ReadText(out + "/audio.raw");
      int64_t from = 0;
      for (size_t i = 0; i < scenes.size(); ++i) {
        // Half a second of the scene's own sound, after what the device played before it.
        int64_t at = Find(raw, whole.sound, resumed[i], 22050, static_cast<size_t>(from));
        EXPECT_GE(at, 0) << "the sound of scene " << scenes[i] << " from sample " << resumed[i] << " was not played";
        if (at >= 0) from = at;
      }
      continue;
    }
    const std::string jump = "sync: jump to scene ";
    std::vector<std::pair<size_t, double>> jumps;
    for (size_t at = report.find(jump); at != std::string::npos; at = report.find(jump, at + 1)) {
      size_t scene = std::stoul(report.substr(at + jump.size()));
      size_t ms = report.find("its first frame ", at);
      ASSERT_NE(ms, std::string::npos) << report;
      jumps.push_back({scene, std::stod(report.substr(ms + 16))});
    }
    ASSERT_EQ(jumps.size(), scenes.size() - 1) << report;
    for (size_t i = 0; i < jumps.size(); ++i) {
      EXPECT_EQ(jumps[i].first, scenes[i + 1]);
      EXPECT_LT(jumps[i].second, 4 * 1000.0 / 70) << report;
    }
  }
}
