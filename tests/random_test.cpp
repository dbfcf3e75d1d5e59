// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include "helpers/demo_fixture.h"

// The seed moves first and the result is scaled from the new one: 134775814 · 100 / 2^32 = 3.14,
// which gives 3.
TEST(Random, SequenceFromSeedZero) {
  testing_support::DemoFixture fx(".", false);
  frame::Demo& d = fx.d();
  ASSERT_EQ(d.RandSeed, 0u);
  const struct { uint32_t seed; uint16_t of100; } expected[] = {
      {1u, 0}, {134775814u, 3}, {3698175007u, 86}, {870078620u, 20}, {1172187917u, 27}};
  for (const auto& e : expected) {
    EXPECT_EQ(d.Random(100), e.of100);
    EXPECT_EQ(d.RandSeed, e.seed);
  }
}

TEST(Random, RealFormAndRange) {
  testing_support::DemoFixture fx(".", false);
  frame::Demo& d = fx.d();
  // This draw takes the seed from 0 to 1; the next one reaches 134775814.
  d.Random();
  EXPECT_DOUBLE_EQ(d.Random(), 134775814 / 4294967296.0);
  for (int i = 0; i < 100000; ++i) {
    ASSERT_LT(d.Random(64000), 64000);
    double r = d.Random();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
  }
  // The top seed gives 7 · (2^32 - 1) / 2^32, just under 7, so the result stays below the range.
  d.RandSeed = 1298181734u;  // next seed is 2^32 - 1
  EXPECT_EQ(d.Random(7), 6);
}

// 9007199254740993.0 has no double of its own: the literal is already ...992 before Round sees it.
TEST(Round, HalvesAwayFromZero) {
  const struct { double x; int64_t r; } cases[] = {
      {0.5, 1}, {1.5, 2}, {2.5, 3}, {-0.5, -1}, {-1.5, -2}, {0.49999, 0}, {-2.5, -3},
      // The largest double below 0.5, where a round() of x + 0.5 gives 1.
      {0.49999999999999994, 0}, {-0.49999999999999994, 0},
      {std::nextafter(2.5, 0.0), 2}, {std::nextafter(2.5, 3.0), 3}, {std::nextafter(-2.5, 0.0), -2},
      {0.0, 0}, {-0.0, 0}, {4503599627370495.5, 4503599627370496}, {-4503599627370495.5, -4503599627370496},
      {9007199254740993.0, 9007199254740992}, {1e15 + 0.5, 1000000000000001}, {-1e18, -1000000000000000000}};
  for (const auto& c : cases) EXPECT_EQ(frame::Round(c.x), c.r) << std::hexfloat << c.x;
}
