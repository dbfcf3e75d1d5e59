// SPDX-License-Identifier: GPL-3.0-or-later
// The vortex landscape: its palette, the texture blur, the grid and rings, and the
// scene's phases: warm-up, fade-in, the rise, the border, the end cue and its memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "scenes/scenes.h"
#include "scenes/vortex_landscape.h"

using frame::Page;
using scenes::VortexLandscapeVars;

// All three channels start at 9, so a 9 read back means the fill left that entry alone, as the
// cases expect for 0, 254 and 255.
TEST(VortexPalette, LaterWritesWin) {
  frame::Palette p;
  p.r.fill(9), p.g.fill(9), p.b.fill(9);
  scenes::FillVortexPalette(p);
  const struct {
    int i, r, g, b;
  } cases[] = {
      {0, 9, 9, 9},      {1, 0, 0, 0},      {2, 0, 0, 1},       {32, 0, 0, 16},    {33, 0, 0, 16},
      {64, 16, 16, 32},  {65, 17, 17, 32},  {96, 48, 48, 32},   {97, 46, 46, 31},  {126, 3, 3, 2},
      {127, 1, 1, 1},    {128, 0, 0, 0},    {129, 0, 0, 0},     {130, 1, 0, 1},    {189, 20, 15, 20},
      {190, 21, 15, 21}, {191, 21, 16, 21}, {253, 0, 1, 0},     {254, 9, 9, 9},    {255, 9, 9, 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.r[c.i], c.r) << c.i;
    EXPECT_EQ(p.g[c.i], c.g) << c.i;
    EXPECT_EQ(p.b[c.i], c.b) << c.i;
  }
}

// Each pixel becomes (left + right + lower left + lower right) / 4 + 1, cut to a byte. On a dark
// page that settles at 1, so with 200 at offset 1000, offset 679 gets (1 + 200) / 4 + 1 = 51, 680
// gets 51 / 4 + 1 = 13, and 681 gets (13 + 200) / 4 + 1 = 54.
TEST(VortexTexture, BlurByLinearOffsetPlusOne) {
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> before;  // offset, value; the rest 0
    int fill;
    std::vector<std::pair<int, int>> after;
  } cases[] = {
      // The left neighbour is already new; the pixel itself is not in the sum.
      {"one lit pixel", {{1000, 200}}, 0,
       {{679, 51}, {680, 13}, {681, 54}, {999, 51}, {1000, 13}, {1001, 4}, {5, 1}}},
      // Offset -1 and past 63999 read 0; an all-255 page wraps to 0 at offset 4.
      {"all 255", {}, 255, {{0, 192}, {1, 240}, {2, 252}, {3, 255}, {4, 0}, {5, 192}}},
      {"the last pixels", {{63680, 100}, {63999, 100}}, 0, {{63998, 26}, {63999, 7}, {63679, 32}}},
  };
  // The wrap in the all-255 case builds up through the left neighbour: 765 / 4 + 1 = 192 at offset
  // 0, then 240, 252 and 255, until 1020 / 4 + 1 = 256 is stored as 0 and the next pixel starts
  // again from 192.
  for (const auto& c : cases) {
    Page p;
    p.fill(static_cast<uint8_t>(c.fill));
    for (auto [o, v] : c.before) p[o] = static_cast<uint8_t>(v);
    scenes::BlurVortexTexture(p);
    for (auto [o, v] : c.after) EXPECT_EQ(p[o], v) << c.name << " at " << o;
  }
  // The pass keeps the value just written at hand; on a noisy page it must still be
  // the plain rule, offset by offset.
  Page noisy, plain;
  uint32_t seed = 1;
  // The top byte of the generator's state is used because the low bits of such a generator repeat
  // after short periods.
  for (uint8_t& b : noisy) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  plain = noisy;
  auto at = [&plain](int o) -> int { return o >= 0 && o < 64000 ? plain[o] : 0; };
  // The order must be ascending and the writes in place: at(o - 1) then reads a new value while
  // the other three neighbours are still old. A separate output page would give a different rule.
  for (int o = 0; o < 64000; ++o) {
    plain[o] = static_cast<uint8_t>((at(o - 1) + at(o + 1) + at(o + 319) + at(o + 321)) / 4 + 1);
  }
  scenes::BlurVortexTexture(noisy);
  EXPECT_EQ(noisy, plain);
}

// The cases follow n = 100 * (r - 5) + c + 36 with c from -35 to 65. That is 101 columns on a
// stride of 100, so the last column of one row shares its entry with the first of the next: r 5, c
// 65 and r 6, c -35 both give 101. The 77 shows entries that were not written.
TEST(VortexGrid, SharedEntriesAndPointsOffTheScreen) {
  frame::Table gx, gy;
  gx.fill(77), gy.fill(77);
  scenes::FillVortexGrid(gx, gy);
  const struct {
    const char* name;
    int n, x, y;
  } cases[] = {
      {"r 5, c -35", 1, 45, 125},
      {"r 5, c 0", 36, 62, 125},
      {"r 5, c 65 then r 6, c -35: the later wins", 101, 41, 127},
      {"r 16, c -35 after r 15, c 65 off the screen", 1101, 6, 147},
      {"r 60, c 0", 5536, 62, 235},
      {"r 60, c 65 is off the screen", 5601, 77, 77},
      {"never a point", 5602, 77, 77},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gx[c.n], c.x) << c.name;
    EXPECT_EQ(gy[c.n], c.y) << c.name;
  }
}

// Entry 126 * j + step holds a point of ring j, with steps 1 to 126. x is stored halved to fit a
// byte: ring 20 has radius 100, so step 1 gives x = 80 + 50 = 130. A half of -10 is stored as 246,
// and a y below the page as 255. Entry 0 and those from 4663 on keep their 7.
TEST(VortexRings, CirclesOfRadius5j) {
  std::vector<uint8_t> x(5000, 7), y(5000, 7);
  scenes::FillVortexRings(scenes::MakeRingTrig(), x.data(), y.data());
  const struct {
    const char* name;
    int n, x, y;
  } cases[] = {
      {"ring 0 is the centre", 1, 80, 100},
      {"ring 0, last step", 126, 80, 100},
      {"ring 20, step 1", 2521, 130, 105},
      {"ring 36 below the page: 255", 126 * 36 + 31, 82, 255},
      {"ring 36 left of the page: a negative half", 126 * 36 + 63, 246, 98},
      {"past the last ring", 4663, 7, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(x[c.n], c.x) << c.name;
    EXPECT_EQ(y[c.n], c.y) << c.name;
  }
  EXPECT_EQ(x[0], 7);
}

namespace {

// The scene on the virtual machine with a tiny module; each frame notes the scene's
// variables and what it shows.
struct VortexScene {
  struct Seen {
    uint16_t frame;
    uint8_t rise;
    bool lit;        // any pixel not 0
    int border_lit;  // pixels not 0 in the border
    bool registers_black;
    std::array<uint8_t, 3> e96, e190;
  };
  struct Log : platform::FrameSink {
    frame::Demo* d = nullptr;
    std::vector<Seen> seen;
    void OnFrame(int64_t, const platform::DisplayMemory& s, const platform::DacRegisters& dac) override {
      int border = 0;
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
          // The border is rows 0..5 and 193..199 and columns 0..15 and 305..319; rows 6 and 192
          // and columns 16 and 304 already belong to the picture.
          if (y < 6 || y > 192 || x < 16 || x > 304) border += s[320 * y + x] != 0;
        }
      }
      // The variables are copied at the moment of the frame, since the scene goes on changing them
      // and the tests compare them with what that frame showed.
      const VortexLandscapeVars& v = d->Globals<VortexLandscapeVars>();
      seen.push_back({v.VortexFrame, v.Rise,
                      std::any_of(s.begin(), s.end(), [](uint8_t b) { return b != 0; }), border,
                      std::all_of(dac.begin(), dac.end(), [](uint8_t b) { return b == 0; }),
                      {dac[3 * 96], dac[3 * 96 + 1], dac[3 * 96 + 2]},
                      {dac[3 * 190], dac[3 * 190 + 1], dac[3 * 190 + 2]}});
    }
  };

  std::string dir = testing_support::TempDir("vortex");
  std::unique_ptr<testing_support::DemoFixture> fx;
  Log log;
  // The fixture is held by pointer so that the module can be written into its directory first. The
  // log gets its demo before it is added as a sink, because OnFrame dereferences it.
  VortexScene() {
    testing_support::WriteS3m(dir, testing_support::S3mSpec{22, 1, 125, {}});
    fx = std::make_unique<testing_support::DemoFixture>(dir);
    log.d = &fx->d();
    fx->vm.AddFrameSink(&log);
  }
  frame::Demo& d() { return fx->d(); }
};

// The fade-in is a ceiling on each component, not a scaling: {21, 15, 21} at level 18 is {18, 15,
// 18}, with the green already at its full value.
std::array<uint8_t, 3> Capped(std::array<uint8_t, 3> c, int level) {
  for (uint8_t& x : c) x = static_cast<uint8_t>(std::min<int>(x, level));
  return c;
}

}  // namespace

// One run of the scene for the facts below.
class VortexLandscapeRun : public ::testing::Test {
 protected:
  // The scene runs once for the whole suite and the tests only read its results. The pool is
  // measured before the run so that a later test can compare.
  static void SetUpTestSuite() {
    s_ = std::make_unique<VortexScene>();
    pool_before_ = s_->fx->pool.Available();
    scenes::VortexLandscape(s_->d());
  }
  static void TearDownTestSuite() { s_.reset(); }
  static VortexScene& s() { return *s_; }
  static const std::vector<VortexScene::Seen>& seen() { return s_->log.seen; }
  // The first frame of the closing fade: the last 128 frames are the fade.
  static size_t Fade() { return seen().size() - 128; }
  static constexpr std::array<uint8_t, 3> p96 = {48, 48, 32}, p190 = {21, 15, 21};
  static inline int64_t pool_before_ = 0;

 private:
  static inline std::unique_ptr<VortexScene> s_;
};

// A rise of 255 marks the closing fade; the loop itself keeps the value between 0 and 129.
TEST_F(VortexLandscapeRun, TheLoopThenTheClosingFadeOf128Frames) {
  ASSERT_GT(seen().size(), 400u);
  for (size_t f = 0; f < Fade(); ++f) ASSERT_NE(seen()[f].rise, 255) << f;
  for (size_t f = Fade(); f < seen().size(); ++f) ASSERT_EQ(seen()[f].rise, 255) << f;
}

TEST_F(VortexLandscapeRun, NothingShowsInTheWarmUpAndEverythingAfter) {
  ASSERT_GT(seen().size(), 400u);
  bool shown38 = false;
  for (size_t f = 0; f < Fade(); ++f) {
    const auto& x = seen()[f];
    if (x.frame <= 37) {
      ASSERT_FALSE(x.lit) << f;
      ASSERT_TRUE(x.registers_black) << f;
    } else {
      ASSERT_TRUE(x.lit) << f;
      shown38 = shown38 || x.frame == 38;
    }
  }
  // Without this the test would also pass if the picture first appeared later than frame 38.
  EXPECT_TRUE(shown38);
}

TEST_F(VortexLandscapeRun, TheBorderStaysBlack) {
  ASSERT_GT(seen().size(), 400u);
  for (size_t f = 0; f < Fade(); ++f) ASSERT_EQ(seen()[f].border_lit, 0) << f;
}

TEST_F(VortexLandscapeRun, TheFadeInStepsOnceAFrameFrom38WithoutAWaitAndHoldsAt28) {
  ASSERT_GT(seen().size(), 400u);
  for (size_t f = 0; f < Fade(); ++f) {
    const auto& x = seen()[f];
    if (x.frame <= 37) continue;
    // Frame 38 is level 0, still black in the registers although the page is lit, and frame 66
    // reaches 28. Entry 96 then stays at {28, 28, 28}, short of its full {48, 48, 32}.
    const int level = std::min(x.frame - 38, 28);
    ASSERT_EQ(x.e96, Capped(p96, level)) << x.frame;
    ASSERT_EQ(x.e190, Capped(p190, level)) << x.frame;
  }
}

TEST_F(VortexLandscapeRun, RiseFallsByOneADrawnFrameToZeroAndStays) {
  ASSERT_GT(seen().size(), 400u);
  bool rise0_stays = false;
  for (size_t f = 0; f < Fade(); ++f) {
    const auto& x = seen()[f];
    if (x.frame <= 37) continue;
    // Frame 38 has 129 and frame 167 the first 0; a frame past 200 proves that the value then
    // stays there.
    ASSERT_EQ(x.rise, std::max(0, 130 - (x.frame - 37))) << x.frame;
    rise0_stays = rise0_stays || x.frame > 200;
  }
  EXPECT_TRUE(rise0_stays);
}

// At two frames a step, 128 frames hold 64 levels, enough to take a 6-bit component down to 0. The
// first is the full palette, above the ceiling of 28 that held during the loop.
TEST_F(VortexLandscapeRun, TheClosingFadeGoesFromTheFullPaletteTwoFramesAStep) {
  ASSERT_GT(seen().size(), 400u);
  EXPECT_EQ(seen()[Fade()].e96, p96);
  EXPECT_EQ(seen()[Fade() + 1].e96, p96);
  EXPECT_EQ(seen()[Fade() + 2].e96, (std::array<uint8_t, 3>{47, 47, 31}));
  EXPECT_TRUE(seen().back().registers_black);
}

// The cue needs a row past 40, so row 41 is the earliest that can satisfy it.
TEST_F(VortexLandscapeRun, EndsOnTheRowAfter40OfPosition20) {
  EXPECT_EQ(s().d().Info.position, 20);
  EXPECT_EQ(s().d().Info.row, 41);
}

TEST_F(VortexLandscapeRun, LeavesABlackPaletteAndGivesItsMemoryBack) {
  const frame::Palette& pp = s().d().PicturePalette;
  EXPECT_TRUE(std::all_of(pp.r.begin(), pp.r.end(), [](uint8_t c) { return c == 0; }));
  EXPECT_EQ(s().fx->pool.Available(), pool_before_);
}

TEST_F(VortexLandscapeRun, LeavesTheTextureOfThePlainDrawsAndTenPlainPassesInPageAAndPageB) {
  testing_support::DemoFixture other(".", false);
  Page texture{};
  // The bound is inclusive, which makes 30001 draws. A speck is set to 70, not added, so an offset
  // drawn twice is no brighter. Equal seeds afterwards show that the scene drew nothing more.
  for (int i = 0; i <= 30000; ++i) texture[other.d().Random(64000)] = 70;
  for (int pass = 0; pass < 10; ++pass) scenes::BlurVortexTexture(texture);
  EXPECT_EQ(s().d().RandSeed, other.d().RandSeed);
  EXPECT_EQ(s().d().PageB, texture);
  EXPECT_EQ(s().d().PageA, s().d().PageB);
}

TEST(VortexLandscape, TheEndCueIsTestedInTheWarmUp) {
  VortexScene s;
  // The cue has already passed when the scene starts, so it leaves after its first warm-up frame
  // and only the 128 fade frames follow. Frames logged during this wait are subtracted below.
  s.d().WaitCue(frame::AtPositionAfterRow(20, 40));
  const size_t before = s.log.seen.size();
  scenes::VortexLandscape(s.d());
  EXPECT_EQ(s.d().Globals<VortexLandscapeVars>().VortexFrame, 1);
  ASSERT_EQ(s.log.seen.size() - before, 128u);
  for (size_t f = before; f < s.log.seen.size(); ++f) EXPECT_FALSE(s.log.seen[f].lit);
}

TEST(VortexLandscape, BlocksThatCannotBeHadEndTheRunWith203) {
  VortexScene s;
  // With 14999 bytes left, two of the scene's blocks fit and the next one fails. The clock still
  // at 0 shows that the exit comes before the scene has used any machine time.
  ASSERT_TRUE(s.fx->pool.Take(s.fx->pool.Available() - 14999));
  try {
    scenes::VortexLandscape(s.d());
    FAIL() << "no exit";
  } catch (const frame::DemoExit& e) {
    EXPECT_EQ(e.code, 203);
    EXPECT_NE(e.message.find("Runtime error 203"), std::string::npos) << e.message;
  }
  EXPECT_EQ(s.fx->pool.Available(), 14999);  // the two it had went back
  EXPECT_EQ(s.fx->vm.Time(), 0);
}
