// SPDX-License-Identifier: GPL-3.0-or-later
// The title card: its words, the scatter, and the in-place blur with its neighbours
// taken by linear offset and 0 outside the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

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
  // 30001 specks of 100 from seed 0, then 18 passes: a soft texture, as measured.
  const std::string& t = textures[0];
  uint64_t hash = 14695981039346656037u;  // FNV-1a 64
  for (char c : t) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211u;
  EXPECT_EQ(hash, 0xeb0bb96ba028559bu);
  EXPECT_EQ(std::accumulate(t.begin(), t.end(), 0L, [](long s, char c) { return s + static_cast<uint8_t>(c); }),
            1704030);
  EXPECT_EQ(static_cast<uint8_t>(*std::max_element(t.begin(), t.end(), [](char a, char b) {
              return static_cast<uint8_t>(a) < static_cast<uint8_t>(b);
            })),
            45);
  EXPECT_EQ(static_cast<uint8_t>(t[0]), 25);
  EXPECT_EQ(static_cast<uint8_t>(t[1000]), 29);
  EXPECT_EQ(static_cast<uint8_t>(t[32160]), 31);
  EXPECT_EQ(static_cast<uint8_t>(t[63999]), 0);
}
