// SPDX-License-Identifier: GPL-3.0-or-later
// Palette steps and fades: what reaches the registers at each step, and the end state.
#include <gtest/gtest.h>

#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"

using frame::Demo;
using frame::Palette;
using testing_support::DemoFixture;

namespace {

Palette Filled(uint8_t v) {
  Palette p;
  p.r.fill(v), p.g.fill(v), p.b.fill(v);
  return p;
}

// Register bytes of frame `i` for entry `e`, component `c`.
uint8_t Reg(const DemoFixture& fx, size_t i, int e, int c) { return fx.frames.dacs[i][3 * e + c]; }

// The module is written in SetUp, before a test body builds its DemoFixture on the folder.
struct FadeFixture : ::testing::Test {
  std::string dir = testing_support::TempDir("palette");
  void SetUp() override { testing_support::WriteS3m(dir); }
};

}  // namespace

TEST_F(FadeFixture, FadeToWhiteShowsEachStepBeforeItsRule) {
  DemoFixture fx(dir, true, true);
  Palette p;  // all 0
  fx.d().FadeToWhite(p, 2);
  // 64 steps of 2 waits: 128 frames; step s is shown in frames 2s and 2s+1.
  ASSERT_EQ(fx.frames.dacs.size(), 128u);
  // Each step shows the palette before it adds one, so frames 0 and 1 are still black and frames
  // 126 and 127 show 63. Two entries and two components are sampled, one in each frame of the
  // pair.
  for (int s = 0; s < 64; ++s) {
    EXPECT_EQ(Reg(fx, 2 * s, 17, 0), s);
    EXPECT_EQ(Reg(fx, 2 * s + 1, 200, 2), s);
  }
  // The rule runs once more after the last frame shown: 63 steps reach 63, and the 64th must leave
  // it there.
  EXPECT_EQ(p.r[0], 63);  // 64 rules applied, held at 63
  EXPECT_EQ(p.b[255], 63);
}

TEST_F(FadeFixture, FadeDownTowardReachesTargetOnTheLastStep) {
  DemoFixture fx(dir, true, true);
  Palette p = Filled(63), t;
  for (int i = 0; i < 256; ++i) {
    // Red and green run in opposite directions through 0..63, so each distance from the start
    // value 63 occurs. Blue needs the full 63 steps.
    t.r[i] = static_cast<uint8_t>(i % 64);
    t.g[i] = static_cast<uint8_t>(63 - i % 64);
    t.b[i] = 0;
  }
  fx.d().FadeDownToward(p, t, 1);
  ASSERT_EQ(fx.frames.dacs.size(), 64u);
  for (int i = 0; i < 256; ++i) {
    // Frame 63 is shown after 63 rules, just enough to bring 63 down to 0, so even the farthest
    // entries have arrived in the last frame.
    EXPECT_EQ(Reg(fx, 63, i, 0), t.r[i]);
    EXPECT_EQ(Reg(fx, 63, i, 1), t.g[i]);
    EXPECT_EQ(Reg(fx, 63, i, 2), 0);
  }
  EXPECT_EQ(p.r, t.r);
}

TEST_F(FadeFixture, TowardFadesNeverCrossTheTarget) {
  DemoFixture fx(dir, true, false);
  // The names do not tell the direction of the fade: up starts above the target and down below it.
  Palette up = Filled(40), down = Filled(20), t = Filled(30);
  // Ten steps go from 20 to 30; the remaining steps of the fade must hold the value there and not
  // run past it.
  fx.d().FadeUpToward(down, t, 1);  // 20 -> 30
  fx.d().FadeUpToward(up, t, 1);    // 40 stays: it is above
  EXPECT_EQ(down.r[5], 30);
  EXPECT_EQ(up.r[5], 40);
  Palette below = Filled(10);
  fx.d().FadeDownToward(below, t, 1);  // 10 stays: it is below
  EXPECT_EQ(below.g[9], 10);
}

TEST_F(FadeFixture, FadeInScaledTakes33FramesAndLeavesPalettesAlone) {
  DemoFixture fx(dir, true, true);
  Palette t = Filled(63);
  t.r[1] = 16;
  // An odd value that the fade has no reason to produce, so a write to ScreenPalette would show at
  // the end of the test.
  fx.d().ScreenPalette = Filled(7);
  fx.d().FadeInScaled(t);
  ASSERT_EQ(fx.frames.dacs.size(), 33u);
  EXPECT_EQ(Reg(fx, 0, 0, 0), 0);    // k = 0: black
  EXPECT_EQ(Reg(fx, 1, 1, 0), 1);    // k = 1, t = 16: 0.5 rounds up
  EXPECT_EQ(Reg(fx, 16, 0, 0), 32);  // 16·63/32 = 31.5 -> 32
  EXPECT_EQ(Reg(fx, 32, 0, 0), 63);  // k = 32: t itself
  EXPECT_EQ(Reg(fx, 32, 1, 0), 16);
  EXPECT_EQ(t.r[1], 16);
  EXPECT_EQ(fx.d().ScreenPalette.r[0], 7);
}

TEST_F(FadeFixture, FadeOutScaledTakes33FramesDownToBlack) {
  DemoFixture fx(dir, true, true);
  Palette t = Filled(63);
  t.r[1] = 16;
  // The mirror of the fade in: frame i shows k = 32 - i, so frame 31 is k = 1 and the 33 frames
  // include both ends, the full palette and black.
  fx.d().FadeOutScaled(t);
  ASSERT_EQ(fx.frames.dacs.size(), 33u);
  EXPECT_EQ(Reg(fx, 0, 0, 0), 63);   // k = 32: t itself
  EXPECT_EQ(Reg(fx, 0, 1, 0), 16);
  EXPECT_EQ(Reg(fx, 16, 0, 0), 32);  // k = 16: 31.5 -> 32
  EXPECT_EQ(Reg(fx, 31, 1, 0), 1);   // k = 1, t = 16: 0.5 rounds up
  EXPECT_EQ(Reg(fx, 32, 0, 0), 0);   // k = 0: black
  EXPECT_EQ(t.r[1], 16);
}

TEST_F(FadeFixture, FadeEvenlyToWhiteGreysEveryRegisterAndKeepsThePalettes) {
  DemoFixture fx(dir, true, true);
  fx.d().ScreenPalette = Filled(7);
  fx.d().PicturePalette = Filled(9);
  fx.d().FadeEvenlyToWhite();
  ASSERT_EQ(fx.frames.dacs.size(), 64u);
  // Frame k holds grey k in each sampled register, whatever ScreenPalette and PicturePalette
  // contain. The first, a middle and the last entry are sampled.
  for (int k : {0, 1, 40, 63}) {
    for (int e : {0, 128, 255}) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(Reg(fx, static_cast<size_t>(k), e, c), k) << k << " " << e;
    }
  }
  EXPECT_EQ(fx.d().ScreenPalette.r[3], 7);
  EXPECT_EQ(fx.d().PicturePalette.b[3], 9);
}

// The step to white must not pull a value above 63 down to 63, and the step to black takes off
// just one, so 70 becomes 69.
TEST(PaletteSteps, ComponentsAbove63) {
  Palette p = Filled(70);
  Demo::StepToWhite(p);
  EXPECT_EQ(p.r[0], 70);  // not raised
  Demo::StepToBlack(p);
  EXPECT_EQ(p.r[0], 69);  // lowered
}

TEST_F(FadeFixture, RegistersKeepTheLowSixBits) {
  DemoFixture fx(dir, true, false);
  // Entry 3 occupies register bytes 9 to 11. 70 is 64 + 6 and keeps 6, 64 keeps 0, and 127 is 64 +
  // 63 and keeps 63: values wrap and are not clamped.
  fx.d().SetDacEntry(3, 70, 64, 127);
  EXPECT_EQ(fx.vm.Dac()[9], 70 & 63);
  EXPECT_EQ(fx.vm.Dac()[10], 0);
  EXPECT_EQ(fx.vm.Dac()[11], 63);
}

TEST(PagePrimitives, CopyAndClear) {
  frame::Page a, b;
  for (int i = 0; i < frame::kPageBytes; ++i) a[i] = static_cast<uint8_t>(i * 7);
  frame::Page before = a;
  // Source and destination may be the same page, and the copy must then leave it unchanged.
  Demo::CopyPage(a, a);
  EXPECT_EQ(a, before);
  Demo::CopyPage(a, b);
  EXPECT_EQ(b, a);
  Demo::ClearPage(b);
  EXPECT_EQ(std::count(b.begin(), b.end(), 0), frame::kPageBytes);
}

TEST_F(FadeFixture, ScaledPaletteInThirtieths) {
  DemoFixture fx(dir, true, false);
  Palette t = Filled(63);
  t.r[1] = 1, t.g[1] = 15, t.b[1] = 45;
  struct {
    int level;
    uint8_t e0, r1, g1, b1;
  } cases[] = {
      {0, 0, 0, 0, 0},
      {1, 2, 0, 1, 2},       // 63/30 = 2.1, 15/30 = 0.5 up, 45/30 = 1.5 up
      {15, 32, 1, 8, 23},    // 31.5 up, 0.5 up, 7.5 up, 22.5 up
      {29, 61, 1, 15, 44},   // 60.9, 0.97, 14.5 up, 43.5 up
      {30, 63, 1, 15, 45},
  };
  for (const auto& c : cases) {
    // The same t serves each level, starting with 0, so the scaled values must go to the registers
    // only; scaling t in place would leave it black from the first case on.
    fx.d().ScaledPalette(t, c.level, 30);
    const auto& dac = fx.vm.Dac();
    EXPECT_EQ(dac[0], c.e0) << c.level;
    EXPECT_EQ(dac[3], c.r1) << c.level;
    EXPECT_EQ(dac[4], c.g1) << c.level;
    EXPECT_EQ(dac[5], c.b1) << c.level;
  }
  // The last case left the full palette in the registers, so there is something to blacken; 768 is
  // 256 entries of three bytes.
  fx.d().BlackenRegisters();
  const auto& dac = fx.vm.Dac();
  EXPECT_EQ(std::count(dac.begin(), dac.end(), 0), 768);
}

TEST(PagePrimitives, ClearOutsideKeepsOnlyTheRect) {
  // The scenes' frames, margins under sixteen bytes, none, and the whole page.
  const frame::Rect rects[] = {{16, 6, 305, 195}, {13, 13, 307, 187}, {16, 6, 305, 193}, {0, 0, 320, 200},
                               {0, 10, 320, 20},  {5, 0, 310, 200},   {1, 1, 319, 199}, {100, 50, 101, 51}};
  for (const frame::Rect& r : rects) {
    frame::Page p;
    // Values run from 1 to 251 and are never 0, so a cleared pixel cannot pass for a kept one. 320
    // is no multiple of 251, so neighbouring rows differ and a shifted copy would show.
    for (int o = 0; o < frame::kPageBytes; ++o) p[o] = static_cast<uint8_t>(o % 251 + 1);
    Demo::ClearOutside(p, r);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        // Right and bottom are exclusive: {100, 50, 101, 51} keeps a single pixel, and {0, 0, 320,
        // 200} clears none.
        const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        const int o = y * 320 + x;
        ASSERT_EQ(p[o], inside ? o % 251 + 1 : 0) << r.left << "," << r.top << "," << r.right << "," << r.bottom
                                                  << " at " << x << "," << y;
      }
    }
  }
}
