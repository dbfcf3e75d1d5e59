// SPDX-License-Identifier: GPL-3.0-or-later
// The credits on the traced machine: six lines faded up and to white, black until
// position 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frame/demo.h"
#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "helpers/trace_machine.h"
#include "scenes/scenes.h"
#include "text/font.h"

using frame::Page;
using frame::Palette;
using frame::PlayInfo;
using platform::DacRegisters;
using namespace testing_support;


namespace {

// One run of the scene for all the facts below.
class CreditsRun : public ::testing::Test {
 protected:
  // Runs once before the fixture's first test, so the scene plays a single time. keep_screens has
  // to be set before the scene plays, because the page tests read the screens recorded during it.
  static void SetUpTestSuite() {
    rig_ = std::make_unique<SceneRig>("credits");
    rig_->m.keep_screens = true;
    rig_->d().ScreenPalette.r.fill(30);  // whatever the scenes before left
    scenes::Credits(rig_->d());
  }
  static void TearDownTestSuite() { rig_.reset(); }
  static TraceMachine& m() { return rig_->m; }
  static frame::Demo& d() { return rig_->d(); }

 private:
  // All tests of the fixture share this rig, so a test that altered the machine or the demo would
  // change what the others see.
  static inline std::unique_ptr<SceneRig> rig_;
};

}  // namespace

TEST_F(CreditsRun, WaitsForPosition4AndRow32EachWithAFadeAfter) {
  // The load writes every register black as it reads; then the two waits and fades.
  std::vector<Token> waits = ExpectPhases(m(), Phases().Add("D256").Wait().Fade(2).Wait().Fade(2));
  ASSERT_EQ(waits.size(), 2u);
  ExpectWaitEndsOn(m(), waits[0], frame::AtPosition(4));
  ExpectWaitEndsOn(m(), waits[1], frame::AtRow(32));
  // The last poll of the second wait is still at position 4, so the row 32 that ended it belongs
  // to the same position as the first wait's end.
  EXPECT_EQ(m().polls[waits[1].first_poll + waits[1].count - 1].position, 4);
}

TEST_F(CreditsRun, FadesUpToTheSheetsPaletteThenToWhite) {
  const auto kirja = KirjaPalette();
  ASSERT_EQ(m().dacs.size(), 256u);
  for (int s = 0; s < 64; ++s) {
    // Each of the 64 steps is held for two frames, so a fade takes 128 and the two together 256. A
    // component of 40 rises with s until frames 80 and 81, then stays there.
    for (int f : {2 * s, 2 * s + 1}) {
      EXPECT_EQ(m().dacs[f], DacOf([&](int i, int c) { return std::min<int>(kirja[3 * i + c], s); })) << f;
      // The second fade adds s and stops at 63: the same component of 40 is full at s = 23, frames
      // 174 and 175.
      EXPECT_EQ(m().dacs[128 + f], DacOf([&](int i, int c) { return std::min(63, kirja[3 * i + c] + s); }))
          << f;
    }
  }
}

TEST_F(CreditsRun, SixLinesInTheirColumnsAndRowsAndNothingElse) {
  // The lines: their columns and rows, and the glyph of each position.
  const Page& shown = m().screens[0];
  const struct {
    const char* text;
    int left, right, top, bottom, first_x, pitch_step;
  } lines[] = {
      {"code", 114, 191, 25, 35, 95, 2},  {"morvex", 39, 271, 45, 65, 0, 1},
      {"music", 104, 200, 75, 85, 85, 2}, {"keldra", 39, 271, 95, 115, 0, 1},
      {"gfx", 119, 176, 125, 135, 100, 2}, {"tuvan", 59, 252, 145, 165, 20, 1},
  };
  // Every pixel found in a line's band is erased from this copy, so whatever is left at the end
  // was drawn outside the six bands.
  Page rest = shown;
  for (const auto& l : lines) {
    int left = 320, right = -1, top = 200, bottom = -1;
    // Two rows beyond each edge are scanned too, so a line that is too tall or shifted shows up in
    // top or bottom.
    for (int y = l.top - 2; y <= l.bottom + 2; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (At(shown, x, y) == 0) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
        rest[320 * y + x] = 0;
      }
    }
    EXPECT_EQ(left, l.left) << l.text;
    EXPECT_EQ(right, l.right) << l.text;
    EXPECT_EQ(top, l.top) << l.text;
    EXPECT_EQ(bottom, l.bottom) << l.text;
    // Positions count from 1, and pitch_step 2 halves the 39-column pitch with integer division.
    // For "code" the first glyph is at 95 + 39 / 2 = 114, the line's left edge, and the fourth at
    // 95 + 156 / 2 = 173.
    for (size_t k = 1; k <= std::string(l.text).size(); ++k) {
      int x = l.first_x + static_cast<int>(39 * k) / l.pitch_step;
      EXPECT_EQ(At(shown, x, l.top), GlyphColour(l.text[k - 1])) << l.text << " " << k;
    }
  }
  EXPECT_TRUE(AllZero(rest));
}

TEST_F(CreditsRun, TheScreenStandsStillThroughBothFades) {
  ASSERT_FALSE(m().screens.empty());
  for (const auto& s : m().screens) ASSERT_EQ(s, m().screens[0]);
}

TEST_F(CreditsRun, LeavesAWhiteScreen) {
  // Everything 63, the page cleared to colour 0.
  EXPECT_TRUE(AllZero(d().Screen));
  EXPECT_EQ(m().vm.Dac(), DacOf([](int, int) { return 63; }));
  for (int i = 0; i < 256; ++i) {
    // The AND drops below 63 if one component does: the red of 30 set before the scene would give
    // 30.
    EXPECT_EQ(d().ScreenPalette.r[i] & d().ScreenPalette.g[i] & d().ScreenPalette.b[i], 63) << i;
  }
}

TEST_F(CreditsRun, KeepsTheSheetAndItsPaletteForLater) {
  const auto kirja = KirjaPalette();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(d().PicturePalette.b[i], kirja[3 * i + 2]) << i;
  EXPECT_EQ(d().PageA, FontSheet());
}

// Uses a rig of its own, since the sink must be attached before the scene starts.
TEST(Credits, BlackUntilPosition4) {
  SceneRig rig("credits_black");
  struct Sink : platform::FrameSink {
    std::vector<DacRegisters>* dacs;
    std::vector<bool>* lit;
    frame::Demo* d;
    void OnFrame(int64_t, const platform::DisplayMemory& s, const DacRegisters& dac) override {
      // Position is read as each frame arrives, so only frames before position 4 are collected.
      if (d->Info.position >= 4) return;
      dacs->push_back(dac);
      lit->push_back(std::any_of(s.begin(), s.end(), [](uint8_t v) { return v != 0; }));
    }
  } sink;
  std::vector<DacRegisters> dacs;
  std::vector<bool> lit;
  sink.dacs = &dacs, sink.lit = &lit, sink.d = &rig.d();
  rig.m.vm.AddFrameSink(&sink);
  scenes::Credits(rig.d());
  // Guards against an empty pass: with no frames collected the loop below would check nothing.
  ASSERT_GT(dacs.size(), 1000u);
  for (size_t f = 0; f < dacs.size(); ++f) {
    ASSERT_EQ(dacs[f], DacOf([](int, int) { return 0; })) << f;
    // The page already holds nonzero pixels in these frames, so the black comes from the registers
    // alone.
    ASSERT_TRUE(lit[f]) << f;
  }
}
