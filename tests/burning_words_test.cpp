// SPDX-License-Identifier: GPL-3.0-or-later
// The burning words: the fire palette, the softened letters, the row that feeds the
// flames, the flames and the letter windows, then the scene on the traced machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frame/demo.h"
#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "helpers/trace_machine.h"
#include "scenes/burning_words.h"
#include "scenes/scenes.h"
#include "text/font.h"

using frame::Page;
using frame::Palette;
using frame::PlayInfo;
using platform::DacRegisters;
using namespace testing_support;
using scenes::BurningWordsVars;


TEST(FirePalette, RampsWithHalvesAwayFromZero) {
  Palette p;
  p.r.fill(9), p.g.fill(9), p.b.fill(9);
  scenes::FillFirePalette(p);
  const struct {
    int i, r, g, b;
  } cases[] = {
      {0, 0, 0, 0},    {1, 0, 0, 0},    {2, 1, 0, 0},    {31, 15, 0, 0},  {32, 16, 0, 0},
      {33, 18, 0, 0},  {34, 19, 0, 0},  {35, 21, 0, 0},  {36, 22, 0, 0},  {37, 24, 0, 0},
      {50, 43, 0, 0},  {62, 61, 0, 0},  {63, 63, 0, 0},  {64, 63, 0, 0},  {100, 63, 36, 0},
      {126, 63, 62, 0}, {127, 63, 63, 0}, {190, 63, 63, 0}, {191, 0, 0, 0}, {255, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.r[c.i], c.r) << c.i;
    EXPECT_EQ(p.g[c.i], c.g) << c.i;
    EXPECT_EQ(p.b[c.i], c.b) << c.i;
  }
}

TEST(SoftenLetters, InPlaceEqualsAFreshPage) {
  Page page{};
  uint32_t s = 99;
  for (uint8_t& v : page) {
    s = s * 1103515245u + 12345u;
    v = static_cast<uint8_t>(s >> 24);
  }
  Page fresh{};
  auto at = [&page](int o) -> int { return o < frame::kPageBytes ? page[o] : 0; };
  for (int o = 0; o < frame::kPageBytes; ++o) {
    fresh[o] = static_cast<uint8_t>((at(o + 320) + at(o + 1) + page[o] + at(o + 321)) / 4);
  }
  scenes::SoftenLetters(page);
  EXPECT_EQ(page, fresh);
}

TEST(SoftenLetters, NeighboursByLinearOffset) {
  const struct {
    const char* name;
    std::vector<std::tuple<int, int, int>> before;  // x, y, value
    std::vector<std::tuple<int, int, int>> after;
  } cases[] = {
      {"a pixel feeds itself, left, above and upper left", {{10, 10, 50}},
       {{10, 10, 12}, {9, 10, 12}, {10, 9, 12}, {9, 9, 12}, {11, 10, 0}, {10, 11, 0}, {11, 9, 0}}},
      {"column 0 is the right neighbour of column 319 above", {{0, 11, 100}},
       {{0, 11, 25}, {319, 10, 25}, {319, 9, 25}, {0, 10, 25}, {318, 10, 0}}},
      {"four of 255 stay 255: the sum is wider than a byte",
       {{5, 5, 255}, {6, 5, 255}, {5, 6, 255}, {6, 6, 255}}, {{5, 5, 255}, {6, 6, 63}}},
      {"below the last row reads 0", {{5, 199, 200}, {319, 199, 200}},
       {{5, 199, 50}, {4, 199, 50}, {5, 198, 50}, {319, 199, 50}, {318, 199, 50}}},
  };
  for (const auto& c : cases) {
    Page page{};
    for (auto [x, y, v] : c.before) page[320 * y + x] = static_cast<uint8_t>(v);
    scenes::SoftenLetters(page);
    for (auto [x, y, v] : c.after) EXPECT_EQ(At(page, x, y), v) << c.name << " at " << x << "," << y;
  }
}

namespace {

// Row 199 of columns 0..200 as runs: each run's first column and value.
std::vector<std::pair<int, int>> SeedRuns(const Page& field) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x <= 200; ++x) {
    if (runs.empty() || runs.back().second != At(field, x, 199)) runs.emplace_back(x, At(field, x, 199));
  }
  return runs;
}

}  // namespace

// One real per column, and a new seed (below 5·level) only where it is under a tenth;
// the value carried in stands until the first. Values as the generator gives them.
TEST(SeedFlames, ARealPerColumnAndANewSeedOnlyBelowATenth) {
  const struct {
    uint32_t seed;
    uint8_t level, carried;
    std::vector<std::pair<int, int>> runs;
    uint32_t seed_after;
    uint8_t fire_after;
  } cases[] = {
      {0, 40, 0,
       {{0, 6}, {9, 94}, {10, 168}, {11, 58}, {35, 28}, {38, 118}, {39, 154}, {61, 141}, {73, 125}, {91, 15},
        {92, 21}, {104, 13}, {105, 38}, {133, 109}, {135, 184}, {151, 20}, {157, 61}, {166, 170}, {190, 149},
        {198, 36}, {199, 75}},
       1696221139u, 75},
      {12345, 3, 77,
       {{0, 77}, {2, 8}, {6, 0}, {19, 10}, {26, 11}, {33, 9}, {51, 11}, {53, 10}, {55, 9}, {56, 0}, {71, 1},
        {80, 0}, {81, 11}, {94, 12}, {99, 1}, {101, 3}, {105, 1}, {112, 14}, {115, 1}, {124, 14}, {158, 7},
        {161, 11}, {170, 4}, {173, 2}, {179, 13}, {194, 1}, {200, 8}},
       2440748794u, 8},
      {0xDEADBEEF, 39, 200,
       {{0, 200}, {12, 56}, {42, 191}, {48, 122}, {59, 101}, {63, 118}, {72, 193}, {82, 40}, {91, 106},
        {117, 94}, {120, 128}, {125, 138}, {131, 121}, {148, 83}, {160, 80}, {161, 4}, {183, 185}, {184, 150},
        {186, 132}},
       619551930u, 132},
  };
  for (const auto& c : cases) {
    testing_support::DemoFixture fx(".", false);
    fx.d().RandSeed = c.seed;
    BurningWordsVars v{c.level, c.carried};
    Page field{};
    scenes::SeedFlames(fx.d(), field, v);
    EXPECT_EQ(SeedRuns(field), c.runs) << c.seed;
    EXPECT_EQ(v.FireSeed, c.fire_after) << c.seed;
    EXPECT_EQ(fx.d().RandSeed, c.seed_after) << c.seed;
    // Only columns 0..200 of seed row 199.
    for (int x = 0; x <= 200; ++x) field[199 * 320 + x] = 0;
    EXPECT_TRUE(AllZero(field));
  }
  // The first run of a row carries the last frame's seed until the first new draw.
  testing_support::DemoFixture fx(".", false);
  fx.d().RandSeed = 12345;
  BurningWordsVars v{3, 77};
  Page field{};
  scenes::SeedFlames(fx.d(), field, v);
  EXPECT_EQ(At(field, 0, 199), 77);
}

TEST(BurnFlames, RuleThresholdAndWrap) {
  // One column: the pixel at row 190 over the given pixel below, with its neighbours.
  const struct {
    const char* name;
    int below, self, lower_left, lower_right, result;
  } cases[] = {
      {"below 5 keeps the old value", 5, 9, 100, 100, 9},
      {"below 6 alone gives 255", 6, 0, 0, 0, 255},
      {"a sum of 7 gives 255", 6, 1, 0, 0, 255},
      {"a sum of 8 gives 0", 6, 2, 0, 0, 0},
      {"all four", 100, 20, 40, 80, 58},
      {"hot all round", 255, 255, 255, 255, 253},
  };
  for (const auto& c : cases) {
    Page field{};
    const int x = 50;
    field[191 * 320 + x] = static_cast<uint8_t>(c.below);
    field[190 * 320 + x] = static_cast<uint8_t>(c.self);
    field[191 * 320 + x - 1] = static_cast<uint8_t>(c.lower_left);
    field[191 * 320 + x + 1] = static_cast<uint8_t>(c.lower_right);
    scenes::BurnFlames(field);
    EXPECT_EQ(At(field, x, 190), c.result) << c.name;
  }
}

TEST(BurnFlames, NeighboursAtTheStripsEdges) {
  const struct {
    const char* name;
    int x;
    std::vector<std::tuple<int, int, int>> before;  // x, y, value
    int result;                                     // at x, row 180
  } cases[] = {
      // Column 0's lower left is the last pixel of its own row, not column 0 again.
      {"column 0 reads column 319 of its row", 0, {{0, 181, 100}, {319, 180, 40}}, 33},
      {"column 0 with nothing at 319", 0, {{0, 181, 100}}, 23},
      // Column 200's lower right is column 201, which the flames never reach.
      {"column 200 reads column 201", 200, {{200, 181, 100}, {201, 181, 60}}, 38},
      {"column 201 is not burnt", 201, {{201, 181, 100}}, 0},
  };
  for (const auto& c : cases) {
    Page field{};
    for (auto [x, y, v] : c.before) field[320 * y + x] = static_cast<uint8_t>(v);
    scenes::BurnFlames(field);
    EXPECT_EQ(At(field, c.x, 180), c.result) << c.name;
  }
}

TEST(BurnFlames, ColumnsOuterRowsInnerTopDown) {
  Page field{};
  field[199 * 320 + 10] = 200;  // a seed under column 10
  field[197 * 320 + 10] = 9;    // above a cold pixel: keeps its value
  field[198 * 320 + 11] = 100;  // old flame in column 11
  scenes::BurnFlames(field);
  // Column 10's row 198 burns from its seed; its row 197 saw row 198 still cold.
  EXPECT_EQ(At(field, 10, 198), 48);
  EXPECT_EQ(At(field, 10, 197), 9);
  // Column 11's row 197 already sees column 10's new row 198 as its lower left.
  EXPECT_EQ(At(field, 11, 197), (100 + 0 + 0 + 48) / 4 - 2);
  // Column 11's row 198 stands over a cold seed pixel and keeps its value.
  EXPECT_EQ(At(field, 11, 198), 100);
  // Column 9's row 198 was done before column 10 and saw its seed pixel as lower right.
  EXPECT_EQ(At(field, 9, 198), 0);
  EXPECT_EQ(At(field, 9, 199), 0);
}

TEST(TextureLetters, AddendsWindowsAndBurntOutPixels) {
  Page letters{};
  letters.fill(50);
  Page field{};
  for (int r = 0; r < 24; ++r) {
    for (int x = 0; x <= 200; ++x) field[(175 + r) * 320 + x] = static_cast<uint8_t>(70 + r);
  }
  field[175 * 320 + 0] = 255;   // goes out in windows 1 and 2: 255 + 1
  field[176 * 320 + 7] = 253;   // goes out in window 3: 253 + 3
  letters[50 * 320 + 100] = 0;  // never touched
  scenes::TextureLetters(letters, field);
  const struct {
    const char* name;
    int x, y, value;
  } cases[] = {
      {"window 1 top left", 60, 44, 0},       {"window 1", 61, 44, 71},
      {"window 1 bottom right", 260, 67, 94}, {"window 2 top left", 60, 83, 0},
      {"window 2", 100, 90, 78},              {"window 3 top left wraps", 60, 120, 2},
      {"window 3 burnt", 67, 121, 0},         {"window 1 same pixel", 67, 45, 254},
      {"window 3 bottom", 200, 143, 96},      {"a zero stays", 100, 50, 0},
      {"left of the windows", 59, 44, 50},    {"right of the windows", 261, 44, 50},
      {"above window 1", 60, 43, 50},         {"between 1 and 2", 100, 68, 50},
      {"between 2 and 3", 100, 107, 50},      {"below window 3", 100, 144, 50},
  };
  for (const auto& c : cases) EXPECT_EQ(At(letters, c.x, c.y), c.value) << c.name;
  // A pixel that went out stays out, whatever flames come later.
  field.fill(0);
  for (int x = 0; x <= 200; ++x) field[175 * 320 + x] = 20;
  scenes::TextureLetters(letters, field);
  EXPECT_EQ(At(letters, 60, 44), 0);
  EXPECT_EQ(At(letters, 67, 121), 0);
  EXPECT_EQ(At(letters, 61, 44), 21);
  EXPECT_EQ(At(letters, 60, 120), 23);
}

namespace {

// The letters as they stand before the flames: the three words at 50, softened.
Page SoftenedWords(const Page& sheet = FontSheet()) {
  Page p{};
  text::DrawText(25, 45, "Sorna", p, sheet, 1);
  text::DrawText(45, 85, "velt", p, sheet, 1);
  text::DrawText(30, 125, "kemra", p, sheet, 1);
  for (uint8_t& v : p) {
    if (v != 0) v = 50;
  }
  scenes::SoftenLetters(p);
  return p;
}

bool InWindow(int x, int y) {
  if (x < 60 || x > 260) return false;
  return (y >= 44 && y <= 67) || (y >= 83 && y <= 106) || (y >= 120 && y <= 143);
}

}  // namespace

// One run of the scene for the facts below: at speed 1 position 3's row 32 comes 45
// frames in, and the decay ends before position 4.
class BurningWordsRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rig_ = std::make_unique<SceneRig>("burning_decay", testing_support::S3mSpec{22, 1, 125, {}});
    rig_->m.keep_screens = true;
    rig_->d().RandSeed = 4242;
    rig_->d().Globals<BurningWordsVars>().FireSeed = 0;
    scenes::BurningWords(rig_->d());
    tokens_ = Tokens(rig_->m);
  }
  static void TearDownTestSuite() { rig_.reset(); }
  static TraceMachine& m() { return rig_->m; }
  static frame::Demo& d() { return rig_->d(); }
  static const std::vector<Token>& got() { return tokens_; }
  // The loop's passes and the index of its first poll.
  static size_t Passes() { return (tokens_.size() - 2) / 2; }
  static size_t FirstPoll() { return tokens_[2].first_poll; }

 private:
  static inline std::unique_ptr<SceneRig> rig_;
  static inline std::vector<Token> tokens_;
};

TEST_F(BurningWordsRun, WaitsForPosition3ThenOneRetraceAndOnePollAPass) {
  ASSERT_GE(got().size(), 4u);
  EXPECT_EQ(got()[0].Text(), "D256");
  ASSERT_EQ(got()[1].kind, 'C');
  ExpectWaitEndsOn(m(), got()[1], frame::AtPosition(3));
  // Each pass: its frame to the screen, one retrace wait, Esc, one poll.
  ASSERT_EQ(got().size(), 2 + 2 * Passes());
  for (size_t i = 2; i < got().size(); i += 2) {
    ASSERT_EQ(got()[i].Text(), "W1") << i;
    ASSERT_EQ(got()[i + 1].Text(), "C1") << i;
  }
}

TEST_F(BurningWordsRun, DiesThirtyFivePassesAfterTheRowCueWithinPosition3) {
  ASSERT_GE(got().size(), 4u);
  // The first poll that sees row 32 or later starts the decay; 35 passes follow.
  size_t cue = FirstPoll();
  while (m().polls[cue].row <= 31) ++cue;
  EXPECT_EQ(m().polls[cue].position, 3);
  EXPECT_EQ(FirstPoll() + Passes() - 1 - cue, 35u);
  EXPECT_EQ(d().Globals<BurningWordsVars>().FireLevel, 4);
  for (size_t p = FirstPoll(); p < FirstPoll() + Passes(); ++p) EXPECT_EQ(m().polls[p].position, 3);
}

TEST_F(BurningWordsRun, EveryFrameShowsTheFirePalette) {
  // Before the loop the screen was black; the scene keeps the fire palette in the
  // registers.
  Palette fire;
  scenes::FillFirePalette(fire);
  const DacRegisters fire_dac = DacOf([&](int i, int c) {
    return c == 0 ? fire.r[i] : c == 1 ? fire.g[i] : fire.b[i];
  });
  ASSERT_EQ(m().dacs.size(), Passes());
  for (const auto& dac : m().dacs) ASSERT_EQ(dac, fire_dac);
  EXPECT_EQ(m().vm.Dac(), fire_dac);
}

TEST_F(BurningWordsRun, TheFirstFrameBurnsOnlyInTheWindowsBottomRows) {
  const Page softened = SoftenedWords();
  const Page& f1 = m().screens.at(0);
  int lit_bottom = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      int before = At(softened, x, y);
      int now = At(f1, x, y);
      if (!InWindow(x, y) || before == 0) {
        ASSERT_EQ(now, before) << x << "," << y;
      } else if (y == 67 || y == 106 || y == 143) {
        lit_bottom += now > 3;
      } else {
        ASSERT_EQ(now, y >= 120 ? 3 : 1) << x << "," << y;
      }
    }
  }
  EXPECT_GT(lit_bottom, 100);
}

TEST_F(BurningWordsRun, TheFlamesClimbOneRowAFrame) {
  // The second frame lights flame row 197 in "kemra" (window row 142), not yet row 196.
  const Page& second = m().screens.at(1);
  int lit_second = 0, lit_second_above = 0;
  for (int x = 70; x <= 260; ++x) {
    lit_second += At(second, x, 142) != 3;
    lit_second_above += At(second, x, 141) != 3;
  }
  EXPECT_GT(lit_second, 50);
  EXPECT_EQ(lit_second_above, 0);
}

TEST_F(BurningWordsRun, TheLettersBelowTheWindowsKeepTheirSoftenedRed) {
  const Page softened = SoftenedWords();
  for (int y = 144; y <= 146; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(At(d().PageA, x, y), At(softened, x, y)) << x << "," << y;
  }
}

TEST_F(BurningWordsRun, BurntOutPixelsStayOut) {
  for (size_t f = 1; f < m().screens.size(); ++f) {
    for (int o = 0; o < frame::kPageBytes; ++o) {
      if (m().screens[f - 1][o] == 0) {
        ASSERT_EQ(m().screens[f][o], 0) << f << " " << o;
      }
    }
  }
}

TEST_F(BurningWordsRun, CarriesTheLastSeedPixelAndClearsTheScreen) {
  EXPECT_EQ(d().Globals<BurningWordsVars>().FireSeed, At(d().PageB, 200, 199));
  EXPECT_EQ(At(d().PageB, 201, 199), 0);
  EXPECT_TRUE(AllZero(d().Screen));
}

TEST(BurningWords, DrawsOneRealPerColumnAndASeedPerTenth) {
  SceneRig rig("burning_draws", testing_support::S3mSpec{22, 1, 125, {}});
  frame::Demo& d = rig.d();
  d.RandSeed = 777;
  d.Globals<BurningWordsVars>().FireSeed = 13;
  scenes::BurningWords(d);
  // 81 passes of 201 reals and a seed draw per tenth; the last row from the last level, 4.
  EXPECT_EQ(rig.m.dacs.size(), 81u);
  EXPECT_EQ(d.RandSeed, 1875293844u);
  EXPECT_EQ(d.Globals<BurningWordsVars>().FireSeed, 17);
  const std::vector<std::pair<int, int>> last_row = {
      {0, 9},    {8, 2},    {17, 1},   {20, 11},  {22, 0},   {24, 14},  {28, 10},
      {35, 16},  {49, 4},   {61, 16},  {69, 0},   {70, 17},  {82, 13},  {86, 11},
      {105, 7},  {114, 13}, {126, 14}, {153, 17}, {155, 7},  {160, 9},  {187, 17}};
  EXPECT_EQ(SeedRuns(d.PageB), last_row);
}

TEST(BurningWords, Position4BeforeRow32EndsItAtFullStrength) {
  // Position 3 breaks after row 20, so row 32 never comes there.
  SceneRig rig("burning_early", WithBreak(testing_support::MakeS3m({22, 1, 125, {}}), 3, 20));
  scenes::BurningWords(rig.d());
  std::vector<Token> got = Tokens(rig.m);
  ASSERT_GE(got.size(), 4u);
  const size_t first = got[2].first_poll;
  const size_t passes = rig.m.polls.size() - first;
  EXPECT_EQ(rig.d().Globals<BurningWordsVars>().FireLevel, 40);
  EXPECT_EQ(rig.m.polls.back().position, 4);
  for (size_t p = first; p + 1 < rig.m.polls.size(); ++p) {
    EXPECT_EQ(rig.m.polls[p].position, 3);
    EXPECT_LE(rig.m.polls[p].row, 20);
  }
  EXPECT_GT(passes, 25u);
  EXPECT_TRUE(AllZero(rig.d().Screen));
}

TEST(BurningWords, EscIsTestedOncePerPassAfterTheRetrace) {
  // Held from the middle of the flames: the pass that sees it ends the demo before it polls.
  SceneRig rig("burning_esc", testing_support::S3mSpec{22, 1, 125, {}});
  const int64_t at = 3 * 56448 + 10 * 630;
  rig.m.vm.AddKeyPress(platform::kKeyEsc, at, 44100);
  EXPECT_THROW(scenes::BurningWords(rig.d()), frame::DemoExit);
  std::vector<Token> got = Tokens(rig.m);
  EXPECT_EQ(got.back().Text(), "K1");
  EXPECT_EQ(got[got.size() - 2].Text(), "W1");
  EXPECT_GE(rig.m.vm.Time(), at);
  EXPECT_LT(rig.m.vm.Time(), at + 630);
}

// ---------------------------------------------------------------------------------------
// Credits

// The set-up's letters made at the title card come from the font sheet of the run's
// own folder, read at its start, and are those the set-up makes itself.
TEST(BurningWords, TheLettersMadeAheadFollowTheRunsFontSheet) {
  const Page font = FontSheet();
  Page moved{};  // another sheet: the glyphs one pixel to the right
  for (int o = 1; o < frame::kPageBytes; ++o) moved[o] = font[o - 1] != 0 ? 1 : 0;
  const Page shifted = moved;
  const std::array<uint8_t, 768> palette{};
  for (const Page* sheet : {&font, &shifted}) {
    const Page want = SoftenedWords(*sheet);
    const std::string dir = testing_support::TempDir("burning_sheet");
    testing_support::WriteTestDpf(dir + "/kirja.dpf", *sheet, palette);
    for (bool ahead : {false, true}) {
      testing_support::DemoFixture fx(dir, false);
      if (ahead) {
        fx.d().PreloadPictures();
        scenes::PrepareSoftWords(fx.d());
      }
      scenes::SetUpBurningWords(fx.d());
      EXPECT_EQ(fx.d().PageA, want) << (sheet == &font ? "font" : "shifted") << (ahead ? ", made ahead" : "");
      EXPECT_EQ(fx.d().PageB, Page{});
    }
  }
  EXPECT_NE(SoftenedWords(font), SoftenedWords(shifted));
}
