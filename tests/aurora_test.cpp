// SPDX-License-Identifier: GPL-3.0-or-later
// The aurora opening on the traced machine: its phases, fades and cues in order, where
// "Presents" lands, and Esc only at the cue waits.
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

// Where "Presents" lands: glyph k in columns 39k-35..39k+2 of rows 96..116.
Page PresentsPage() {
  Page p{};
  const char* word = "presents";
  // Glyph 1 fills columns 4..41 and glyph 8 columns 277..314; column 39k+3 between two glyphs
  // stays 0.
  for (int k = 1; k <= 8; ++k) {
    for (int y = 96; y <= 116; ++y) {
      for (int x = 39 * k - 35; x <= 39 * k + 2; ++x) p[320 * y + x] = GlyphColour(word[k - 1]);
    }
  }
  return p;
}

}  // namespace


// One run of the opening for the facts below.
class AuroraOpeningRun : public ::testing::Test {
 protected:
  // The scene runs once for the whole suite, and the tests only read its record. keep_screens has
  // to be set before the run, since the tests look up the picture of single frames.
  static void SetUpTestSuite() {
    rig_ = std::make_unique<SceneRig>("aurora_phases");
    rig_->m.keep_screens = true;
    scenes::AuroraOpening(rig_->d());
  }
  static void TearDownTestSuite() { rig_.reset(); }
  static TraceMachine& m() { return rig_->m; }
  static frame::Demo& d() { return rig_->d(); }
  static const std::vector<DacRegisters>& dac() { return rig_->m.dacs; }
  static const std::vector<platform::DisplayMemory>& screen() { return rig_->m.screens; }

 private:
  // Static because gtest builds a new fixture object for each test, while the one recorded run
  // must outlast them.
  static inline std::unique_ptr<SceneRig> rig_;
};

TEST_F(AuroraOpeningRun, FadesAndWaitsInOrderOnTheirCues) {
  Phases expected;
  // Fade(2) holds each of its 64 levels for two frames, Fade(1) for one. With the 33 steps of the
  // loop that makes 128 + 128 + 33 + 64 + 128 + 128 = 609 frames, so the phases start at frames 0,
  // 128, 256, 289, 353 and 481.
  expected.Fade(2).Wait().Fade(2).Add("D256").Wait();
  for (int k = 0; k <= 32; ++k) expected.Add("D256").Add("W1");
  expected.Wait().Fade(1).Wait().Fade(2).Wait().Fade(2);
  std::vector<Token> waits = ExpectPhases(m(), expected);
  // Stops the test here on a wrong count, as waits is indexed up to 4 below.
  ASSERT_EQ(waits.size(), 5u);
  const frame::Cue cues[] = {frame::AtRow(32), frame::AtPosition(1), frame::AtRow(32),
                             frame::AtPosition(2), frame::AtRow(32)};
  for (size_t i = 0; i < 5; ++i) ExpectWaitEndsOn(m(), waits[i], cues[i]);
  // The row cues are met in the pattern playing when they begin.
  EXPECT_EQ(m().polls[waits[0].first_poll + waits[0].count - 1].position, 0);
  EXPECT_EQ(m().polls[waits[2].first_poll + waits[2].count - 1].position, 1);
  EXPECT_EQ(m().polls[waits[4].first_poll + waits[4].count - 1].position, 2);
}

TEST_F(AuroraOpeningRun, BlackToWhiteAndBackOnTheEmptyScreen) {
  ASSERT_EQ(dac().size(), 609u);  // 609 frames of fading, each retrace wait one frame
  Page blank{};
  for (int s = 0; s < 64; ++s) {
    // Level s stands in frames 2s and 2s+1, so white is reached at frame 126; the way back starts
    // at 128 with white again and ends black at 255.
    for (int f : {2 * s, 2 * s + 1}) {
      EXPECT_EQ(dac()[f], DacOf([&](int, int) { return s; })) << f;
      EXPECT_EQ(screen()[f], blank) << f;
      EXPECT_EQ(dac()[128 + f], DacOf([&](int, int) { return 63 - s; })) << f;
    }
  }
}

TEST_F(AuroraOpeningRun, TheAuroraRisesFromBlackIn33Frames) {
  ASSERT_EQ(dac().size(), 609u);
  const auto aurora = BorealisPalette();
  const Page picture = BorealisPicture();
  for (int k = 0; k <= 32; ++k) {
    // Both ends count, hence 33 frames: k = 0 is black and k = 32 the exact palette. A component
    // of 63 is 31.5 at k = 16 and shows as 32.
    EXPECT_EQ(dac()[256 + k], DacOf([&](int i, int c) { return frame::Round(k * aurora[3 * i + c] / 32.0); }))
        << k;
    EXPECT_EQ(screen()[256 + k], picture) << k;
  }
}

TEST_F(AuroraOpeningRun, TheAurorasPaletteBurnsOutOneStepAFrame) {
  ASSERT_EQ(dac().size(), 609u);
  const auto aurora = BorealisPalette();
  const Page picture = BorealisPicture();
  for (int s = 0; s < 64; ++s) {
    // Components saturate one by one: 40 is full at s = 23, and at s = 63 even a 0 has become 63.
    EXPECT_EQ(dac()[289 + s], DacOf([&](int i, int c) { return std::min(63, aurora[3 * i + c] + s); })) << s;
    EXPECT_EQ(screen()[289 + s], picture) << s;
  }
}

TEST_F(AuroraOpeningRun, TheWordEmergesFromWhiteAndGoesToBlack) {
  ASSERT_EQ(dac().size(), 609u);
  const auto kirja = KirjaPalette();
  const Page word = PresentsPage();
  for (int s = 0; s < 64; ++s) {
    for (int f : {353 + 2 * s, 354 + 2 * s}) {
      // A component stays at the falling white level until that meets its own value: 20 is reached
      // at s = 43 and then held.
      EXPECT_EQ(dac()[f], DacOf([&](int i, int c) { return std::max<int>(kirja[3 * i + c], 63 - s); })) << f;
      EXPECT_EQ(screen()[f], word) << f;
      // The same component 20 is at 0 from s = 20 on. The last index used is 480 + 128 = 608, the
      // end of the record.
      EXPECT_EQ(dac()[f + 128], DacOf([&](int i, int c) { return std::max(0, kirja[3 * i + c] - s); })) << f;
    }
  }
}

TEST_F(AuroraOpeningRun, LeavesTheWordUnderBlackRegistersAndTheSheetWithItsPalette) {
  const auto kirja = KirjaPalette();
  EXPECT_EQ(d().Screen, PresentsPage());
  EXPECT_EQ(m().vm.Dac(), DacOf([](int, int) { return 0; }));
  // The OR is 0 only if all three components are. ScreenPalette has followed the fade to black,
  // while PicturePalette still holds the sheet's colours.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(d().ScreenPalette.r[i] | d().ScreenPalette.g[i] | d().ScreenPalette.b[i], 0) << i;
    EXPECT_EQ(d().PicturePalette.g[i], kirja[3 * i + 1]) << i;
  }
  EXPECT_EQ(d().PageA, FontSheet());
}

TEST(AuroraOpening, PresentsWrapsIntoItsColumnsAndRows) {
  // Drawn onto a cleared screen at 285, 95: every glyph starts past column 319.
  Page screen{};
  const Page sheet = FontSheet();
  // Glyph 1 starts at 285 + 39 = 324 on row 95, which is offset 96·320 + 4: column 4, one row
  // lower. Glyph 8 starts at 597, hence column 277.
  text::DrawText(285, 95, "Presents", screen, sheet, 1);
  EXPECT_EQ(screen, PresentsPage());
  EXPECT_EQ(At(screen, 4, 96), GlyphColour('p'));
  EXPECT_EQ(At(screen, 314, 116), GlyphColour('s'));
  EXPECT_EQ(At(screen, 3, 96), 0);
  EXPECT_EQ(At(screen, 315, 116), 0);
  EXPECT_EQ(At(screen, 4, 95), 0);
  EXPECT_EQ(At(screen, 4, 117), 0);
}

TEST(AuroraOpening, APositionWaitBegunLateWaitsForTheSongToComeBack) {
  // At speed 1 a position lasts 56448 samples: the first two fades and the row wait
  // carry the song into position 2 before the wait for position 1 begins.
  SceneRig rig("aurora_late", testing_support::S3mSpec{4, 1, 125, {}});
  scenes::AuroraOpening(rig.d());
  std::vector<Token> got = Tokens(rig.m);
  std::vector<Token> waits;
  for (const Token& t : got) {
    if (t.kind == 'C') waits.push_back(t);
  }
  ASSERT_EQ(waits.size(), 5u);
  const Token& w = waits[1];
  std::vector<uint16_t> seen;
  for (int i = 0; i < w.count; ++i) {
    uint16_t p = rig.m.polls[w.first_poll + i].position;
    // Keeps one entry for each run of equal positions. The empty test must come first, as back()
    // needs an element.
    if (seen.empty() || seen.back() != p) seen.push_back(p);
  }
  // The wait matches position 1 exactly: a test for "1 or later" would have ended at its first
  // poll, in position 2.
  EXPECT_EQ(seen, (std::vector<uint16_t>{2, 3, 0, 1}));
  ExpectWaitEndsOn(rig.m, w, frame::AtPosition(1));
}

TEST(AuroraOpening, EscCountsOnlyAtTheCueWaits) {
  const struct {
    const char* name;
    double at, hold;
    bool aborts;
    size_t fade_frames;  // retrace waits before the end
  } cases[] = {
      {"pressed and released during the first fade", 0.5, 0.3, false, 609},
      {"held into the first wait", 1.0, 2.0, true, 128},
      {"held through the third fade only", 4.0, 0.2, false, 609},
  };
  for (const auto& c : cases) {
    SceneRig rig("aurora_esc");
    // Seconds become samples at 44100 a second, so 0.5 is 22050; rounding keeps an inexact product
    // from losing a sample.
    rig.m.vm.AddKeyPress(platform::kKeyEsc, std::lround(c.at * 44100), std::lround(c.hold * 44100));
    bool aborted = false;
    try {
      scenes::AuroraOpening(rig.d());
    } catch (const frame::DemoExit& e) {
      aborted = true;
      EXPECT_EQ(e.code, 1) << c.name;
    }
    EXPECT_EQ(aborted, c.aborts) << c.name;
    // An aborted run ends with the 128 frames of the first fade; an Esc released before a wait
    // begins leaves all 609.
    EXPECT_EQ(rig.m.dacs.size(), c.fade_frames) << c.name;
    if (c.aborts) {
      // The Esc test comes before the wait's first poll.
      EXPECT_EQ(Tokens(rig.m).back().Text(), "K1") << c.name;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Burning words
