// SPDX-License-Identifier: GPL-3.0-or-later
// The balls: the lens template, the ten lenses of a frame, the fade-in counted in
// frames, the trails of position 10 and the end at position 11.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "scenes/balls.h"
#include "scenes/scenes.h"

using frame::Page;

namespace {

// Never 0, and neighbours in x and y differ, so a lens pixel tells where it sampled.
uint8_t PictureAt(int x, int y) { return static_cast<uint8_t>(1 + (3 * x + 17 * y) % 253); }

// A palette whose entry e is (e mod 64, components that show the rounding, 63).
std::array<uint8_t, 768> TestPalette() {
  std::array<uint8_t, 768> p{};
  for (int e = 0; e < 256; ++e) {
    p[3 * e] = static_cast<uint8_t>(e % 64);
    p[3 * e + 1] = static_cast<uint8_t>((e * 7) % 64);
    p[3 * e + 2] = 63;
  }
  return p;
}

// A module of short rows (speed 1: a position is about 44 frames), and the picture.
// `order_list` empty: positions 0..21 in order.
std::string BallsData(const std::string& name, std::vector<uint8_t> order_list = {}) {
  std::string dir = testing_support::TempDir(name);
  testing_support::S3mSpec spec;
  spec.speed = 1;
  spec.tempo = 255;
  spec.order_list = std::move(order_list);
  testing_support::WriteS3m(dir, spec);
  Page picture{};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) picture[320 * y + x] = PictureAt(x, y);
  }
  testing_support::WriteTestDpf(dir + "/kuulat.dpf", picture, TestPalette());
  return dir;
}

bool Empty(const Page& p) {
  return std::all_of(p.begin(), p.end(), [](uint8_t v) { return v == 0; });
}

}  // namespace

TEST(BallsScene, Builds) {
  testing_support::DemoFixture fx(BallsData("balls_builds"));
  fx.d().WaitCue(frame::AtPosition(10));
  scenes::Balls(fx.d());
  EXPECT_EQ(fx.d().Info.position, 11);
}

TEST(LensTemplate, EveryDiscPixelOnceByRadiusThenAngle) {
  scenes::BallsVars v;
  Page marker{};
  scenes::FillLensTables(v);
  scenes::BuildLensTemplate(v, marker);
  ASSERT_EQ(v.LensCount, 2068);

  std::set<std::pair<int, int>> pixels;
  for (int n = 0; n < v.LensCount; ++n) pixels.insert({v.LensX[n], v.LensY[n]});
  EXPECT_EQ(pixels.size(), 2068u) << "a pixel entered twice";
  // The marker of each entry is 26 - its radius, and radii never fall along the list.
  int last = 26;
  for (int n = 0; n < v.LensCount; ++n) {
    int mark = marker[320 * v.LensY[n] + v.LensX[n]];
    EXPECT_LE(mark, last) << "entry " << n;
    last = mark;
  }
  EXPECT_EQ(std::count_if(marker.begin(), marker.end(), [](uint8_t m) { return m; }), 2068);

  const struct {
    int n, x, y, sx, sy;
  } entries[] = {
      {0, 100, 100, 100, 100},     // the centre
      {48, 103, 103, 100, 100},    // radius 4 near the diagonals still samples the centre
      {66, 103, 97, 100, 100},
      {2050, 119, 84, 119, 84},    // the rim shows the point under it
      {2051, 120, 84, 120, 84},    // the notch, left out when a ball is drawn
      {2067, 125, 99, 125, 99},
  };
  for (const auto& e : entries) {
    EXPECT_EQ(v.LensX[e.n], e.x) << e.n;
    EXPECT_EQ(v.LensY[e.n], e.y) << e.n;
    EXPECT_EQ(v.LensSampleX[e.n], e.sx) << e.n;
    EXPECT_EQ(v.LensSampleY[e.n], e.sy) << e.n;
  }
  // The flat middle: all 45 of radii 0..3 and four of radius 4.
  std::vector<int> centre;
  for (int n = 0; n < v.LensCount; ++n) {
    if (v.LensSampleX[n] == 100 && v.LensSampleY[n] == 100) centre.push_back(n);
  }
  std::vector<int> expected;
  for (int n = 0; n < 45; ++n) expected.push_back(n);
  for (int n : {48, 54, 60, 66}) expected.push_back(n);
  EXPECT_EQ(centre, expected);
  // The notch is the upper right rim.
  for (int n = 2051; n < 2068; ++n) {
    EXPECT_TRUE(v.LensX[n] >= 120 && v.LensX[n] <= 125 && v.LensY[n] >= 84 && v.LensY[n] <= 99)
        << n;
  }
}

// Position 11 already playing: one frame, then 31 waits and the 128 frames of white.
TEST(BallsScene, OneFrameWhenPosition11IsPlaying) {
  testing_support::DemoFixture fx(BallsData("balls_one_frame"), true, true);
  fx.d().WaitCue(frame::AtPosition(11));
  const size_t before = fx.frames.screens.size();
  scenes::Balls(fx.d());
  ASSERT_EQ(fx.frames.screens.size() - before, 1u + 31 + 128);

  auto& v = fx.d().Globals<scenes::BallsVars>();
  EXPECT_EQ(v.FadeInLevel, 1);
  EXPECT_FALSE(v.KeepTrails);
  const uint16_t phases[11] = {0, 70, 134, 198, 262, 326, 390, 454, 518, 582, 17};
  for (int b = 1; b <= 10; ++b) EXPECT_EQ(v.BallPhase[b], phases[b]) << "ball " << b;

  // Ball 10, drawn last and alone: centre (278, 122), the picture read one row lower,
  // twice magnified halfway out.
  const Page& shown = fx.frames.screens[before];
  auto at = [&shown](int x, int y) { return shown[320 * y + x]; };
  const struct {
    int x, y, px, py;
  } lens[] = {
      {278, 122, 278, 123},  // centre
      {281, 122, 278, 123},  // radius 3: still the centre
      {288, 122, 282, 123},  // radius 10 shows radius 4
      {303, 122, 303, 123},  // the rim is true to scale
      {253, 122, 253, 123},
      {278, 97, 278, 98},
      {278, 147, 278, 148},
  };
  for (const auto& p : lens) {
    EXPECT_EQ(at(p.x, p.y), PictureAt(p.px, p.py)) << p.x << "," << p.y;
  }
  int lit = 0;
  for (int y = 97; y <= 147; ++y) {
    for (int x = 253; x <= 303; ++x) lit += at(x, y) != 0;
  }
  EXPECT_EQ(lit, scenes::kLensPixelsDrawn);
  EXPECT_EQ(at(298, 106), 0) << "the notch shows the background";
  EXPECT_EQ(at(303, 121), 0);
  EXPECT_EQ(at(160, 5), 0);

  // Level 1 of 30: Round(c/30), halves up.
  const auto& dac = fx.frames.dacs[before];
  EXPECT_EQ(dac[3 * 15], 1);       // 15/30 = 0.5
  EXPECT_EQ(dac[3 * 14], 0);
  EXPECT_EQ(dac[3 * 3 + 1], 1);    // 21/30
  EXPECT_EQ(dac[3 * 2 + 2], 2);    // 63/30 = 2.1
  EXPECT_EQ(dac[3 * 45], 2);       // 45/30 = 1.5; 45/32 would give 1

  // Trails off: the last frame was cleared; the screen is cleared under white registers.
  EXPECT_TRUE(Empty(fx.d().PageA));
  EXPECT_TRUE(Empty(fx.d().Screen));
  EXPECT_TRUE(std::all_of(fx.vm.Dac().begin(), fx.vm.Dac().end(), [](uint8_t c) { return c == 63; }));
  const auto pal = TestPalette();
  for (int e = 0; e < 256; ++e) {
    EXPECT_EQ(fx.d().ScreenPalette.r[e], 63);
    EXPECT_EQ(fx.d().PicturePalette.g[e], pal[3 * e + 1]);
  }
  // The 31 waits keep the first frame's picture; the fade starts from the full palette.
  EXPECT_EQ(fx.frames.screens[before + 31], shown);
  EXPECT_EQ(fx.frames.dacs[before + 31], dac);
  EXPECT_EQ(fx.frames.dacs[before + 32][3 * 45], 45);
}

// From position 10: trails kept, thirty frames of fade-in and then no palette writes.
// One run of the scene from position 10, where the trails begin, for the facts below.
class BallsTrailsRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fx_ = std::make_unique<testing_support::DemoFixture>(BallsData("balls_trails"), true, true);
    fx_->d().WaitCue(frame::AtPosition(10));
    first_ = fx_->frames.screens.size();
    scenes::Balls(fx_->d());
  }
  static void TearDownTestSuite() { fx_.reset(); }
  static testing_support::DemoFixture& fx() { return *fx_; }
  // The scene's first frame, and the frames of its loop (before the wait and the fade).
  static size_t First() { return first_; }
  static size_t LoopFrames() { return fx_->frames.screens.size() - first_ - 31 - 128; }

 private:
  static inline std::unique_ptr<testing_support::DemoFixture> fx_;
  static inline size_t first_ = 0;
};

TEST_F(BallsTrailsRun, FadesInByThirtiethsOneFrameAStep) {
  ASSERT_GT(LoopFrames(), 31u);
  const struct {
    int frame, entry, component, shown;
  } fades[] = {
      {15, 1, 0, 1},   // 15·(1/30) = 0.5 rounds up
      {14, 1, 0, 0},
      {15, 3, 0, 2},   // 15·(3/30) = 1.5
      {29, 63, 0, 61},
      {30, 45, 0, 45},
      {30, 63, 2, 63},
  };
  for (const auto& f : fades) {
    EXPECT_EQ(fx().frames.dacs[First() + f.frame - 1][3 * f.entry + f.component], f.shown)
        << "frame " << f.frame << " entry " << f.entry;
  }
}

TEST_F(BallsTrailsRun, ThePaletteStaysFullAfterThirtyFrames) {
  ASSERT_GT(LoopFrames(), 31u);
  const auto pal = TestPalette();
  for (size_t k = 30; k < LoopFrames(); ++k) {
    for (int i = 0; i < 768; ++i) ASSERT_EQ(fx().frames.dacs[First() + k][i], pal[i]) << k;
  }
}

TEST_F(BallsTrailsRun, AFrameStillShowsTheBallsOfTheFrameBefore) {
  // Frame 2 still shows the top of ball 10 where frame 1 drew it (radius 22 shows
  // radius 19.36, a row lower); ball 10 has moved on to (277, 129) by then.
  ASSERT_GT(fx().frames.screens.size(), First() + 1);
  EXPECT_TRUE(fx().d().Globals<scenes::BallsVars>().KeepTrails);
  EXPECT_EQ(fx().frames.screens[First()][320 * 100 + 278], PictureAt(278, 104));
  EXPECT_EQ(fx().frames.screens[First() + 1][320 * 100 + 278], PictureAt(278, 104));
}

TEST_F(BallsTrailsRun, LeavesTheTrailsInPageAForTheRollingPicture) { EXPECT_FALSE(Empty(fx().d().PageA)); }

TEST(BallsScene, NoTrailsWhenPosition10IsNeverSeen) {
  std::vector<uint8_t> orders;
  for (int i = 0; i < 22; ++i) orders.push_back(static_cast<uint8_t>(i == 10 ? 254 : i));
  testing_support::DemoFixture fx(BallsData("balls_no_trails", orders));
  fx.d().WaitCue(frame::AtPosition(9));
  scenes::Balls(fx.d());
  for (const auto& r : fx.vm.PlayedRows()) ASSERT_NE(r.position, 10) << "module still plays 10";
  EXPECT_FALSE(fx.d().Globals<scenes::BallsVars>().KeepTrails);
  EXPECT_TRUE(Empty(fx.d().PageA));
}

// Esc is looked at after the poll: a held Esc still lets the first frame be shown.
TEST(BallsScene, EscAfterTheFirstFrame) {
  testing_support::DemoFixture fx(BallsData("balls_esc"), true, true);
  fx.vm.AddKeyPress(platform::kKeyEsc, 0, 44100 * 60);
  const size_t before = fx.frames.screens.size();
  try {
    scenes::Balls(fx.d());
    FAIL() << "Esc ignored";
  } catch (const frame::DemoExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  ASSERT_EQ(fx.frames.screens.size() - before, 1u);
  EXPECT_FALSE(Empty(fx.frames.screens[before]));
}
