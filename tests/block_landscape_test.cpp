// SPDX-License-Identifier: GPL-3.0-or-later
// The block landscape: the shaded block, the palette in its written order, the haze,
// the grid, the tilt cycle, and a run of the scene on a fast little module.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "scenes/block_landscape.h"
#include "scenes/scenes.h"

using frame::Page;
using frame::Table;

namespace {

constexpr int kProfile[12] = {0, 8, 8, 12, 12, 9, 2, 2, -2, 1, 1, 1};
constexpr uint8_t kUntouched = 119;  // no colour of the blocks below

int CountChanged(const Page& p) {
  return static_cast<int>(std::count_if(p.begin(), p.end(), [](uint8_t v) { return v != kUntouched; }));
}

}  // namespace

TEST(DrawShadedBlock, ProfileRowsAndWrappingColours) {
  Page p;
  p.fill(kUntouched);
  scenes::DrawShadedBlock(p, 16, 40, 250);
  const uint8_t top[12] = {250, 2, 2, 6, 6, 3, 252, 252, 248, 251, 251, 251};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(p[40 * 320 + 16 + i], top[i]) << "top row, column " << i;
  for (int r = 0; r < 9; ++r) {
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(p[(40 + r) * 320 + 16 + i], static_cast<uint8_t>(250 + r + kProfile[i]))
          << "row " << r << " column " << i;
    }
  }
  EXPECT_EQ(CountChanged(p), 108);
}

TEST(DrawShadedBlock, LinearOffsetsAndThePageEnd) {
  const struct {
    const char* name;
    uint16_t x, y;
    int written;
    int first, last;  // the lowest and highest offset written
  } cases[] = {
      {"columns past 319 go on in the next row", 315, 10, 108, 10 * 320 + 315, 19 * 320 + 6},
      {"rows from 200 on are dropped", 100, 195, 60, 195 * 320 + 100, 199 * 320 + 111},
      {"the last row is cut at offset 63999", 310, 199, 10, 63990, 63999},
      {"a row past the page writes nothing", 0, 200, 0, -1, -1},
  };
  for (const auto& c : cases) {
    Page p;
    p.fill(kUntouched);
    scenes::DrawShadedBlock(p, c.x, c.y, 10);
    EXPECT_EQ(CountChanged(p), c.written) << c.name;
    if (c.written == 0) continue;
    int first = -1, last = -1;
    for (int o = 0; o < frame::kPageBytes; ++o) {
      if (p[o] == kUntouched) continue;
      if (first < 0) first = o;
      last = o;
    }
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
  }
}

// Rows in the page in two moves, the row the page ends in cut, the rest dropped: as
// the pixel by pixel painter, wherever the page's end falls in the block.
TEST(DrawShadedBlock, AsThePixelPainterAtThePageEnd) {
  for (int y : {0, 100, 190, 191, 192, 195, 198, 199, 200, 201, 65535}) {
    for (int x : {0, 6, 300, 304, 308, 310, 311, 315, 319}) {
      Page want, got;
      want.fill(kUntouched);
      got.fill(kUntouched);
      for (int r = 0; r < 9; ++r) {
        for (int i = 0; i < 12; ++i) {
          const int o = y * 320 + x + r * 320 + i;
          if (o < frame::kPageBytes) want[o] = static_cast<uint8_t>(200 + r + kProfile[i]);
        }
      }
      scenes::DrawShadedBlock(got, static_cast<uint16_t>(x), static_cast<uint16_t>(y), 200);
      ASSERT_TRUE(got == want) << "at " << x << ", " << y;
    }
  }
}

// The terrains draw a block's rows only where they show: the same rows as the whole
// block, and nothing in the rows outside, wherever the window cuts it.
TEST(DrawShadedBlock, RowsInsideAWindowAsTheWholeBlock) {
  const struct {
    int y, from, to;
  } cases[] = {{100, 31, 195}, {20, 31, 195}, {22, 31, 195}, {23, 31, 195}, {31, 31, 195}, {186, 31, 195},
               {187, 31, 195}, {190, 31, 193}, {194, 31, 195}, {195, 31, 195}, {198, 31, 193}, {0, 0, 200},
               {191, 0, 200}, {5, 31, 195}};
  for (const auto& c : cases) {
    for (int x : {6, 100, 304, 308}) {
      Page whole, rows;
      whole.fill(kUntouched);
      rows.fill(kUntouched);
      scenes::DrawShadedBlock(whole, static_cast<uint16_t>(x), static_cast<uint16_t>(c.y), 77);
      for (int o = 0; o < frame::kPageBytes; ++o) {
        if (o / 320 < c.from || o / 320 >= c.to) whole[o] = kUntouched;
      }
      scenes::DrawShadedBlockRows(rows, x, c.y, 77, c.from, c.to);
      ASSERT_TRUE(rows == whole) << "at " << x << ", " << c.y << " in rows " << c.from << ".." << c.to - 1;
    }
  }
}

TEST(LandscapePalette, RampsAndTheEntryGreenWritesLast) {
  frame::Palette p;
  p.r.fill(9);
  scenes::FillLandscapePalette(p);
  const struct {
    int i, r, g, b;
  } cases[] = {
      {0, 0, 0, 0},     {31, 0, 0, 15},    {32, 0, 0, 16},    {63, 15, 15, 31},
      {64, 16, 16, 32}, {80, 32, 32, 32},  {81, 0, 0, 0},     {126, 0, 0, 0},
      {127, 0, 0, 0},   {189, 15, 15, 15}, {190, 16, 16, 16}, {191, 16, 16, 16},
      {192, 16, 17, 16}, {253, 31, 47, 31}, {254, 0, 0, 0},   {255, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.r[c.i], c.r) << "entry " << c.i;
    EXPECT_EQ(p.g[c.i], c.g) << "entry " << c.i;
    EXPECT_EQ(p.b[c.i], c.b) << "entry " << c.i;
  }
}

TEST(LandscapeHaze, DarkeningPassNeighbours) {
  // Below, left (already this pass's), itself, below right; outside the page reads 0.
  const struct {
    const char* name;
    int lit;
    std::vector<std::pair<int, int>> after;
  } cases[] = {
      {"a pixel feeds itself, the two above and its right", 1000,
       {{679, 40}, {680, 48}, {681, 9}, {682, 1}, {1000, 40}, {1001, 8}, {1002, 1}}},
      {"the first pixel reads offset -1 as 0", 0, {{0, 40}, {1, 8}, {2, 1}}},
      {"x = 319 reads below right from the row after next", 640,
       {{319, 40}, {320, 48}, {321, 9}, {322, 1}, {640, 40}, {641, 8}, {642, 1}}},
      {"the last row reads below as 0", 63999,
       {{63678, 40}, {63679, 48}, {63680, 9}, {63681, 1}, {63999, 40}}},
  };
  for (const auto& c : cases) {
    Page p{};
    p[c.lit] = 200;
    scenes::DarkenHaze(p);
    int lit = 0;
    for (int o = 0; o < frame::kPageBytes; ++o) lit += p[o] != 0;
    EXPECT_EQ(lit, static_cast<int>(c.after.size())) << c.name;
    for (auto [o, v] : c.after) EXPECT_EQ(p[o], v) << c.name << " at " << o;
  }
}

TEST(LandscapeHaze, SixtyThousandAndOneSpecksThenFivePasses) {
  testing_support::DemoFixture fx(".", false);
  uint32_t seed = 12345;
  fx.d().RandSeed = seed;
  Page p{};
  scenes::MakeHaze(fx.d(), p);
  for (int i = 0; i <= 60000; ++i) seed = seed * 134775813u + 1u;
  EXPECT_EQ(fx.d().RandSeed, seed);
  // Specks of 120, softened and darkened: nothing is left at 120, something is lit.
  EXPECT_LT(*std::max_element(p.begin(), p.end()), 120);
  EXPECT_GT(*std::max_element(p.begin(), p.end()), 10);

  // The specks are drawn four at a time and the passes run together: still each speck
  // from one draw, then five plain passes.
  testing_support::DemoFixture one(".", false);
  one.d().RandSeed = 12345;
  Page plain{};
  for (int i = 0; i <= 60000; ++i) plain[one.d().Random(64000)] = 120;
  for (int pass = 0; pass < 5; ++pass) scenes::DarkenHaze(plain);
  EXPECT_EQ(p, plain);
}

TEST(LandscapeGrid, PointsSharedEntriesAndOffScreen) {
  Table gx{}, gy{};
  scenes::FillLandscapeGrid(gx, gy);
  const struct {
    const char* name;
    int k, x, y;
  } cases[] = {
      {"(Y 5, X -35): column 90", 1, 45, 90},
      // (5, 65) at column 190 is written first, then (6, -35) at column 83.
      {"(5, 65) and (6, -35) share entry 101; the later wins", 101, 41, 92},
      // -3 · 1.2 = -3.6 rounds to -4, not toward zero.
      {"(Y 6, X -3): a negative product rounds to nearest", 133, 60, 124},
      {"(Y 60, X 0): the centre", 5536, 62, 235},
      {"(Y 60, X 65) is off the screen", 5601, 0, 0},
      {"(Y 60, X -35): 125 - 420 is off the screen", 5501, 0, 0},
      {"entry 0 is no point", 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gx[c.k], c.x) << c.name;
    EXPECT_EQ(gy[c.k], c.y) << c.name;
  }
}

TEST(LandscapeView, PathInTheHeightField) {
  const struct {
    uint16_t t, offset;
  } cases[] = {{0, 22650}, {47, 38481}, {95, 22550}, {190, 22450}, {251, 37049}, {333, 6481}};
  for (const auto& c : cases) EXPECT_EQ(scenes::LandscapeViewOffset(c.t), c.offset) << "t " << c.t;
}

namespace {

// The tilt cycle's place after m frames from the start of state 2: 65, 65, 64, 64
// frames, since the switches from 1 to 4 and from 4 to 5 act in the frame they happen.
std::pair<int, int> TiltAfter(int m) {
  m %= 258;
  if (m < 65) return {2, m};
  if (m < 130) return {1, m - 65};
  if (m < 194) return {4, m - 129};
  return {5, m - 193};
}

}  // namespace

TEST(LandscapeTilt, CycleOf258FramesBackToTheGrid) {
  // Away from the clamp and the wrap, so that the cycle undoes itself.
  Table gy{};
  std::fill_n(gy.begin() + 1, 5601, 140);
  const Table start = gy;
  scenes::LandscapeVars v;
  v.TiltState = 2;
  for (int m = 1; m <= 258; ++m) {
    scenes::StepTilt(v, gy);
    auto [state, count] = TiltAfter(m);
    ASSERT_EQ(v.TiltState, state) << "frame " << m;
    ASSERT_EQ(v.TiltCounter, count) << "frame " << m;
    if (m == 65) {
      // State 2 has lifted the right edge by 130, column 0 by 2, left of it nothing.
      EXPECT_EQ(gy[101], 10);
      EXPECT_EQ(gy[36], static_cast<uint8_t>(start[36] - 2));
      EXPECT_EQ(gy[35], start[35]);
    }
  }
  EXPECT_EQ(gy, start);
  scenes::StepTilt(v, gy);
  EXPECT_NE(gy, start);
}

TEST(LandscapeTilt, ClampOnlyWhereItAdds) {
  const struct {
    const char* name;
    uint8_t state;
    int k;  // an entry of depth row 5 changed in the first frame
    uint8_t before, after;
  } cases[] = {
      {"state 1 adds 1 and stops at 250", 1, 1, 250, 250},
      {"state 1 below the clamp", 1, 1, 249, 250},
      {"state 4 adds 2 and stops at 250", 4, 101, 249, 250},
      {"state 4 past 255 still stops at 250", 4, 101, 255, 250},
      {"state 2 subtracts 2 modulo 256", 2, 101, 1, 255},
      {"state 5 subtracts 1 modulo 256", 5, 1, 0, 255},
      {"state 5 leaves high values as they are", 5, 1, 255, 254},
  };
  for (const auto& c : cases) {
    Table gy{};
    gy[c.k] = c.before;
    scenes::LandscapeVars v;
    v.TiltState = c.state;
    scenes::StepTilt(v, gy);
    EXPECT_EQ(gy[c.k], c.after) << c.name;
  }
  // State 0 waits for its start and changes nothing.
  Table gy{};
  gy.fill(7);
  scenes::LandscapeVars v;
  scenes::StepTilt(v, gy);
  EXPECT_EQ(v.TiltState, 0);
  EXPECT_EQ(v.TiltCounter, 0);
  EXPECT_TRUE(std::all_of(gy.begin(), gy.end(), [](uint8_t e) { return e == 7; }));
}

namespace {

bool BorderClear(const platform::DisplayMemory& s) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool border = y < 6 || y > 194 || x < 16 || x > 304;
      if (border && s[y * 320 + x] != 0) return false;
    }
  }
  return true;
}

}  // namespace

// A module of 1002-sample rows; the scene starts at position 3, so the closing cue
// comes about 200 frames in and the fade has all its 30 frames before position 7.
// One run of the scene after the title card, for the facts below.
class BlockLandscapeRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string dir = testing_support::TempDir("block_landscape_scene");
    testing_support::WriteS3m(dir, {22, 1, 110, {}});
    fx_ = std::make_unique<testing_support::DemoFixture>(dir, true, true);
    scenes::TitleCard(d());
    d().WaitCue(frame::AtPosition(3));
    first_ = fx_->frames.numbers.size();
    scenes::BlockLandscape(d());
  }
  static void TearDownTestSuite() { fx_.reset(); }
  static frame::Demo& d() { return fx_->d(); }
  static testing_support::DemoFixture& fx() { return *fx_; }
  static const scenes::LandscapeVars& v() { return d().Globals<scenes::LandscapeVars>(); }
  static const auto& screens() { return fx_->frames.screens; }
  static const auto& dacs() { return fx_->frames.dacs; }
  // The scene's first frame, and its passes.
  static size_t First() { return first_; }
  static int Frames() { return v().LandscapeTime - 250; }

 private:
  static inline std::unique_ptr<testing_support::DemoFixture> fx_;
  static inline size_t first_ = 0;
};

TEST_F(BlockLandscapeRun, OneShownFrameAPassAnd128ForTheFadeFromWhite) {
  ASSERT_EQ(screens().size() - First(), static_cast<size_t>(Frames() + 128));
}

TEST_F(BlockLandscapeRun, TheFirstFrameIsWhiteAndTheSecondStandsThroughTheFade) {
  ASSERT_GT(screens().size(), First() + 170);
  EXPECT_TRUE(std::all_of(dacs()[First()].begin(), dacs()[First()].end(), [](uint8_t c) { return c == 63; }));
  for (size_t i = First() + 1; i <= First() + 129; ++i) ASSERT_EQ(screens()[i], screens()[First() + 1]) << i;
  frame::Palette landscape;
  scenes::FillLandscapePalette(landscape);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(dacs()[First() + 129][3 * i + 1], landscape.g[i]) << "entry " << i << " after the fade";
  }
  EXPECT_NE(screens()[First() + 170], screens()[First() + 129]);  // moving again, terrain risen
}

TEST_F(BlockLandscapeRun, TheBorderStaysClear) {
  for (size_t i = First(); i < screens().size(); ++i) ASSERT_TRUE(BorderClear(screens()[i])) << i;
}

TEST_F(BlockLandscapeRun, TheSkyIsTheHeightFieldAndTheHazeWithTheTerrainBelow) {
  // No block above row 31.
  const auto& last = screens().back();
  for (int y = 6; y <= 30; ++y) {
    for (int x = 16; x <= 304; ++x) {
      const int o = y * 320 + x;
      ASSERT_EQ(last[o], static_cast<uint8_t>(d().PageB[o] + d().PageC[o])) << x << ", " << y;
    }
  }
  EXPECT_NE(std::count(last.begin() + 100 * 320, last.end(), 0), 100 * 320);
}

TEST_F(BlockLandscapeRun, TheClosingFadeCountsThirtiethsDownToBlackWithinPosition6) {
  EXPECT_EQ(v().Brightness, 0);
  for (int b = 29; b >= 1; --b) {
    const auto& dac = dacs()[screens().size() - b];
    EXPECT_EQ(dac[3 * 253 + 1], frame::Round(47 / 30.0 * b)) << "brightness " << b;
    EXPECT_EQ(dac[3 * 80], frame::Round(32 / 30.0 * b)) << "brightness " << b;
  }
  EXPECT_TRUE(std::all_of(fx().vm.Dac().begin(), fx().vm.Dac().end(), [](uint8_t c) { return c == 0; }));
  EXPECT_EQ(d().Info.position, 6);
}

TEST_F(BlockLandscapeRun, TheTiltStartsOnceAtTheEndOfFrame10AndRunsThroughItsCycle) {
  ASSERT_GT(Frames(), 140);
  auto [state, count] = TiltAfter(Frames() - 10);
  EXPECT_EQ(v().TiltState, state);
  EXPECT_EQ(v().TiltCounter, count);
}

TEST_F(BlockLandscapeRun, TheTerrainRisesToFullHeight) { EXPECT_EQ(v().Rise, 3); }

TEST(BlockLandscapeScene, PositionSevenEndsItAtFullBrightness) {
  const std::string dir = testing_support::TempDir("block_landscape_end");
  testing_support::WriteS3m(dir, {22, 1, 110, {}});
  testing_support::DemoFixture fx(dir, true, true);
  frame::Demo& d = fx.d();
  d.WaitCue(frame::AtPosition(7));
  const size_t first = fx.frames.numbers.size();
  scenes::BlockLandscape(d);
  // Frame 1 shown white, then the loop ends on its poll.
  EXPECT_EQ(fx.frames.numbers.size() - first, 1u);
  EXPECT_EQ(d.Globals<scenes::LandscapeVars>().Brightness, 100);
  EXPECT_TRUE(std::all_of(fx.vm.Dac().begin(), fx.vm.Dac().end(), [](uint8_t c) { return c == 63; }));
}

// The haze the credits start ahead is the landscape's only where the landscape starts
// from the generator's state and page it was made from; else the landscape makes its own.
TEST(BlockLandscapeScene, TakesTheHazeMadeAheadOnlyFromTheSameSeedAndPage) {
  const struct {
    const char* name;
    uint32_t seed_step;
    int changed_byte;  // -1: none
  } cases[] = {{"the same", 0, -1}, {"the generator moved on", 1, -1}, {"the page changed", 0, 31999}};
  for (const auto& c : cases) {
    const std::string dir = testing_support::TempDir("block_landscape_ahead");
    testing_support::WriteS3m(dir, {22, 1, 110, {}});
    testing_support::DemoFixture fx(dir);
    frame::Demo& d = fx.d();
    scenes::TitleCard(d);  // starts the thread that makes it
    d.WaitCue(frame::AtPosition(7));  // the scene's set-up and one frame
    d.RandSeed = 4242;
    scenes::StartHazeAhead(d);
    d.RandSeed += c.seed_step;
    if (c.changed_byte >= 0) d.PageC[c.changed_byte] ^= 1;
    Page want = d.PageC;
    scenes::SeedAhead seed{d.RandSeed};
    scenes::MakeHaze(seed, want);
    scenes::BlockLandscape(d);
    EXPECT_EQ(d.PageC, want) << c.name;
    EXPECT_EQ(d.RandSeed, seed.RandSeed) << c.name;
  }
}
