// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's monitor look: the double-scanned lines, the swell of bright lines, and
// a frame that is a pure function of its screen and registers.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "helpers/s3m_fixture.h"
#include "output/crt_look.h"
#include "platform/crt.h"

namespace {

struct Picture {
  int w, h;
  std::vector<uint8_t> rgb;
  int Green(int x, int y) const { return rgb[3 * (static_cast<size_t>(y) * w + x) + 1]; }
};

// Colour 1 is grey at `level` (0..63) over the whole screen but for a black left half
// of row 100, which shows where one source line ends.
Picture Flat(int w, int h, int level) {
  platform::DisplayMemory screen;
  screen.fill(1);
  for (int x = 0; x < 160; ++x) screen[100 * 320 + x] = 0;
  platform::DacRegisters dac{};
  for (int c = 0; c < 3; ++c) dac[3 + c] = static_cast<uint8_t>(level);
  Picture p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  output::CrtLook(w, h).Render(screen, dac, p.rgb.data());
  return p;
}

}  // namespace

// At 6x vertical each source line is six rows: two tube lines of three rows, the middle
// row of each bright and the two beside it darker; both lines of a pair alike.
TEST(CrtLook, EachSourceLineIsTwoTubeLinesWithGapsBetween) {
  Picture p = Flat(1600, 1200, 40);
  const int x = 1200, line = 50;  // well inside the grey
  std::vector<int> rows;
  for (int r = 6 * line; r < 6 * line + 6; ++r) rows.push_back(p.Green(x, r));
  EXPECT_EQ(rows[1], rows[4]);
  EXPECT_EQ(rows[0], rows[3]);
  EXPECT_EQ(rows[2], rows[5]);
  for (int gap : {0, 2, 3, 5}) EXPECT_LT(rows[gap] * 100, rows[1] * 88) << "row " << gap;
  // The next source line repeats it.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.Green(x, 6 * (line + 1) + i), rows[i]);
  // The black half of row 100 is black in both of its tube lines' centres.
  EXPECT_LT(p.Green(200, 601), 30);
  EXPECT_LT(p.Green(200, 604), 30);
  EXPECT_GT(p.Green(1400, 601), 100);
}

TEST(CrtLook, BrightLinesSwellAndCloseTheGap) {
  auto contrast = [](int level) {
    Picture p = Flat(1600, 1200, level);
    return static_cast<double>(p.Green(1200, 301)) / p.Green(1200, 302);
  };
  double dim = contrast(20), bright = contrast(63);
  EXPECT_GT(dim, 1.2);
  EXPECT_LT(bright, dim - 0.1);
}

TEST(CrtLook, SameFrameSameBytesAndOnlyFromThreeTimesUp) {
  Picture a = Flat(2880, 2160, 50), b = Flat(2880, 2160, 50);
  EXPECT_TRUE(a.rgb == b.rgb);
  EXPECT_FALSE(platform::crt::Applies(599));
  EXPECT_TRUE(platform::crt::Applies(600));
  // At a whole even number of rows per tube line the line's centre is a row's centre.
  EXPECT_DOUBLE_EQ(platform::crt::LineCentre(0, 800), 0.5);
  EXPECT_DOUBLE_EQ(platform::crt::LineCentre(1, 1200), 4.5);
  std::ofstream(testing_support::TempDir("crt_look") + "/flat.ppm", std::ios::binary)
      << "P6\n2880 2160\n255\n" << std::string(a.rgb.begin(), a.rgb.end());
}
