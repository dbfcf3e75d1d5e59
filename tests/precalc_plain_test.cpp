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

// The plain branch's sweep in pieces: each pass runs once its share of the steps is
// reached, so the pieces of the title card and the vortex texture end on every pass.
TEST(PlainSweeps, InPiecesThePassesOneAfterAnother) {
  Page start{};
  for (int o = 0; o < frame::kPageBytes; o += 7) start[o] = static_cast<uint8_t>(o * 13);
  Page plain = start, pieces = start;
  scenes::wavefront::PlainPasses<scenes::DarkenHazeRule, 5>(plain);
  using Sweep = scenes::wavefront::Sweep<scenes::DarkenHazeRule, 5>;
  Sweep sweep;
  for (int piece = 1; piece <= 9; ++piece) sweep.Run(pieces, Sweep::kSteps * piece / 9);
  EXPECT_EQ(pieces, plain);
  Page once = start;
  scenes::DarkenHaze(once);
  Page first = start;
  Sweep partial;
  partial.Run(first, Sweep::kSteps / 5);  // a fifth of the steps: the first pass
  EXPECT_EQ(first, once);
}
