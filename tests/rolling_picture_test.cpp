// SPDX-License-Identifier: GPL-3.0-or-later
// The rolling picture: rows fetched through 16-bit offsets into the page and its zero
// tail, the pan, the swing of the row table, the fade from white and the end cue.
#include <gtest/gtest.h>

#include <algorithm>

#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "scenes/rolling_picture.h"
#include "scenes/scenes.h"

using frame::Page;

namespace {

// Never 0, so a read from the zero tail stands out.
uint8_t SourceAt(int o) { return static_cast<uint8_t>(1 + o % 251); }

Page SourcePage() {
  Page p{};
  for (int o = 0; o < frame::kPageBytes; ++o) p[o] = SourceAt(o);
  return p;
}

// Rows of 864 samples, longer than a frame, so every row is polled at least once; a
// position lasts about 88 frames.
std::string RollData(const std::string& name) {
  std::string dir = testing_support::TempDir(name);
  testing_support::S3mSpec spec;
  spec.speed = 2;
  spec.tempo = 255;
  testing_support::WriteS3m(dir, spec);
  return dir;
}

// What the balls scene leaves: white on screen and in ScreenPalette, the picture's
// palette with components 0, 1, 2 and higher.
void ArriveFromBalls(frame::Demo& d) {
  for (int e = 0; e < 256; ++e) {
    d.ScreenPalette.r[e] = d.ScreenPalette.g[e] = d.ScreenPalette.b[e] = 63;
    d.PicturePalette.r[e] = static_cast<uint8_t>(e % 4);  // 0, 1, 2, 3
    d.PicturePalette.g[e] = static_cast<uint8_t>(e % 64);
    d.PicturePalette.b[e] = 63;
  }
  d.SetPalette(d.ScreenPalette);
}

}  // namespace

TEST(RollingPictureScene, Builds) {
  testing_support::DemoFixture fx(RollData("roll_builds"));
  fx.d().WaitCue(frame::AtPosition(12));
  scenes::RollingPicture(fx.d());
  EXPECT_EQ(fx.d().Info.position, 12);
}

TEST(RollFetch, RowsWrapIntoThePageOrTheZeroTail) {
  const struct {
    const char* name;
    double row;        // RowSource of every screen row
    uint16_t pan;
    int zeros;         // pixels 0..zeros-1 read the tail
    int start;         // the rest read the page from here on
  } cases[] = {
      {"row -4 lands in the tail", -4, 0, 319, 0},
      {"row -4 with the pan lands in the page", -4, 1285, 0, 5},
      {"-0.5 rounds away from zero to row -1", -0.5, 320, 0, 0},
      {"row 199 is the last of the page", 199.4, 0, 0, 63680},
      {"199.5 rounds to row 200, the tail", 199.5, 0, 319, 0},
      {"row 204 runs out of the tail into offset 0", 204, 0, 256, 0},
      {"row 204 with the pan wraps mid-row", 204, 100, 156, 0},
      {"row 205 wraps to offset 64", 205, 0, 0, 64},
      {"the pan wraps too", 100, 65535, 0, 31999},
  };
  scenes::RollingPictureVars v;
  scenes::FillRollSource(v, SourcePage());
  for (const auto& c : cases) {
    v.RowSource.fill(c.row);
    v.PanOffset = c.pan;
    Page out;
    out.fill(0xEE);
    scenes::FetchRows(v, out);
    for (int j : {0, 7, 199}) {
      for (int k = 0; k < 319; ++k) {
        int want = k < c.zeros ? 0 : SourceAt(c.start + k - c.zeros);
        ASSERT_EQ(out[320 * j + k], want) << c.name << ": row " << j << " pixel " << k;
      }
      EXPECT_EQ(out[320 * j + 319], 0xEE) << c.name << ": column 319 is never written";
    }
  }
}

TEST(RollPan, SineAndCosineCutTo16Bits) {
  const struct {
    uint16_t n, pan;
  } cases[] = {
      {1, 1274},    // s 25, c 1240
      {100, 57560}, // s 1024, c -10
      {200, 50250}, // s -1043, c -1240
      {300, 4544},  // s 39, c 30
  };
  for (const auto& c : cases) EXPECT_EQ(scenes::PanOffsetFor(c.n), c.pan) << "frame " << c.n;
}

// The table swings down for 39 frames, then 40 up, 40 down; frame 1 uses the start.
TEST(RollingPictureFrame, FirstFrameAndTheSwingOfTheRows) {
  testing_support::DemoFixture fx(RollData("roll_swing"));
  frame::Demo& d = fx.d();
  ArriveFromBalls(d);
  auto& v = d.Globals<scenes::RollingPictureVars>();
  scenes::FillRollSource(v, SourcePage());
  scenes::FillRowTables(v);

  scenes::RollingPictureFrame(d, v);
  // Row 10 from source row 1, row 199 from 396, both panned by 1274 and wrapped.
  EXPECT_EQ(d.PageA[320 * 10], SourceAt(320 + 1274));
  EXPECT_EQ(d.PageA[320 * 199 + 100], SourceAt(62458 + 100));
  EXPECT_EQ(d.Screen, d.PageA);
  // The registers show the palette before the frame's step.
  EXPECT_EQ(fx.vm.Dac()[0], 63);
  EXPECT_EQ(d.ScreenPalette.r[0], 62);

  const struct {
    int after;
    uint8_t direction;
    double row0, row199;
  } swing[] = {
      {39, 0, 156, 156 - 17 * 39601 / 10000.0},
      {40, 1, 152, 156 - 17 * 39601 / 10000.0 + (3 * 39601 / 10000.0 - 4)},
      {79, 1, -4, 103 * 39601 / 10000.0 - 4},
      {80, 0, 0, 100 * 39601 / 10000.0},
  };
  int done = 1;
  for (const auto& s : swing) {
    for (; done < s.after; ++done) scenes::RollingPictureFrame(d, v);
    EXPECT_EQ(v.RollFrame, s.after);
    EXPECT_EQ(v.RollDirection, s.direction) << "after " << s.after;
    EXPECT_NEAR(v.RowSource[0], s.row0, 1e-9) << "after " << s.after;
    EXPECT_NEAR(v.RowSource[199], s.row199, 1e-9) << "after " << s.after;
  }
}

TEST(RollingPictureScene, FadesColumn319AndTheEndCue) {
  testing_support::DemoFixture fx(RollData("roll_scene"), true, true);
  frame::Demo& d = fx.d();
  d.WaitCue(frame::AtPositionAfterRow(10, 29));
  ArriveFromBalls(d);
  const Page balls = SourcePage();
  d.PageA = balls;
  const size_t before = fx.frames.dacs.size();
  scenes::RollingPicture(d);

  // The end: the first poll of position 12 at row 36 or later.
  EXPECT_EQ(d.Info.position, 12);
  EXPECT_EQ(d.Info.row, 36);
  const auto& v = d.Globals<scenes::RollingPictureVars>();
  ASSERT_GT(v.RollFrame, 62);
  ASSERT_GE(fx.frames.dacs.size() - before, v.RollFrame + 33u);

  EXPECT_EQ(d.PageB, balls);
  for (int j = 0; j < 200; ++j) {
    ASSERT_EQ(d.PageA[320 * j + 319], balls[320 * j + 319]) << "row " << j;
    ASSERT_EQ(d.Screen[320 * j + 319], balls[320 * j + 319]) << "row " << j;
  }

  // The last rolled frame shows 61 steps down from white: nothing below 2.
  const size_t end = fx.frames.dacs.size();
  const auto& last_roll = fx.frames.dacs[end - 34];
  const auto& first_black = fx.frames.dacs[end - 33];
  for (int e = 0; e < 256; ++e) {
    const uint8_t pic[3] = {d.PicturePalette.r[e], d.PicturePalette.g[e], d.PicturePalette.b[e]};
    const uint8_t kept[3] = {d.ScreenPalette.r[e], d.ScreenPalette.g[e], d.ScreenPalette.b[e]};
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(last_roll[3 * e + c], std::max<uint8_t>(pic[c], 2)) << "entry " << e;
      ASSERT_EQ(kept[c], std::max<uint8_t>(pic[c], 1)) << "entry " << e;
      // The fade to black starts from the picture palette itself.
      ASSERT_EQ(first_black[3 * e + c], pic[c]) << "entry " << e;
    }
  }
  EXPECT_EQ(fx.frames.dacs[end - 17][3 * 1], 1);  // level 16 of 1: 0.5 rounds up
  EXPECT_TRUE(std::all_of(fx.frames.dacs[end - 1].begin(), fx.frames.dacs[end - 1].end(),
                          [](uint8_t c) { return c == 0; }));
}

// Esc held as the scene starts: its cue wait looks before the first poll.
TEST(RollingPictureScene, EscAtTheCueWait) {
  testing_support::DemoFixture fx(RollData("roll_esc"));
  fx.vm.AddKeyPress(platform::kKeyEsc, 0, 44100 * 60);
  const int64_t t = fx.vm.Time();
  try {
    scenes::RollingPicture(fx.d());
    FAIL() << "Esc ignored";
  } catch (const frame::DemoExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(fx.vm.Time(), t);
}
