// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/font.h"

#include <string>

namespace text {

using frame::kScreenWidth;

GlyphPlace FindGlyph(uint8_t c) {
  if (c >= 'a' && c <= 'h') return {0, c - 'a'};
  if (c >= 'j' && c <= 'q') return {1, c - 'j'};
  if (c >= 'r' && c <= 'y') return {2, c - 'r'};
  if (c >= '0' && c <= '7') return {4, c - '0'};
  if (c == '8' || c == '9') return {5, c - '8'};
  // i and z stand among the marks.
  static constexpr char kMarks[] = "zi-/.,?!";
  for (int cell = 0; cell < 8; ++cell) {
    if (c == static_cast<uint8_t>(kMarks[cell])) return {3, cell};
  }
  return {-1, 0};
}

namespace {

// One glyph row of w + 1 samples, every S-th byte of the sheet, zeros transparent.
template <int S>
void DrawGlyphRow(const uint8_t* sheet, uint8_t* to, int w) {
  for (int i = 0; i <= w; ++i) {
    const uint8_t p = sheet[i * S];
    to[i] = p != 0 ? p : to[i];
  }
}

}  // namespace

void DrawGlyph(uint16_t x, uint16_t y, uint8_t cell, uint8_t step, Page& destination,
               const Page& sheet, const SheetRow& row) {
  const int w = 37 / step;
  const int r = row.last / step;
  // Each sample lands on a pixel of its own, so the rows may go one after another.
  for (int j = 0; j <= r; ++j) {
    // The sheet is read inside its cell; steps up to 37 stay inside the page.
    const uint8_t* from = sheet.data() + (row.top + j * step) * kScreenWidth + kCellWidth * cell;
    const int first = static_cast<uint16_t>((y + j) * kScreenWidth + x);
    if (first + w < frame::kPageBytes) {
      // The whole row lies in the page and short of the 16-bit wrap.
      uint8_t* to = destination.data() + first;
      switch (step) {
        case 1: DrawGlyphRow<1>(from, to, w); break;
        case 2: DrawGlyphRow<2>(from, to, w); break;
        case 3: DrawGlyphRow<3>(from, to, w); break;
        default:
          for (int i = 0; i <= w; ++i) {
            if (from[i * step] != 0) to[i] = from[i * step];
          }
      }
      continue;
    }
    for (int i = 0; i <= w; ++i) {
      const uint8_t p = from[i * step];
      if (p == 0) continue;
      const uint16_t o = static_cast<uint16_t>(first + i);
      if (o < frame::kPageBytes) destination[o] = p;  // nothing is written past the page
    }
  }
}

void DrawText(uint16_t x, uint16_t y, std::string_view text, Page& destination,
              const Page& sheet, uint8_t step) {
  if (step == 0) return;  // never passed; the pitch would divide by zero
  std::string copy(text.substr(0, 255));
  for (size_t k = 1; k <= copy.size(); ++k) {
    uint8_t c = static_cast<uint8_t>(copy[k - 1]);
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);
    copy[k - 1] = static_cast<char>(c);
    uint16_t xk = static_cast<uint16_t>(x + (kPitch * k) / step);
    GlyphPlace g = FindGlyph(c);
    if (g.sheet_row < 0) continue;
    DrawGlyph(xk, y, static_cast<uint8_t>(g.cell), step, destination, sheet, kSheetRows[g.sheet_row]);
  }
}

}  // namespace text
