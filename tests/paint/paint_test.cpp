// SPDX-License-Identifier: GPL-3.0-or-later
// The painter: the committed pictures are what it paints, the font sheet keeps to its
// cells and reads at every step, and each picture keeps the indexes its scene uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "frame/dpf.h"
#include "paint.h"
#include "text/font.h"

namespace {

const std::vector<paint::Painting>& Paintings() {
  static const std::vector<paint::Painting> all = paint::PaintAll();
  return all;
}

const dpf::IndexedPicture& Picture(const std::string& file) {
  for (const paint::Painting& p : Paintings())
    if (p.file == file) return p.picture;
  throw std::runtime_error("no painting " + file);
}

TEST(Painter, CommittedFilesAreWhatItPaints) {
  ASSERT_EQ(Paintings().size(), 6u);
  for (const paint::Painting& p : Paintings()) {
    dpf::EncodeReport rep;
    std::vector<uint8_t> bytes = dpf::EncodeDpf(p.picture, &rep);
    EXPECT_EQ(rep.moved_254_to, -1) << p.file << ": the painter leaves colour 254 writable";
    EXPECT_EQ(rep.nearest_pixels, 0u) << p.file;
    EXPECT_LT(bytes.size(), 65536u) << p.file;
    std::vector<uint8_t> committed = dpf::ReadFileBytes(std::string(FC_DATA_DIR) + "/" + p.file);
    EXPECT_TRUE(committed == bytes) << p.file << " differs from what the painter writes: run `make assets`";
    frame::DpfPicture back = frame::DecodeDpf(bytes.data(), bytes.size());
    EXPECT_EQ(back.pixels, p.picture.pixels) << p.file;
  }
}

// Pictures that keep their palette use all of it; brightness pictures carry a grey
// ramp so that they decode to what the scene shows; the balls picture's 229..255 are
// light blues and whites.
TEST(Painter, EachPictureKeepsTheIndexesItsSceneUses) {
  for (const char* f : {"borealis.dpf", "resume.dpf"}) {
    const dpf::IndexedPicture& p = Picture(f);
    EXPECT_EQ(std::set<uint8_t>(p.pixels.begin(), p.pixels.end()).size(), 256u) << f;
  }
  struct Grey {
    const char* file;
    int top;
  } greys[] = {{"war.dpf", 255}, {"war2.dpf", 206}};  // war2's grain adds up to 49
  for (const Grey& g : greys) {
    const dpf::IndexedPicture& p = Picture(g.file);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(p.palette[size_t(3 * i)], dpf::To6(uint8_t(i))) << g.file << " entry " << i;
      ASSERT_EQ(p.palette[size_t(3 * i + 2)], p.palette[size_t(3 * i)]) << g.file;
    }
    uint8_t hi = *std::max_element(p.pixels.begin(), p.pixels.end());
    uint8_t lo = *std::min_element(p.pixels.begin(), p.pixels.end());
    EXPECT_LE(hi, g.top) << g.file;
    EXPECT_GT(hi - lo, g.top * 3 / 4) << g.file << ": high contrast";
  }
  const dpf::IndexedPicture& k = Picture("kuulat.dpf");
  for (int i = 229; i < 256; ++i) {
    int r = k.palette[size_t(3 * i)], g = k.palette[size_t(3 * i + 1)], b = k.palette[size_t(3 * i + 2)];
    EXPECT_GE(b, 55) << i;
    EXPECT_GE(b, r) << i;
    EXPECT_GE(r + g, 60) << i;
  }
  EXPECT_GT(std::set<uint8_t>(k.pixels.begin(), k.pixels.end()).size(), 200u);
}

// Every non-zero pixel of the sheet lies in a cell that holds a character; each of
// those cells holds a glyph in indexes 1..15 that fills most of the cell's height.
TEST(FontSheet, GlyphsStayInTheirCells) {
  const dpf::IndexedPicture& sheet = Picture("kirja.dpf");
  std::vector<int> owner(64000, -1);  // which character's cell a pixel belongs to
  for (int row = 0; row < 6; ++row) {
    const text::SheetRow& r = text::kSheetRows[row];
    for (int cell = 0; paint::kSheetCharacters[row][cell]; ++cell)
      for (int j = 0; j <= r.last; ++j)
        for (int i = 0; i < 38; ++i) owner[size_t((r.top + j) * 320 + 38 * cell + i)] = row * 8 + cell;
  }
  std::map<int, int> pixels, top, bottom, left, right;
  for (int o = 0; o < 64000; ++o) {
    uint8_t v = sheet.pixels[size_t(o)];
    if (!v) continue;
    ASSERT_GE(owner[size_t(o)], 0) << "pixel outside every cell at x " << o % 320 << " y " << o / 320;
    ASSERT_LE(v, 15) << "glyph pixels use indexes 1..15 only";
    int c = owner[size_t(o)], x = o % 320 % 38, y = o / 320 - text::kSheetRows[c / 8].top;
    if (!pixels[c]++) top[c] = bottom[c] = y, left[c] = right[c] = x;
    top[c] = std::min(top[c], y), bottom[c] = std::max(bottom[c], y);
    left[c] = std::min(left[c], x), right[c] = std::max(right[c], x);
  }
  std::string all;
  for (const char* s : paint::kSheetCharacters) all += s;
  EXPECT_EQ(all.size(), 42u);
  for (int row = 0; row < 6; ++row) {
    for (int cell = 0; paint::kSheetCharacters[row][cell]; ++cell) {
      char ch = paint::kSheetCharacters[row][cell];
      int c = row * 8 + cell;
      ASSERT_GT(pixels[c], 30) << ch;
      text::GlyphPlace place = text::FindGlyph(uint8_t(ch));
      EXPECT_EQ(place.sheet_row, row) << ch;
      EXPECT_EQ(place.cell, cell) << ch;
      if (std::isalnum(static_cast<unsigned char>(ch))) {
        EXPECT_LE(top[c], 1) << ch << " reaches the top of its cell";
        EXPECT_GE(bottom[c], text::kSheetRows[row].last - 1) << ch << " reaches the bottom";
        if (std::string("ijl1!").find(ch) == std::string::npos) {
          EXPECT_GE(right[c] - left[c] + 1, 26) << ch << " fills the cell's width";
        }
      }
    }
  }
  for (int o = 0; o < 64000; ++o) {
    if (o % 320 >= 304) {
      ASSERT_EQ(sheet.pixels[size_t(o)], 0);
    }
  }
  EXPECT_EQ(sheet.palette[0] + sheet.palette[1] + sheet.palette[2], 0) << "background black";
  for (int i = 2; i <= 15; ++i) {
    auto luma = [&](int e) { return 3 * sheet.palette[size_t(3 * e)] + 6 * sheet.palette[size_t(3 * e + 1)] + sheet.palette[size_t(3 * e + 2)]; };
    EXPECT_GT(luma(i), luma(i - 1)) << "the ramp brightens toward white at " << i;
  }
}

// Each character drawn alone at steps 1, 2 and 3: it draws, it stays in its box, and
// no two characters come out alike (so the shrunken face still tells them apart).
TEST(FontSheet, EveryCharacterReadsAtSteps1To3) {
  const dpf::IndexedPicture& sheet = Picture("kirja.dpf");
  std::string all;
  for (const char* s : paint::kSheetCharacters) all += s;
  for (uint8_t step = 1; step <= 3; ++step) {
    std::map<frame::Page, char> seen;
    for (char ch : all) {
      frame::Page page{};
      const uint16_t x = 10, y = 50;
      text::DrawText(x, y, std::string(1, ch), page, sheet.pixels, step);
      int count = 0, x0 = 320, x1 = -1, y1 = -1;
      for (int o = 0; o < 64000; ++o) {
        if (!page[size_t(o)]) continue;
        ++count;
        x0 = std::min(x0, o % 320), x1 = std::max(x1, o % 320), y1 = std::max(y1, o / 320);
      }
      const int w = 37 / step + 1;
      EXPECT_GE(count, 40 / (step * step)) << ch << " at step " << int(step);
      EXPECT_GE(x0, x + 39 / step) << ch;
      EXPECT_LT(x1, x + 39 / step + w) << ch;
      EXPECT_LE(y1, y + 20 / step) << ch;
      auto [it, fresh] = seen.emplace(page, ch);
      EXPECT_TRUE(fresh) << ch << " looks like " << it->second << " at step " << int(step);
    }
  }
}

}  // namespace
