// SPDX-License-Identifier: GPL-3.0-or-later
// The sweeps' plain branch, as a compiler without vector types builds it, against the
// library's own, built with them: the haze comes out the same.
#define FC_PLAIN_PASSES 1

#include <gtest/gtest.h>

#include "helpers/demo_fixture.h"
#include "scenes/block_landscape.h"
#include "scenes/precalc.h"

static_assert(FC_SWEEP_VECTORS == 0);

using frame::Page;

TEST(PlainSweeps, TheHazeAsTheLibraryMakesIt) {
  testing_support::DemoFixture library(".", false), plain(".", false);
  library.d().RandSeed = plain.d().RandSeed = 12345;
  Page a{}, b{};
  scenes::MakeHaze(library.d(), a);
  scenes::ScatterSpecks(plain.d(), b, 60001, 120);
  scenes::wavefront::SweepPasses<scenes::DarkenHazeRule, 5>(b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(library.d().RandSeed, plain.d().RandSeed);
}
