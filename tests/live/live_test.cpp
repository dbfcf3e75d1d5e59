// SPDX-License-Identifier: GPL-3.0-or-later
// The live machine: where the picture goes in a window, the key port, and a real run
// in an X server of its own, screenshots against the virtual machine's frames.
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "frame/demo.h"
#include "helpers/scripted_run.h"
#include "helpers/virtual_frames.h"
#include "output/capture.h"
#include "platform/live/key_port.h"
#include "platform/live/view.h"
#include "platform/virtual_machine.h"
#include "scenes/scenes.h"

namespace {

using testing_support::ReadText;
using testing_support::FreshDir;
using testing_support::Have;
using testing_support::ReadPpm;
using testing_support::Shot;
using testing_support::WindowField;

using platform::AxisTaps;
using platform::ComputeViewport;
using platform::Scaling;
using platform::Tap;
using platform::Viewport;

// Frame k's moment at 70 frames a second.
double Seconds(int64_t k) { return static_cast<double>(k) / 70.0; }

// ---------------------------------------------------------------------------
// Geometry

struct Size {
  int w, h;
};

const Size kWindows[] = {{640, 480}, {1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160},
                         {1023, 769}, {701, 1333}, {960, 720}};

TEST(LiveViewport, FourThirdsCentredInsideEveryWindow) {
  for (Size s : kWindows) {
    for (Scaling mode : {Scaling::kSharp, Scaling::kInteger, Scaling::kNearest}) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " mode " +
                   std::to_string(static_cast<int>(mode)));
      Viewport v = ComputeViewport(s.w, s.h, mode);
      EXPECT_GE(v.dst.x, 0);
      EXPECT_GE(v.dst.y, 0);
      EXPECT_LE(v.dst.x + v.dst.w, s.w);
      EXPECT_LE(v.dst.y + v.dst.h, s.h);
      // 4:3 within one pixel of width.
      EXPECT_LE(std::abs(3 * v.dst.w - 4 * v.dst.h), 3) << v.dst.w << "x" << v.dst.h;
      // Centred: the bars on either side differ by at most one pixel.
      EXPECT_LE(std::abs((s.w - v.dst.w) - 2 * v.dst.x), 1);
      EXPECT_LE(std::abs((s.h - v.dst.h) - 2 * v.dst.y), 1);
      if (mode != Scaling::kInteger) {
        // Letterboxed, not shrunk: the picture touches two opposite sides.
        EXPECT_TRUE(v.dst.w == s.w || v.dst.h == s.h);
      }
    }
  }
}

TEST(LiveViewport, KnownPlacements) {
  struct Case {
    Size window;
    Scaling mode;
    platform::Rect dst;
  } cases[] = {
      {{1280, 720}, Scaling::kSharp, {160, 0, 960, 720}},
      {{1920, 1080}, Scaling::kSharp, {240, 0, 1440, 1080}},
      {{640, 480}, Scaling::kNearest, {0, 0, 640, 480}},
      {{1024, 1024}, Scaling::kSharp, {0, 128, 1024, 768}},
      {{1280, 720}, Scaling::kInteger, {240, 60, 800, 600}},
      {{3840, 2160}, Scaling::kInteger, {586, 80, 2667, 2000}},
  };
  for (const Case& c : cases) {
    Viewport v = ComputeViewport(c.window.w, c.window.h, c.mode);
    EXPECT_EQ(v.dst.x, c.dst.x);
    EXPECT_EQ(v.dst.y, c.dst.y);
    EXPECT_EQ(v.dst.w, c.dst.w);
    EXPECT_EQ(v.dst.h, c.dst.h);
  }
}

TEST(LiveWindow, FitsTheDisplayKeepingFourThirds) {
  const struct {
    platform::WindowSize want;
    int avail_w, avail_h;
    platform::WindowSize got;
  } cases[] = {
      {{960, 720}, 1920, 1050, {960, 720}},      // fits: as asked
      {{1920, 1440}, 1920, 1050, {1400, 1050}},  // --scale 6 under a panel
      {{5120, 3840}, 1280, 1024, {1280, 960}},   // --scale 16: the width binds
      {{5120, 3840}, 1024, 1280, {1024, 768}},   // a tall display
      {{1280, 960}, 1280, 960, {1280, 960}},     // exactly the space
      {{1280, 960}, 1279, 960, {1276, 957}},
      {{960, 720}, 0, 0, {960, 720}},            // bounds unknown
      {{960, 720}, 2, 2, {4, 3}},                // never nothing
  };
  for (const auto& c : cases) {
    platform::WindowSize s = platform::FitWindow(c.want, c.avail_w, c.avail_h);
    EXPECT_EQ(s.w, c.got.w) << c.want.w << "x" << c.want.h << " in " << c.avail_w << "x" << c.avail_h;
    EXPECT_EQ(s.h, c.got.h) << c.want.w << "x" << c.want.h << " in " << c.avail_w << "x" << c.avail_h;
  }
}

// How many output pixels each source pixel gets, counting pure taps only.
std::vector<int> Heights(const std::vector<Tap>& taps, int src) {
  std::vector<int> n(static_cast<size_t>(src), 0);
  for (const Tap& t : taps) {
    if (t.w == 0) ++n[t.a];
  }
  return n;
}

TEST(LiveViewport, IntegerModeGivesEverySourceRowTheSameHeight) {
  for (Size s : kWindows) {
    Viewport v = ComputeViewport(s.w, s.h, Scaling::kInteger);
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    ASSERT_EQ(v.dst.h % platform::kScreenHeight, 0);
    std::vector<Tap> taps = AxisTaps(platform::kScreenHeight, v.dst.h, 0);
    for (const Tap& t : taps) EXPECT_EQ(t.w, 0);
    std::vector<int> heights = Heights(taps, platform::kScreenHeight);
    std::set<int> distinct(heights.begin(), heights.end());
    EXPECT_EQ(distinct.size(), 1u);
    EXPECT_EQ(*distinct.begin(), v.dst.h / platform::kScreenHeight);
  }
}

TEST(LiveViewport, SharpBlendsOnlyAtSourceEdges) {
  for (Size s : kWindows) {
    Viewport v = ComputeViewport(s.w, s.h, Scaling::kSharp);
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    struct Axis {
      int src, dst, prescale;
    } axes[] = {{platform::kScreenWidth, v.dst.w, v.prescale_x}, {platform::kScreenHeight, v.dst.h, v.prescale_y}};
    for (Axis a : axes) {
      std::vector<Tap> taps = AxisTaps(a.src, a.dst, a.prescale);
      int blended = 0;
      for (size_t o = 0; o < taps.size(); ++o) {
        const Tap& t = taps[o];
        if (t.w != 0) {
          ++blended;
          EXPECT_EQ(t.b, t.a + 1) << "a blend of pixels that are not neighbours at " << o;
        }
        if (o > 0) {
          EXPECT_GE(t.a, taps[o - 1].a) << "taps go backwards at " << o;
        }
      }
      // At most one blended output pixel per edge between source pixels.
      EXPECT_LE(blended, a.src - 1);
      // Every source pixel keeps at least one pure output pixel.
      for (int h : Heights(taps, a.src)) EXPECT_GE(h, 1);
    }
  }
}

TEST(LiveViewport, FrameScaledThroughTheRegistersAsThePngFramesAre) {
  platform::DisplayMemory screen{};
  for (int i = 0; i < platform::kScreenBytes; ++i) screen[i] = static_cast<uint8_t>((i / 320) ^ (i % 320));
  platform::DacRegisters dac{};
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>((i * 7) % 64);
  uint32_t argb[256];
  platform::PaletteToArgb(dac, argb);
  for (int c = 0; c < 256; ++c) {
    uint32_t want = 0xFF000000u | uint32_t{platform::Expand6(dac[3 * c])} << 16 |
                    uint32_t{platform::Expand6(dac[3 * c + 1])} << 8 | platform::Expand6(dac[3 * c + 2]);
    ASSERT_EQ(argb[c], want) << c;
  }
  // 63 expands to full white, as in the PNG frames.
  EXPECT_EQ(platform::Expand6(63), 255);

  Viewport v = ComputeViewport(960, 720, Scaling::kSharp);
  std::vector<Tap> tx = AxisTaps(320, v.dst.w, v.prescale_x), ty = AxisTaps(200, v.dst.h, v.prescale_y);
  std::vector<uint32_t> out(static_cast<size_t>(v.dst.w) * v.dst.h), scratch;
  platform::ScaleFrame(screen, argb, tx, ty, out.data(), v.dst.w * 4, scratch);
  int wrong = 0;
  for (size_t y = 0; y < ty.size(); ++y) {
    for (size_t x = 0; x < tx.size(); ++x) {
      if (tx[x].w != 0 || ty[y].w != 0) continue;
      if (out[y * v.dst.w + x] != argb[screen[ty[y].a * 320 + tx[x].a]]) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------------------
// Keys

TEST(LiveKeys, Set1MakeCodes) {
  struct Case {
    SDL_Scancode key;
    uint8_t code;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02},      {SDL_SCANCODE_2, 0x03},
      {SDL_SCANCODE_0, 0x0B},      {SDL_SCANCODE_Q, 0x10},      {SDL_SCANCODE_RETURN, 0x1C},
      {SDL_SCANCODE_A, 0x1E},      {SDL_SCANCODE_Z, 0x2C},      {SDL_SCANCODE_SPACE, 0x39},
      {SDL_SCANCODE_F1, 0x3B},     {SDL_SCANCODE_F10, 0x44},    {SDL_SCANCODE_F11, 0x57},
      {SDL_SCANCODE_F12, 0x58},    {SDL_SCANCODE_KP_1, 0x4F},   {SDL_SCANCODE_LSHIFT, 0x2A},
      // Extended keys read as the byte after E0.
      {SDL_SCANCODE_UP, 0x48},     {SDL_SCANCODE_RCTRL, 0x1D},  {SDL_SCANCODE_KP_ENTER, 0x1C},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::Set1Code(c.key), c.code) << "scancode " << c.key;
}

TEST(LiveKeys, OnlyEscAndTheMainRowOneReadAsTheDemosKeys) {
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
    uint8_t code = platform::Set1Code(s);
    EXPECT_EQ(code & 0x80, 0) << s;
    if (s != SDL_SCANCODE_ESCAPE) {
      EXPECT_NE(code, 0x01) << s;
    }
    if (s != SDL_SCANCODE_1) {
      EXPECT_NE(code, 0x02) << s;
    }
  }
  // Keys that set 1 never had.
  for (SDL_Scancode s : {SDL_SCANCODE_AUDIOPLAY, SDL_SCANCODE_F13, SDL_SCANCODE_UNKNOWN}) {
    EXPECT_NE(platform::Set1Code(s), 0x01);
    EXPECT_NE(platform::Set1Code(s), 0x02);
    EXPECT_NE(platform::Set1Code(s), 0x00);
  }
}

TEST(LiveKeys, ThePortIsALevelOfTheLastEventWithEscHeldWhenLatched) {
  enum Op { kPress, kRepeat, kRelease, kFocusLost };
  struct Step {
    Op op;
    SDL_Scancode key;
  };
  // `port`: the exact level, and what the latched port shows once the demo has acted
  // on Esc; `latched`: what it shows before.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    uint8_t port, latched;
  } cases[] = {
      {"nothing yet", {}, 0x00, 0x00},
      {"Esc down", {{kPress, SDL_SCANCODE_ESCAPE}}, 0x01, 0x01},
      {"Esc down and up", {{kPress, SDL_SCANCODE_ESCAPE}, {kRelease, SDL_SCANCODE_ESCAPE}}, 0x81, 0x01},
      {"Esc held with repeats",
       {{kPress, SDL_SCANCODE_ESCAPE}, {kRepeat, SDL_SCANCODE_ESCAPE}, {kRepeat, SDL_SCANCODE_ESCAPE}},
       0x01, 0x01},
      {"a repeat after the release brings no Esc back",
       {{kPress, SDL_SCANCODE_ESCAPE}, {kRelease, SDL_SCANCODE_ESCAPE}, {kRepeat, SDL_SCANCODE_ESCAPE}},
       0x81, 0x01},
      {"a lone repeat", {{kRepeat, SDL_SCANCODE_ESCAPE}}, 0x00, 0x00},
      {"Esc held, another key tapped",
       {{kPress, SDL_SCANCODE_ESCAPE}, {kPress, SDL_SCANCODE_A}, {kRelease, SDL_SCANCODE_A}},
       0x9E, 0x01},
      {"Esc held when the focus goes", {{kPress, SDL_SCANCODE_ESCAPE}, {kFocusLost, SDL_SCANCODE_UNKNOWN}},
       0x81, 0x01},
      {"1 held when the focus goes", {{kPress, SDL_SCANCODE_1}, {kFocusLost, SDL_SCANCODE_UNKNOWN}}, 0x82, 0x82},
      {"focus goes after a release",
       {{kPress, SDL_SCANCODE_1}, {kRelease, SDL_SCANCODE_1}, {kFocusLost, SDL_SCANCODE_UNKNOWN}},
       0x82, 0x82},
      {"the 1 key", {{kPress, SDL_SCANCODE_1}}, 0x02, 0x02},
      {"the 1 key tapped", {{kPress, SDL_SCANCODE_1}, {kRelease, SDL_SCANCODE_1}}, 0x82, 0x82},
  };
  for (bool latch : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (latch ? ", latched" : ", exact"));
      platform::KeyPort port;
      port.LatchEsc(latch);
      for (const Step& s : c.steps) {
        switch (s.op) {
          case kPress: port.Press(s.key, false); break;
          case kRepeat: port.Press(s.key, true); break;
          case kRelease: port.Release(s.key); break;
          case kFocusLost: port.FocusLost(); break;
        }
      }
      const uint8_t want = latch ? c.latched : c.port;
      EXPECT_EQ(port.Read(), want);
      EXPECT_EQ(port.Read(), want) << "reading took something away";
      port.ReleaseEsc();
      EXPECT_EQ(port.Read(), c.port) << "after the demo acted on Esc";
    }
  }
}

// ---------------------------------------------------------------------------
// A real run under Xvfb

using Frame = testing_support::VirtualFrame;
using testing_support::VirtualFrames;

// The share of source pixels whose centre in the shot has the frame's colour.
double Match(const Shot& shot, int wx, int wy, const Viewport& v, const Frame& f) {
  uint32_t argb[256];
  platform::PaletteToArgb(f.dac, argb);
  int same = 0;
  for (int y = 0; y < 200; ++y) {
    int sy = wy + v.dst.y + static_cast<int>((y + 0.5) * v.dst.h / 200);
    for (int x = 0; x < 320; ++x) {
      int sx = wx + v.dst.x + static_cast<int>((x + 0.5) * v.dst.w / 320);
      uint32_t got = shot.At(sx, sy), want = argb[f.screen[y * 320 + x]] & 0xFFFFFF;
      bool close = true;
      for (int sh : {0, 8, 16}) close &= std::abs(static_cast<int>((got >> sh) & 255) - static_cast<int>((want >> sh) & 255)) <= 2;
      same += close;
    }
  }
  return same / 64000.0;
}

// A run of play_and_shoot.sh with `shots` (seconds after the window shows) and `args`,
// the window stretched wide to show the bars: each shot shows a virtual frame of its
// moment inside black bars, the window keeps its size through full screen and back, and
// Esc held ends the run.
void ShootAndMatch(const char* stem, const std::string& shots, const std::string& args) {
  std::string out = FreshDir(stem);
  ASSERT_NE(out, "") << "no folder for the run's files";
  std::string cmd = std::string(FC_WITH_XVFB " 1600x1200x24 ") + FC_LIVE_SCRIPT + " " + out + " '" + shots +
                    "' 1280x720 " + FC_BINARY + " --data " + FC_DATA_DIR + " --sync-report" + args;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadText(out + "/error") << ReadText(out + "/stderr");
  // Where the music began as the window showed: a later scene's first sample, as the
  // program reports it, or the start.
  const std::string report = ReadText(out + "/stdout"), said = "sync: music resumed at sample ";
  const size_t resumed = report.find(said);
  const double begun = resumed == std::string::npos ? 0.0 : std::stod(report.substr(resumed + said.size())) / 44100.0;

  std::istringstream times(ReadText(out + "/times"));
  double shown = 0;
  times >> shown;
  std::istringstream each(shots);
  int count = 0;
  for (double s; each >> s;) ++count;
  for (int n = 1; n <= count; ++n) {
    SCOPED_TRACE(std::string(stem) + " shot " + std::to_string(n));
    double a = 0, b = 0;
    times >> a >> b;
    double at = begun + (a + b) / 2 - shown;  // seconds of music, give or take the start-up
    Shot shot = ReadPpm(out + "/shot_" + std::to_string(n) + ".ppm");
    ASSERT_GT(shot.w, 0);
    std::string geo = ReadText(out + "/geometry_" + std::to_string(n));
    int wx = WindowField(geo, "Absolute upper-left X:"), wy = WindowField(geo, "Absolute upper-left Y:");
    int ww = WindowField(geo, "Width:"), wh = WindowField(geo, "Height:");
    ASSERT_EQ(ww, 1280);
    ASSERT_EQ(wh, 720);
    ASSERT_LE(wx + ww, shot.w);
    ASSERT_LE(wy + wh, shot.h);
    Viewport v = ComputeViewport(ww, wh, Scaling::kSharp);

    // Letterbox: everything beside the 4:3 picture is black.
    int lit = 0;
    for (int y = 0; y < wh; ++y) {
      for (int x = 0; x < ww; ++x) {
        bool inside = x >= v.dst.x && x < v.dst.x + v.dst.w && y >= v.dst.y && y < v.dst.y + v.dst.h;
        if (!inside && shot.At(wx + x, wy + y) != 0) ++lit;
      }
    }
    EXPECT_EQ(lit, 0) << "pixels lit outside the picture";

    // The picture: some virtual frame of the moment, allowing a second either way for
    // the start-up and a loaded machine.
    std::vector<Frame> frames =
        VirtualFrames(FC_DATA_DIR, std::llround((at - 1.0) * 70), std::llround((at + 1.0) * 70));
    ASSERT_FALSE(frames.empty());
    double best = 0;
    int64_t best_k = -1, first_k = -1, last_k = -1;
    for (const Frame& f : frames) {
      double m = Match(shot, wx, wy, v, f);
      if (m >= 0.995) {
        if (first_k < 0) first_k = f.k;
        last_k = f.k;
      }
      // Of equally good frames, the one nearest the shot's moment.
      if (m > best || (m == best && std::abs(Seconds(f.k) - at) < std::abs(Seconds(best_k) - at))) best = m, best_k = f.k;
    }
    EXPECT_GE(best, 0.995) << "best frame " << best_k << " at " << Seconds(best_k) << " s for a shot at " << at << " s";
    // A picture, not a blank: the frame that matched has colours to tell apart.
    const Frame& f = *std::find_if(frames.begin(), frames.end(), [&](const Frame& x) { return x.k == best_k; });
    std::set<uint8_t> colours(f.screen.begin(), f.screen.end());
    EXPECT_GE(colours.size(), 16u);
    std::printf("shot %d at %.3f s: frames %lld..%lld match (%.3f..%.3f s), best %lld on %.2f %% of the pixels\n",
                n, at, static_cast<long long>(first_k), static_cast<long long>(last_k), Seconds(first_k),
                Seconds(last_k), static_cast<long long>(best_k), best * 100);
  }

  std::string toggled = ReadText(out + "/geometry_toggled");
  EXPECT_EQ(WindowField(toggled, "Width:"), 1280) << "full screen and back changed the window";
  EXPECT_EQ(WindowField(toggled, "Height:"), 720);

  EXPECT_EQ(ReadText(out + "/error"), "");
  EXPECT_EQ(std::atoi(ReadText(out + "/exit_code").c_str()), 1) << ReadText(out + "/stderr");
  EXPECT_EQ(ReadText(out + "/after"), "") << "the window is still there";
  std::printf("%s", report.c_str());
  // Kept when something failed, to be looked at.
  if (!testing::Test::HasFailure()) std::filesystem::remove_all(out);
}

TEST(LivePlay, WindowShowsTheVirtualMachinesFramesAndEscEndsIt) {
  // Loud, not skipped: the live machine is only proven where these exist.
  for (const char* tool : {"Xvfb", "xdotool", "xdpyinfo", "xwininfo", "import", "awk"}) {
    ASSERT_TRUE(Have(tool)) << tool << " is needed for the live test (install xvfb, xdotool, x11-utils, imagemagick)";
  }
  ASSERT_TRUE(std::filesystem::exists(std::string(FC_DATA_DIR) + "/cfire.s3m")) << "no shipped data in " FC_DATA_DIR;
  // From the start, while the first two pictures stand; then the flight over the
  // landscape, where every frame differs, reached unseen: its 43rd second as in a
  // whole run.
  ShootAndMatch("fc_live_test", "9.8 14.0", "");
  ShootAndMatch("fc_live_flight", "6.6", " --scene block-landscape");
}

// Seconds of music after which a run with Esc held from `at` on ends on the virtual
// machine: where the demo's next Esc test after `at` lies.
double VirtualEndWithEscHeld(double at) {
  std::ostringstream console;
  platform::VirtualMachine vm(console);
  vm.AddKeyPress(platform::kKeyEsc, std::llround(at * platform::kSampleRate), 60 * platform::kSampleRate);
  frame::DemoConfig config;
  config.data_dir = FC_DATA_DIR;
  EXPECT_EQ(frame::RunDemo(vm, config, scenes::DemoScenes()), 1);
  return static_cast<double>(vm.FramesTaken()) / 70.0;
}

struct TapRun {
  double shown = 0, down = 0, up = 0, gone = 0;
  int exit_code = -1;
  bool outlived = false;
  std::string geometry, out, err;
};

// The program run by tap_esc.sh: Esc down `at` seconds after the window shows for
// `hold` seconds, the run stopped `limit` seconds after the window showed.
TapRun TapEsc(const char* stem, const std::string& env, const std::string& args, double at, double hold,
              double limit) {
  TapRun r;
  std::string dir = FreshDir(stem);
  EXPECT_NE(dir, "") << "no folder for the run's files";
  if (dir.empty()) return r;
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " %.2f %.2f %.2f ", at, hold, limit);
  std::string cmd = env + " " FC_WITH_XVFB " 1280x1024x24 " FC_TAP_SCRIPT " " + dir + numbers + FC_BINARY + " " + args;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadText(dir + "/error") << ReadText(dir + "/stderr");
  std::istringstream times(ReadText(dir + "/times"));
  times >> r.shown >> r.down >> r.up >> r.gone;
  r.exit_code = std::atoi(ReadText(dir + "/exit_code").c_str());
  r.outlived = ReadText(dir + "/running") == "yes\n";
  r.geometry = ReadText(dir + "/geometry");
  r.out = ReadText(dir + "/stdout");
  r.err = ReadText(dir + "/stderr");
  EXPECT_EQ(ReadText(dir + "/error"), "");
  if (!testing::Test::HasFailure()) std::filesystem::remove_all(dir);
  return r;
}

// The tap in the opening's fade, where the demo reads no key: the fade runs from about
// 3.85 s to the Esc test at 5.66 s, and a tap in its middle has room on both sides for
// a loaded machine's slow xdotool.
constexpr double kTapAt = 4.6;

// As a new user runs it: from the checkout root with no options but a size too large
// for the screen, SDL's own choice of sound device (none here), no session, and a short
// Esc in the opening, where the demo is in a fade and reads no key.
TEST(LivePlay, AsAPersonRunsItFromTheCheckout) {
  for (const char* tool : {"Xvfb", "xdotool", "xdpyinfo", "xwininfo", "awk"}) {
    ASSERT_TRUE(Have(tool)) << tool << " is needed for the live test (install xvfb, xdotool, x11-utils)";
  }
  const double end = VirtualEndWithEscHeld(kTapAt);
  TapRun r = TapEsc("fc_live_person", "cd " FC_SOURCE_DIR " && env -u XDG_RUNTIME_DIR SDL_AUDIODRIVER=",
                    "--scale 16", kTapAt, 0.1, 40.0);
  // The checkout's data played, and the tap ended it at the next Esc test, as a key
  // held until then ends it on the virtual machine.
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_FALSE(r.outlived);
  EXPECT_NE(r.out, "") << "the title card did not print";
  EXPECT_LT(r.up - r.shown, end - 0.3) << "the tap was not over before the demo's next Esc test";
  EXPECT_GT(r.gone - r.shown, end - 0.3);
  // A lost tap would play on to the demo's end at 171 s. The bound is loose: a loaded
  // machine stretches the fades before the cue (each retrace wait waits for a fresh
  // retrace), and a sanitizer build's leak check at exit takes seconds; where the run
  // ends to the frame is checked on the virtual machine (esc_latch_test).
  EXPECT_LT(r.gone - r.shown, end + 20.0) << "the virtual machine ends at " << end << " s";

  // A 5120x3840 window asked for, a 4:3 one inside the 1280x1024 screen given.
  int x = WindowField(r.geometry, "Absolute upper-left X:"), y = WindowField(r.geometry, "Absolute upper-left Y:");
  int w = WindowField(r.geometry, "Width:"), h = WindowField(r.geometry, "Height:");
  EXPECT_GE(x, 0);
  EXPECT_GE(y, 0);
  EXPECT_LE(x + w, 1280) << r.geometry;
  EXPECT_LE(y + h, 1024) << r.geometry;
  EXPECT_EQ(3 * w, 4 * h) << r.geometry;
  EXPECT_EQ(w, 1280) << "the largest 4:3 that fits";

  // Nothing on stderr but our own lines, the cut window named once.
  std::istringstream lines(r.err);
  int cut = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("firechronicle: ", 0), 0u) << "not ours: " << line;
    if (line.find("5120x3840 window does not fit") != std::string::npos) ++cut;
  }
  EXPECT_EQ(cut, 1) << r.err;
  std::printf("tap %.2f..%.2f s, run gone at %.2f s (virtual machine: %.2f s)\n%s", r.down - r.shown,
              r.up - r.shown, r.gone - r.shown, end, r.err.c_str());
}

// --keys exact: the port as the original read it, so the same tap is lost.
TEST(LivePlay, ExactKeysLoseATapInAFade) {
  for (const char* tool : {"Xvfb", "xdotool", "xdpyinfo", "xwininfo", "awk"}) {
    ASSERT_TRUE(Have(tool)) << tool << " is needed for the live test (install xvfb, xdotool, x11-utils)";
  }
  const double end = VirtualEndWithEscHeld(kTapAt);
  TapRun r = TapEsc("fc_live_exact", "", "--data " FC_DATA_DIR " --keys exact", kTapAt, 0.1, end + 3.0);
  EXPECT_TRUE(r.outlived) << "ended with " << r.exit_code << " at " << r.gone - r.shown << " s";
}

}  // namespace

namespace {

TEST(LivePlay, NoDisplayNamesTheWaysToRunWithoutOne) {
  struct Case {
    const char* what;
    const char* env;
  } cases[] = {
      {"X asked for, none there", "SDL_VIDEODRIVER=x11"},
      {"SDL left to fall back to a driver that shows nothing", ""},
  };
  std::string out = FreshDir("fc_live_nodisplay");
  ASSERT_NE(out, "") << "no folder for the run's files";
  out += "/run";
  for (const Case& c : cases) {
    std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + c.env + " " FC_BINARY " --data " FC_DATA_DIR +
                      " >" + out + ".out 2>" + out + ".err";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), 69) << c.what;  // EX_UNAVAILABLE, not a picture-file "path not found"
    std::string err = ReadText(out + ".err");
    std::string line = err.substr(err.find("firechronicle:") == std::string::npos ? 0 : err.find("firechronicle:"));
    EXPECT_NE(line.find("--record"), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(line.find("--headless"), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << "one line: " << line;
    // Nothing of the demo ran: the title card never printed.
    EXPECT_EQ(ReadText(out + ".out"), "") << c.what;
  }
  if (!HasFailure()) std::filesystem::remove_all(std::filesystem::path(out).parent_path());
}

}  // namespace
