// SPDX-License-Identifier: GPL-3.0-or-later
// The war picture: its wave tables and ring radius, the thick line painter, the
// backdrop steps, the ray palette, and the scene's stages under the music and the 1 key.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "scenes/scenes.h"
#include "scenes/war_picture.h"

using frame::Page;
using scenes::DrawThickLine;
using scenes::WarPictureVars;

namespace {

int At(const Page& p, int x, int y) { return p[320 * y + x]; }

int CountNonZero(const platform::DisplayMemory& p) {
  return static_cast<int>(std::count_if(p.begin(), p.end(), [](uint8_t v) { return v != 0; }));
}

}  // namespace

TEST(RayWaves, ValuesIncludingNegativeBytes) {
  const struct {
    int i, a, b, c;
  } cases[] = {
      {0, 99, 25, 0},     {32, 134, 231, 0},   {63, 149, 25, 254}, {100, 130, 233, 246},
      {127, 100, 25, 255}, {191, 49, 25, 255}, {254, 98, 25, 254},
  };
  scenes::RayWaves w = scenes::MakeRayWaves();
  for (const auto& c : cases) {
    EXPECT_EQ(w.A[c.i], c.a) << c.i;
    EXPECT_EQ(w.B[c.i], c.b) << c.i;
    EXPECT_EQ(w.C[c.i], c.c) << c.i;
  }
}

TEST(RayRadius, MirroredTailSeamAt450AndIndexesMod255) {
  scenes::RayWaves w = scenes::MakeRayWaves();
  const struct {
    uint16_t a, b, c;
  } phases[] = {{0, 25, 100}, {7, 254, 3}, {200, 130, 60}};
  for (const auto& ph : phases) {
    scenes::RayRadiusList radius{};
    radius.fill(77);
    scenes::FillRayRadius(w, ph.a, ph.b, ph.c, radius);
    auto S = [&](int t) {
      return static_cast<uint8_t>(w.A[(t + ph.a) % 255] + w.B[(t + ph.b) % 255] +
                                  w.C[(t + ph.c) % 255]);
    };
    for (int t : {0, 1, 54, 55, 200, 254, 255, 300, 449}) EXPECT_EQ(radius[t], S(t)) << t;
    for (int t = 0; t <= 180; ++t) EXPECT_EQ(radius[630 - t], radius[t]) << t;
    EXPECT_EQ(radius[450], S(180));
  }
  // Waves summing to -1 give the byte 255.
  scenes::RayRadiusList radius{};
  scenes::FillRayRadius(w, 191, 32, 48, radius);
  EXPECT_EQ(radius[0], 255);
}

TEST(DrawRays, ARadiusOf255DropsTheLine) {
  scenes::RayTables t;
  scenes::FillRayTables(t);
  // Strokes on the ring: at angle 0.03 a radius of 200 reaches x 244..300 on row 100;
  // 255 is 265 pixels out, off the screen, and not a short stroke near the centre.
  const struct {
    uint8_t radius;
    bool stroke_at_right;
  } cases[] = {{200, true}, {255, false}};
  for (const auto& c : cases) {
    scenes::RayRadiusList radius{};
    radius.fill(c.radius);
    Page page{};
    scenes::DrawRays(page, t, radius, 3);
    EXPECT_EQ(At(page, 280, 100) != 0, c.stroke_at_right) << int(c.radius);
    for (int x = 130; x <= 190; ++x) EXPECT_EQ(At(page, x, 100), 0) << int(c.radius) << " " << x;
  }
}

// The first rays are added onto the backdrop, tinting it; the later ones are drawn
// over a copy of it and cover it.
TEST(WarPictureDraw, OnlyTheFirstRaysTintTheBackdrop) {
  scenes::RayTables t;
  scenes::FillRayTables(t);
  scenes::RayRadiusList radius{};
  radius.fill(100);
  const struct {
    uint16_t stage;
    int tint;  // what the backdrop adds under a ray pixel
  } cases[] = {{0, 5}, {2, 0}, {3, 0}};
  for (const auto& c : cases) {
    Page rays{};
    scenes::DrawRays(rays, t, radius, c.stage);
    testing_support::DemoFixture fx(".", false);
    frame::Demo& d = fx.d();
    d.PageB.fill(5);
    scenes::ReadyRayPage(d, c.stage);
    scenes::WarPictureDraw(d, t, radius, c.stage);
    int lit = 0;
    for (int o = 0; o < frame::kPageBytes; ++o) {
      const int want = rays[o] != 0 ? static_cast<uint8_t>(rays[o] + c.tint) : 5;
      ASSERT_EQ(d.Screen[o], want) << "stage " << c.stage << " offset " << o;
      lit += rays[o] != 0;
    }
    EXPECT_GT(lit, 1000) << "stage " << c.stage;
  }
}

TEST(DrawThickLine, StartTestIsUnsignedAndLeavesY2Untested) {
  const struct {
    const char* name;
    int16_t x1, y1, x2, y2, shift;
    bool drawn;
  } cases[] = {
      {"inside", 100, 50, 200, 60, 0, true},
      {"x1 at 318", 318, 50, 200, 60, 0, true},
      {"x1 at 319", 319, 50, 200, 60, 0, false},
      {"x1 negative", -1, 50, 200, 60, 0, false},
      {"x2 negative", 100, 50, -5, 60, 0, false},
      {"x2 at 319", 100, 50, 319, 60, 0, false},
      {"y1 at 199", 100, 199, 100, 150, 0, true},
      {"y1 at 200", 100, 200, 100, 150, 0, false},
      {"y1 negative", 100, -1, 100, 150, 0, false},
      {"y2 below the page is not tested", 100, 190, 100, 260, 0, true},
      {"shift moves x1 off", 310, 50, 200, 60, 9, false},
      {"shift moves x2 below 0", 100, 50, 10, 60, -20, false},
      {"shift brings both on", 330, 50, 340, 60, -30, true},
  };
  for (const auto& c : cases) {
    Page page{};
    DrawThickLine(c.x1, c.y1, c.x2, c.y2, page, 9, c.shift);
    EXPECT_EQ(CountNonZero(page) > 0, c.drawn) << c.name;
    if (c.drawn) {
      EXPECT_EQ(At(page, c.x1 + c.shift, c.y1), 9) << c.name;
    }
  }
  // The long vertical line runs off the bottom: rows 188..199 only, nothing beyond.
  Page page{};
  DrawThickLine(100, 190, 100, 260, page, 1, 0);
  EXPECT_EQ(At(page, 100, 199), 10);
  EXPECT_EQ(CountNonZero(page), 5 * 10);
  // Along the top row the brush's two rows above are dropped, and nothing wraps.
  page.fill(0);
  DrawThickLine(10, 0, 20, 0, page, 1, 0);
  EXPECT_EQ(At(page, 20, 2), 11);
  EXPECT_EQ(CountNonZero(page), 3 * 11);
}

TEST(DrawThickLine, ColourStepsAlongTheLongerAxis) {
  const struct {
    const char* name;
    int16_t x1, y1, x2, y2;
    uint8_t colour;
    std::vector<std::tuple<int, int, int>> pixels;  // x, y, colour
  } cases[] = {
      {"horizontal, colours wrap", 10, 100, 20, 100, 250,
       {{10, 100, 250}, {15, 98, 255}, {16, 102, 0}, {20, 100, 4}, {21, 100, 0}, {15, 103, 0}}},
      {"leftward", 20, 100, 10, 100, 1, {{20, 100, 1}, {10, 100, 11}}},
      {"shallow: steps down on the error", 0, 10, 4, 12, 5,
       {{0, 10, 5}, {1, 10, 6}, {2, 11, 7}, {3, 11, 8}, {4, 12, 9}, {2, 9, 7}}},
      {"steep: a row brush", 50, 50, 52, 60, 100,
       {{50, 50, 100}, {48, 50, 100}, {52, 60, 110}, {54, 60, 110}, {52, 62, 0}}},
      {"upward steep", 50, 60, 50, 50, 3, {{50, 60, 3}, {50, 50, 13}, {52, 55, 8}}},
  };
  for (const auto& c : cases) {
    Page page{};
    DrawThickLine(c.x1, c.y1, c.x2, c.y2, page, c.colour, 0);
    for (auto [x, y, v] : c.pixels) EXPECT_EQ(At(page, x, y), v) << c.name << " at " << x << "," << y;
  }
}

TEST(DrawThickLine, BrushAtThePageEdges) {
  // Top row: the two rows above are dropped.
  Page top{};
  DrawThickLine(0, 0, 10, 0, top, 7, 0);
  EXPECT_EQ(CountNonZero(top), 3 * 11);
  EXPECT_EQ(At(top, 0, 2), 7);
  // Column 0, steep: the brush's left two pixels land at the end of the row above.
  Page left{};
  DrawThickLine(0, 10, 0, 20, left, 7, 0);
  EXPECT_EQ(At(left, 318, 9), 7);
  EXPECT_EQ(At(left, 319, 19), 17);
  EXPECT_EQ(At(left, 2, 20), 17);
  // Column 318 at the bottom: the right end of row 199 wraps to offset 64000, dropped.
  Page corner{};
  DrawThickLine(318, 199, 318, 190, corner, 7, 0);
  EXPECT_EQ(At(corner, 319, 199), 7);
  EXPECT_EQ(At(corner, 0, 192), 15);  // row 191's right end wraps onto row 192
  EXPECT_EQ(CountNonZero(corner), 5 * 10 - 1);
  // Row 0 corner, steep: offsets -2 and -1 are dropped.
  Page origin{};
  DrawThickLine(0, 0, 0, 5, origin, 7, 0);
  EXPECT_EQ(At(origin, 0, 0), 7);
  EXPECT_EQ(At(origin, 2, 0), 7);
  EXPECT_EQ(CountNonZero(origin), 5 * 6 - 2);
}

TEST(WarBackdrop, GrainSkipsOffset0AndDrops64000) {
  testing_support::DemoFixture fx(".", false);
  testing_support::DemoFixture other(".", false);  // the same generator, drawn by hand
  Page page{};
  page[0] = 200;
  page[1] = 250;
  scenes::AddGrain(fx.d(), page);
  EXPECT_EQ(page[0], 200);
  EXPECT_EQ(page[1], static_cast<uint8_t>(250 + other.d().Random(50)));
  for (int o = 2; o < 64000; ++o) ASSERT_EQ(page[o], other.d().Random(50)) << "offset " << o;
  other.d().Random(50);  // offset 64000's number
  EXPECT_EQ(fx.d().RandSeed, other.d().RandSeed);
}

TEST(WarBackdrop, BlurDividesByFiveFromThePreviousPass) {
  const struct {
    const char* name;
    std::vector<std::tuple<int, int, int>> before;  // x, y, value
    std::vector<std::tuple<int, int, int>> after;
  } cases[] = {
      {"one pixel feeds the three before it and itself", {{10, 10, 250}},
       {{9, 9, 50}, {10, 9, 50}, {9, 10, 50}, {10, 10, 50}, {11, 10, 0}, {10, 11, 0}}},
      {"four equal pixels darken by a fifth", {{20, 20, 200}, {21, 20, 200}, {20, 21, 200}, {21, 21, 200}},
       {{20, 20, 160}, {19, 19, 40}, {20, 19, 80}}},
      {"row 199 and column 319 are only read", {{319, 100, 100}, {50, 199, 100}},
       {{319, 100, 100}, {318, 100, 20}, {318, 99, 20}, {50, 199, 100}, {0, 101, 0}, {49, 198, 20}}},
  };
  for (const auto& c : cases) {
    Page page{};
    for (auto [x, y, v] : c.before) page[320 * y + x] = static_cast<uint8_t>(v);
    scenes::BlurBackdrop(page);
    for (auto [x, y, v] : c.after) EXPECT_EQ(At(page, x, y), v) << c.name << " at " << x << "," << y;
  }
}

TEST(RayPalette, RampsAndTheTwiceWrittenEntry) {
  frame::Palette p;
  p.r.fill(60), p.g.fill(61), p.b.fill(62);
  scenes::FillRayPalette(p);
  const struct {
    int i, r, g, b;
  } cases[] = {
      {0, 0, 0, 0},     {8, 0, 1, 4},     {63, 0, 7, 31},   {64, 0, 8, 32},   {127, 63, 23, 32},
      {128, 0, 0, 0},   {131, 1, 1, 3},   {178, 16, 25, 50}, {179, 17, 17, 49}, {228, 5, 7, 0},
      {229, 60, 61, 62}, {255, 60, 61, 62},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.r[c.i], c.r) << c.i;
    EXPECT_EQ(p.g[c.i], c.g) << c.i;
    EXPECT_EQ(p.b[c.i], c.b) << c.i;
  }
}

namespace {

// The scene on the virtual machine with its picture and a tiny module; each frame
// notes the stage and the music as they stood when it was taken.
struct WarScene {
  struct Seen {
    uint16_t stage;
    frame::PlayInfo info;
    int corner;  // lit pixels in x, y = 5..29, where no ring of stage 2 reaches
    platform::DacRegisters dac;
    uint16_t phaseA, phaseB, phaseC;
  };
  struct StageLog : platform::FrameSink {
    frame::Demo* d = nullptr;
    std::vector<Seen> seen;
    void OnFrame(int64_t, const platform::DisplayMemory& screen,
                 const platform::DacRegisters& dac) override {
      int corner = 0;
      for (int y = 5; y < 30; ++y) {
        for (int x = 5; x < 30; ++x) corner += screen[320 * y + x] != 0;
      }
      const WarPictureVars& v = d->Globals<WarPictureVars>();
      seen.push_back({v.RayStage, d->Info, corner, dac, v.WavePhaseA, v.WavePhaseB, v.WavePhaseC});
    }
  };

  std::string dir;
  std::unique_ptr<testing_support::DemoFixture> fx;
  StageLog log;

  explicit WarScene(const testing_support::S3mSpec& module) {
    dir = testing_support::TempDir("war");
    testing_support::WriteS3m(dir, module);
    Page picture;
    picture.fill(40);
    picture[0] = 3;
    std::array<uint8_t, 768> palette{};
    palette.fill(11);
    testing_support::WriteTestDpf(dir + "/war2.dpf", picture, palette);
    fx = std::make_unique<testing_support::DemoFixture>(dir, true, false);
    log.d = &fx->d();
    fx->vm.AddFrameSink(&log);
    // What the balls scene leaves in the upper entries.
    for (int i = 229; i < 256; ++i) {
      fx->d().PicturePalette.r[i] = 60;
      fx->d().PicturePalette.g[i] = 45;
      fx->d().PicturePalette.b[i] = 15;
    }
  }
  frame::Demo& d() { return fx->d(); }
  // Register component of entry i, colour plane p, in frame f.
  int Dac(size_t f, int i, int p) const { return log.seen[f].dac[3 * i + p]; }
};

// Round(L * (c / 30)) for the entries the tests look at.
int Level(int L, int c) { return static_cast<int>(frame::Round(L * (c / 30.0))); }

}  // namespace

TEST(WarPicture, HoldingTheOneKeyStepsAStageAFrameAndEndsEarly) {
  WarScene s(testing_support::S3mSpec{22, 1, 125, {}});
  s.fx->vm.AddKeyPress(platform::kKeyOne, 0, 44100 * 10);
  scenes::WarPicture(s.d());
  std::vector<uint16_t> stages;
  for (const auto& seen : s.log.seen) stages.push_back(seen.stage);
  EXPECT_EQ(stages, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(s.d().Globals<WarPictureVars>().GlowLevel, 0);
  // Levels written: 0, 1, 2, 3, then down by one a frame.
  const int levels[] = {0, 1, 2, 3, 2, 1};
  for (size_t f = 0; f < 6; ++f) {
    EXPECT_EQ(s.Dac(f, 127, 0), Level(levels[f], 63)) << f;
    EXPECT_EQ(s.Dac(f, 240, 0), Level(levels[f], 60)) << f;
    EXPECT_EQ(s.Dac(f, 240, 2), Level(levels[f], 15)) << f;
  }
  EXPECT_LT(s.d().Info.position, 14);
  EXPECT_EQ(s.d().PageA, s.d().PageB);  // left in a stage past 0
}

TEST(WarPicture, Position15EndsItInStage0) {
  std::vector<uint8_t> orders;
  for (int i = 0; i < 22; ++i) orders.push_back(i == 14 ? 254 : static_cast<uint8_t>(i));
  WarScene s(testing_support::S3mSpec{22, 1, 125, orders});
  scenes::WarPicture(s.d());
  EXPECT_EQ(s.d().Info.position, 15);
  EXPECT_GT(s.log.seen.size(), 100u);
  for (const auto& seen : s.log.seen) ASSERT_EQ(seen.stage, 0);
  EXPECT_TRUE(std::all_of(s.d().PageA.begin(), s.d().PageA.end(), [](uint8_t v) { return v == 0; }));
  // The fade-in had run: level 29 stays, level 30 is never written.
  size_t last = s.log.seen.size() - 1;
  EXPECT_EQ(s.Dac(last, 127, 0), Level(29, 63));
  EXPECT_EQ(s.Dac(last, 127, 1), Level(29, 23));
}

// One run of the scene under a module that plays on to position 15, for the facts
// below.
class WarPictureRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_ = std::make_unique<WarScene>(testing_support::S3mSpec{22, 1, 125, {}});
    scenes::WarPicture(s_->d());
  }
  static void TearDownTestSuite() { s_.reset(); }
  static WarScene& s() { return *s_; }
  static const std::vector<WarScene::Seen>& seen() { return s_->log.seen; }
  // The first frame in `stage`; the frame count when there is none.
  static size_t First(uint16_t stage) {
    return static_cast<size_t>(std::find_if(seen().begin(), seen().end(),
                                            [&](const auto& x) { return x.stage == stage; }) -
                               seen().begin());
  }

 private:
  static inline std::unique_ptr<WarScene> s_;
};

TEST_F(WarPictureRun, EveryFrameIsOneOfTheScenesPasses) {
  EXPECT_EQ(seen().size(), s().fx->frames.numbers.size());
}

TEST_F(WarPictureRun, TheGlowRisesOneLevelAFrame) {
  // Level f in frame f, with halves rounded up (entry 8's green is 1).
  ASSERT_GE(seen().size(), 30u);
  for (int f = 0; f < 30; ++f) {
    EXPECT_EQ(s().Dac(f, 127, 0), Level(f, 63)) << f;
    EXPECT_EQ(s().Dac(f, 8, 1), f >= 15 ? 1 : 0) << f;
  }
}

TEST_F(WarPictureRun, ThePhasesRunBDownThroughZeroAndAAndCUpModulo255) {
  const struct {
    size_t frame;
    uint16_t a, b, c;
  } phases[] = {{0, 0, 25, 100}, {25, 50, 0, 150}, {26, 52, 254, 152}, {77, 154, 203, 254},
                {78, 156, 202, 1}, {128, 1, 152, 101}};
  ASSERT_GT(seen().size(), 128u);
  for (const auto& p : phases) {
    EXPECT_EQ(seen()[p.frame].phaseA, p.a) << p.frame;
    EXPECT_EQ(seen()[p.frame].phaseB, p.b) << p.frame;
    EXPECT_EQ(seen()[p.frame].phaseC, p.c) << p.frame;
  }
}

TEST_F(WarPictureRun, StagesFollowPosition14ThenRow32ThenRow41) {
  const size_t two = First(2), three = First(3), four = First(4);
  ASSERT_LT(two, three);
  ASSERT_LT(three, four);
  ASSERT_LT(four, seen().size());
  EXPECT_EQ(First(1), seen().size());
  for (size_t f = 0; f < two; ++f) EXPECT_EQ(seen()[f].stage, 0);
  EXPECT_EQ(seen()[two].info.position, 14);
  EXPECT_EQ(seen()[two - 1].info.position, 13);
  EXPECT_LT(seen()[three - 1].info.row, 32);
  EXPECT_GE(seen()[three].info.row, 32);
  EXPECT_LT(seen()[four - 1].info.row, 41);
  EXPECT_GE(seen()[four].info.row, 41);
}

TEST_F(WarPictureRun, TheGlowFadesOutOverStage4AndEndsTheScene) {
  // Stage 4 writes nothing in its first frame, then levels 28 down to 1, and ends.
  const size_t four = First(4);
  ASSERT_EQ(seen().size() - four, 29u);
  EXPECT_EQ(s().Dac(four, 127, 0), Level(29, 63));
  for (int L = 28, f = static_cast<int>(four) + 1; L >= 1; --L, ++f) {
    EXPECT_EQ(s().Dac(f, 127, 0), Level(L, 63)) << L;
    EXPECT_EQ(s().Dac(f, 230, 0), Level(L, 60)) << L;
  }
}

TEST_F(WarPictureRun, LeavingStage0DrawsOnTheClearedPageThenOnTheBackdrop) {
  // Stage 0 frames show the backdrop; the frame that leaves stage 0 draws on the page
  // stage 0 cleared, the one after on a fresh copy of the backdrop.
  const size_t two = First(2);
  ASSERT_GT(two, 0u);
  ASSERT_LT(two + 1, seen().size());
  EXPECT_GT(seen()[two - 1].corner, 600);
  EXPECT_EQ(seen()[two].corner, 0);
  EXPECT_EQ(seen()[two + 1].corner, 625);
}

TEST_F(WarPictureRun, TheBackdropHasGrainFromOffset1AndABlackFrameBottomAndRight) {
  const Page& b = s().d().PageB;
  for (int x = 0; x < 320; ++x) {
    for (int y = 197; y < 200; ++y) ASSERT_EQ(At(b, x, y), 0);
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 317; x < 320; ++x) ASSERT_EQ(At(b, x, y), 0);
  }
  for (int y = 0; y < 197; ++y) {
    for (int x = 0; x < 317; ++x) ASSERT_GT(At(b, x, y), 0) << x << "," << y;
  }
  EXPECT_EQ(s().d().PageA, b);  // left in a stage past 0
}

TEST_F(WarPictureRun, Exactly64000DrawsAllAtSetUp) {
  testing_support::DemoFixture other(".", false);
  for (int i = 0; i < 64000; ++i) other.d().Random(50);
  EXPECT_EQ(s().d().RandSeed, other.d().RandSeed);
}

TEST_F(WarPictureRun, TheUpperEntriesStayAsTheBallsLeftThem) {
  EXPECT_EQ(s().d().PicturePalette.r[229], 60);
}
