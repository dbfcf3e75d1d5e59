// SPDX-License-Identifier: GPL-3.0-or-later
// Text from the font sheet: placement on the 39-pixel pitch, sampling at steps 1..3,
// linear addressing past column 319, transparency, capitals.
#include <gtest/gtest.h>

#include <string>

#include "text/font.h"

using frame::Page;
using text::DrawText;

namespace {

// Every cell filled with its own colour (1 + 8·row + cell), 0 elsewhere.
Page SolidSheet() {
  Page sheet{};
  for (int row = 0; row < 6; ++row) {
    const text::SheetRow& r = text::kSheetRows[row];
    for (int cell = 0; cell < (row == 5 ? 2 : 8); ++cell) {
      for (int j = 0; j <= r.last; ++j) {
        for (int i = 0; i < 38; ++i) {
          sheet[(r.top + j) * 320 + 38 * cell + i] = static_cast<uint8_t>(1 + 8 * row + cell);
        }
      }
    }
  }
  return sheet;
}

struct Box {
  int x0 = 320, y0 = 200, x1 = -1, y1 = -1;
  int count = 0;
};

Box Bounds(const Page& p) {
  Box b;
  for (int o = 0; o < frame::kPageBytes; ++o) {
    if (!p[o]) continue;
    int x = o % 320, y = o / 320;
    b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
    b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
    ++b.count;
  }
  return b;
}

}  // namespace

TEST(DrawText, PresentsWrapsIntoTheNextRow) {
  Page sheet = SolidSheet(), screen{};
  DrawText(285, 95, "Presents", screen, sheet, 1);
  Box b = Bounds(screen);
  EXPECT_EQ(b.x0, 4);
  EXPECT_EQ(b.x1, 314);
  EXPECT_EQ(b.y0, 96);
  EXPECT_EQ(b.y1, 116);
  for (int k = 1; k <= 8; ++k) {
    // Glyph k spans columns 39k - 35 .. 39k + 2; the blank column follows it.
    EXPECT_NE(screen[100 * 320 + 39 * k - 35], 0) << k;
    EXPECT_NE(screen[100 * 320 + 39 * k + 2], 0) << k;
    EXPECT_EQ(screen[100 * 320 + 39 * k + 3], 0) << k;
  }
  EXPECT_EQ(screen[96 * 320 + 4], 1 + 8 * 1 + ('p' - 'j'));  // p from sheet row 2
}

TEST(DrawText, GlyphSizeByStepAndSheetRow) {
  Page sheet = SolidSheet();
  const struct { char c; int h; } chars[] = {{'a', 20}, {'j', 20}, {'r', 20}, {'z', 19}, {'0', 18}, {'9', 20}};
  for (int step = 1; step <= 3; ++step) {
    for (const auto& ch : chars) {
      Page dest{};
      DrawText(0, 10, std::string(1, ch.c), dest, sheet, static_cast<uint8_t>(step));
      Box b = Bounds(dest);
      EXPECT_EQ(b.x0, 39 / step) << ch.c << " step " << step;
      EXPECT_EQ(b.x1 - b.x0 + 1, 37 / step + 1) << ch.c << " step " << step;
      EXPECT_EQ(b.y0, 10);
      EXPECT_EQ(b.y1 - b.y0 + 1, ch.h / step + 1) << ch.c << " step " << step;
    }
  }
}

TEST(DrawText, PitchAtEachStep) {
  Page sheet = SolidSheet();
  const struct { int step; std::vector<int> starts; } cases[] = {
      {1, {39, 78, 117}}, {2, {19, 39, 58, 78, 97}}, {3, {13, 26, 39, 52}}};
  for (const auto& c : cases) {
    Page dest{};
    DrawText(0, 0, std::string(c.starts.size(), 'a'), dest, sheet, static_cast<uint8_t>(c.step));
    for (size_t k = 0; k < c.starts.size(); ++k) {
      EXPECT_NE(dest[c.starts[k]], 0) << "step " << c.step << " glyph " << k + 1;
      // A blank column where the advance is 39 or 20; glyphs touch after 19 or 13.
      int advance = c.starts[k] - (k ? c.starts[k - 1] : 0);
      if (advance == 39 || advance == 20) {
        EXPECT_EQ(dest[c.starts[k] - 1], 0) << "step " << c.step << " glyph " << k + 1;
      }
    }
  }
}

TEST(DrawText, BlankPositionsCountAndUnknownCharactersDrawNothing) {
  Page sheet = SolidSheet(), dest{};
  DrawText(5, 20, "  Prime Minister", dest, sheet, 3);
  Box b = Bounds(dest);
  EXPECT_EQ(b.x0, 5 + 39);  // p is character 3: 39·3 div 3
  Page untouched{};
  for (const char* t : {"", " ", "#+~ ;:", "\x80\xff"}) {
    Page d{};
    DrawText(0, 0, t, d, sheet, 2);
    EXPECT_EQ(d, untouched) << t;
  }
}

TEST(DrawText, CapitalsDrawTheSmallLettersAndColourZeroIsTransparent) {
  Page sheet = SolidSheet();
  sheet[0 * 320 + 5] = 0;  // a hole in glyph a
  Page upper, lower;
  upper.fill(200);
  lower.fill(200);
  std::string caps = "ABZ";
  DrawText(0, 0, caps, upper, sheet, 1);
  DrawText(0, 0, "abz", lower, sheet, 1);
  EXPECT_EQ(upper, lower);
  EXPECT_EQ(caps, "ABZ");
  EXPECT_EQ(lower[39 + 5], 200);  // kept under the hole
  EXPECT_EQ(lower[39 + 6], 1);    // the sheet's index, unchanged
}

TEST(DrawText, OffsetsAreSixteenBitAndPixelsPastThePageAreDropped) {
  Page sheet = SolidSheet(), dest{};
  DrawText(0, 190, "a", dest, sheet, 1);  // rows 190..210
  // Rows 190..199 land; offsets 64000..65535 (rows 200..204) are dropped; rows 205..210
  // wrap past 65535 to the top of the page, as 16-bit offsets do.
  for (int y = 190; y < 200; ++y) EXPECT_EQ(dest[y * 320 + 39], 1) << y;
  EXPECT_EQ(dest[(205 * 320 + 39) - 65536], 1);
  EXPECT_EQ(Bounds(dest).count, 38 * 16);
}

namespace {

// The glyph as the sheet is sampled, a pixel at a time: what the row-wise painter
// must leave.
void PlainGlyph(uint16_t x, uint16_t y, uint8_t cell, uint8_t step, Page& destination, const Page& sheet,
                const text::SheetRow& row) {
  for (int i = 0; i <= 37 / step; ++i) {
    for (int j = 0; j <= row.last / step; ++j) {
      uint8_t p = sheet[(row.top + j * step) * 320 + text::kCellWidth * cell + i * step];
      if (p == 0) continue;
      uint16_t o = static_cast<uint16_t>((y + j) * 320 + x + i);
      if (o < frame::kPageBytes) destination[o] = p;
    }
  }
}

}  // namespace

TEST(DrawGlyph, RowsAsThePlainPixelPainter) {
  // A speckled sheet (a third of it transparent) over a speckled page.
  Page sheet{}, under{};
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 134775813u + 1u, static_cast<uint8_t>(seed >> 24); };
  for (uint8_t& b : sheet) b = next() < 85 ? 0 : next();
  for (uint8_t& b : under) b = next();
  const struct {
    const char* name;
    uint16_t x, y;
    uint8_t cell, step;
    int sheet_row;
  } cases[] = {
      {"step 1 inside the page", 40, 50, 3, 1, 0},
      {"step 2 inside the page", 100, 20, 7, 2, 3},
      {"step 3 inside the page", 13, 186, 1, 3, 5},
      {"a step without a row painter of its own", 7, 7, 4, 5, 2},
      {"the widest step: one sample a row", 0, 0, 0, 37, 1},
      {"rows run on past column 319", 300, 60, 2, 1, 4},
      {"the last rows fall past the page", 10, 192, 5, 1, 1},
      {"a row straddles the page end", 318, 199, 6, 2, 2},
      {"rows wrap past 65535 to the top", 100, 203, 0, 1, 0},
      {"a row straddles the 16-bit wrap", 250, 204, 3, 3, 3},
      {"the 16-bit wrap at step 2", 319, 204, 4, 2, 4},
  };
  for (const auto& c : cases) {
    Page want = under, got = under;
    PlainGlyph(c.x, c.y, c.cell, c.step, want, sheet, text::kSheetRows[c.sheet_row]);
    text::DrawGlyph(c.x, c.y, c.cell, c.step, got, sheet, text::kSheetRows[c.sheet_row]);
    EXPECT_EQ(got, want) << c.name;
    EXPECT_NE(want, under) << c.name << ": the case draws something";
  }
}
