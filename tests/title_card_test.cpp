// SPDX-License-Identifier: GPL-3.0-or-later
// The title card: its words, the scatter, and the in-place blur with its neighbours
// taken by linear offset and 0 outside the page.
#include <gtest/gtest.h>

#include "helpers/demo_fixture.h"
#include "scenes/scenes.h"
#include "scenes/title_card.h"

using frame::Page;

TEST(TitleTextureBlur, NeighboursByLinearOffset) {
  const struct {
    const char* name;
    int lit;  // the one pixel of 200 before the pass
    std::vector<std::pair<int, int>> after;
  } cases[] = {
      // Pixel 0 reads 0 for offset -1 and the last pixel of the top row as lower left.
      {"offset 319 feeds pixel 0 and 318, then 319 reads 318's new value",
       319, {{0, 50}, {1, 12}, {2, 3}, {318, 50}, {319, 12}}},
      // Pixel 319's right is 320 (next row) and its lower right 640 (two rows down).
      {"offset 640 feeds pixel 319", 640, {{319, 50}, {639, 50}}},
      // Row 199: lower left is 63999 for x = 0 only; 63999's right reads 0.
      // 63680 = (63679's new 12 + 200) div 4.
      {"offset 63999 feeds the start of row 199", 63999,
       {{63678, 50}, {63679, 12}, {63680, 53}, {63998, 50}, {63999, 12}}},
      // Pixel (319, 198) reads its lower right at 64000 as 0, its lower left is 63998.
      {"offset 63998 feeds (319, 198)", 63998,
       {{63677, 50}, {63678, 12}, {63679, 53}, {63997, 50}, {63998, 12}, {63999, 3}}},
  };
  for (const auto& c : cases) {
    Page p{};
    p[c.lit] = 200;
    scenes::BlurTitleTexture(p);
    for (auto [o, v] : c.after) EXPECT_EQ(p[o], v) << c.name << " at " << o;
  }
}

TEST(TitleCard, WordsTextureAndDraws) {
  std::string textures[2];
  for (std::string& texture : textures) {
    testing_support::DemoFixture fx(".", false);
    fx.d().PageB.fill(9);
    fx.d().PageC.fill(9);
    scenes::TitleCard(fx.d());
    EXPECT_EQ(fx.console.str(), "Harvalon..................");
    EXPECT_EQ(fx.d().RandSeed, 1081988625u);  // exactly 30001 draws
    EXPECT_EQ(fx.d().PageB, fx.d().PageC);
    EXPECT_TRUE(std::none_of(fx.d().PageA.begin(), fx.d().PageA.end(), [](uint8_t v) { return v; }));
    texture.assign(fx.d().PageC.begin(), fx.d().PageC.end());
  }
  EXPECT_EQ(textures[0], textures[1]);
  // The specks drawn four at a time and the passes in two sweeps: still the plain draws
  // and 18 plain passes.
  testing_support::DemoFixture plain(".", false);
  Page p{};
  for (int i = 0; i <= 30000; ++i) p[plain.d().Random(64000)] = 100;
  for (int pass = 1; pass <= 18; ++pass) scenes::BlurTitleTexture(p);
  EXPECT_EQ(textures[0], std::string(p.begin(), p.end()));
  // A soft texture: some spread, nothing left at the speck value.
  EXPECT_LT(*std::max_element(textures[0].begin(), textures[0].end()), 100);
  EXPECT_GT(*std::max_element(textures[0].begin(), textures[0].end()), 10);
}
