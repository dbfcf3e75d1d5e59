// SPDX-License-Identifier: GPL-3.0-or-later
// The precalculations' quick ways against the plain ones they stand for: the specks,
// the rounding, and each blur's passes swept together, on pages that reach every edge.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "helpers/demo_fixture.h"
#include "scenes/block_landscape.h"
#include "scenes/burning_words.h"
#include "scenes/precalc.h"
#include "scenes/title_card.h"
#include "scenes/vortex_landscape.h"
#include "scenes/war_picture.h"

using frame::Page;

TEST(ScatterSpecks, TheSameDrawsAsOneAtATime) {
  for (int count : {0, 1, 3, 4, 5, 8, 30001, 60001}) {
    testing_support::DemoFixture quick(".", false), plain(".", false);
    quick.d().RandSeed = plain.d().RandSeed = 0x9E3779B9u + static_cast<uint32_t>(count);
    Page a{}, b{};
    scenes::ScatterSpecks(quick.d(), a, count, 120);
    for (int i = 0; i < count; ++i) b[plain.d().Random(64000)] = 120;
    EXPECT_EQ(quick.d().RandSeed, plain.d().RandSeed) << count << " specks";
    EXPECT_EQ(a, b) << count << " specks";
  }
}

// Round against the sum in long double (a 64-bit mantissa holds x + 1/2 exactly for
// every x here), over the edges and the very products the grids and rings round.
TEST(Round, AsTheExactSumTruncated) {
  std::vector<double> xs = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994,
                            -0.49999999999999994, 1e15 + 0.5, -1e15 - 0.5, 4503599627370495.5,
                            -4503599627370495.5, 9007199254740993.0, 1e18, -1e18};
  for (int i = -4000; i <= 4000; ++i) {
    const double x = i / 8.0;
    xs.insert(xs.end(), {x, std::nextafter(x, 1e9), std::nextafter(x, -1e9), x * 1.2, x / 5.0});
  }
  // The very products the grids and rings round.
  for (int r = 5; r <= 60; ++r) {
    for (int c = -35; c <= 65; ++c) xs.push_back(c * (r / 5.0));
  }
  for (int j = 0; j <= 36; ++j) {
    for (int a = 0; a < 126; ++a) {
      xs.push_back(5 * j * std::sin(a * 0.05) + 100);
      xs.push_back(5 * j * std::cos(a * 0.05) + 160);
    }
  }
  for (double x : xs) {
    const long double half = x < 0 ? -0.5L : 0.5L;
    ASSERT_EQ(frame::Round(x), static_cast<int64_t>(static_cast<long double>(x) + half)) << std::hexfloat << x;
  }
}

namespace {

// Noise from a generator of its own, so every neighbour sum and wrap comes up.
Page Noise(uint32_t seed) {
  Page p;
  for (uint8_t& b : p) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  return p;
}

// The pages a sweep is checked on: noise, all 255, all 0, and single bright pixels
// where the neighbours leave the page: the first and last of rows 0, 1, 198 and 199.
std::vector<std::pair<std::string, Page>> Pages() {
  std::vector<std::pair<std::string, Page>> pages = {{"noise", Noise(1)},
                                                      {"other noise", Noise(77)}};
  Page full;
  full.fill(255);
  pages.emplace_back("all 255", full);
  pages.emplace_back("all 0", Page{});
  Page edges{};
  for (int o : {0, 1, 318, 319, 320, 321, 639, 63360, 63678, 63679, 63680, 63681, 63998, 63999}) {
    edges[o] = 255;
  }
  pages.emplace_back("edge pixels", edges);
  return pages;
}

template <class Rule, int kPasses>
void ExpectSweepIsPasses(const char* rule) {
  for (const auto& [name, start] : Pages()) {
    Page plain = start, swept = start, pieces = start;
    scenes::wavefront::PlainPasses<Rule, kPasses>(plain);
    scenes::wavefront::SweepPasses<Rule, kPasses>(swept);
    // In pieces that end inside, at and next to the passes' entries and exits.
    using Sweep = scenes::wavefront::Sweep<Rule, kPasses>;
    Sweep sweep;
    for (int to : {1, 351, 352, 353, 1000, 33333, 63999, 64000, 64001, 64352, Sweep::kSteps - 1, Sweep::kSteps}) {
      sweep.Run(pieces, to);
    }
    for (const auto& [how, page] : {std::pair<const char*, const Page&>{"one sweep", swept}, {"in pieces", pieces}}) {
      if (plain == page) continue;
      int o = 0;
      while (plain[o] == page[o]) ++o;
      ADD_FAILURE() << rule << ", " << kPasses << " passes " << how << ", " << name << ": first differs at "
                    << o << " (" << int{page[o]} << ", not " << int{plain[o]} << ")";
    }
  }
}

// From one pass to the most of one vector (7), the fewest of two (8) and the most (15).
template <class Rule>
void ExpectSweepsArePasses(const char* rule) {
  ExpectSweepIsPasses<Rule, 1>(rule);
  ExpectSweepIsPasses<Rule, 2>(rule);
  ExpectSweepIsPasses<Rule, 3>(rule);
  ExpectSweepIsPasses<Rule, 5>(rule);
  ExpectSweepIsPasses<Rule, 7>(rule);
  ExpectSweepIsPasses<Rule, 8>(rule);
  ExpectSweepIsPasses<Rule, 10>(rule);
  ExpectSweepIsPasses<Rule, 15>(rule);
}

}  // namespace

// The vector sweeps where the compiler has them; the test is then one way against the
// other. precalc_plain_test builds the other branch.
TEST(SweepPasses, BuiltWithVectorsUnderGcc) {
#if defined(__GNUC__)
  EXPECT_EQ(FC_SWEEP_VECTORS, 1);
#endif
}

TEST(SweepPasses, DarkenHaze) {
  ExpectSweepsArePasses<scenes::DarkenHazeRule>("DarkenHaze");
}

TEST(SweepPasses, BlurVortexTexture) {
  ExpectSweepsArePasses<scenes::BlurVortexRule>("BlurVortexTexture");
}

TEST(SweepPasses, BlurTitleTexture) {
  ExpectSweepsArePasses<scenes::BlurTitleRule>("BlurTitleTexture");
}


TEST(QuickBlurBackdrop, AsBlurBackdrop) {
  for (const auto& [name, start] : Pages()) {
    Page plain = start, quick = start;
    for (int pass = 1; pass <= 4; ++pass) {
      scenes::BlurBackdrop(plain);
      scenes::QuickBlurBackdrop(quick);
      ASSERT_EQ(quick, plain) << name << ", pass " << pass;
    }
  }
}

TEST(DrawRandoms, TheSameDrawsAsOneAtATime) {
  for (int count : {0, 1, 3, 4, 5, 7, 64000}) {
    testing_support::DemoFixture quick(".", false), plain(".", false);
    quick.d().RandSeed = plain.d().RandSeed = 0x2545F491u * static_cast<uint32_t>(count + 1);
    std::vector<uint16_t> got, expected;
    scenes::DrawRandoms(quick.d(), count, 50, [&](int i, uint16_t v) {
      EXPECT_EQ(i, static_cast<int>(got.size()));
      got.push_back(v);
    });
    for (int i = 0; i < count; ++i) expected.push_back(plain.d().Random(50));
    EXPECT_EQ(got, expected) << count << " draws";
    EXPECT_EQ(quick.d().RandSeed, plain.d().RandSeed) << count << " draws";
  }
}

TEST(QuickSoftenLetters, AsSoftenLetters) {
  for (const auto& [name, start] : Pages()) {
    Page plain = start, quick = start;
    scenes::SoftenLetters(plain);
    scenes::QuickSoftenLetters(quick);
    ASSERT_EQ(quick, plain) << name;
  }
}
