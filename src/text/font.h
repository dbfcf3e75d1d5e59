// SPDX-License-Identifier: GPL-3.0-or-later
// Text drawn from the font sheet: a 320x200 picture cut into six rows of 38-column
// cells. Colour 0 of the sheet is transparent; a glyph can be shrunk by plain sampling.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/types.h"

namespace text {

using frame::Page;

// One sheet row of glyphs: its top row in the sheet and its last row offset.
struct SheetRow {
  int top;
  int last;  // H: rows 0..H of the cell are drawn at step 1
};

inline constexpr SheetRow kSheetRows[6] = {
    {0, 20}, {22, 20}, {44, 20}, {66, 19}, {88, 18}, {109, 20}};

inline constexpr int kCellWidth = 38;
inline constexpr int kPitch = 39;

// Where a character stands in the sheet: its sheet row (0..5) and cell, or row -1.
struct GlyphPlace {
  int sheet_row;
  int cell;
};
GlyphPlace FindGlyph(uint8_t c);

// Draws one cell of one sheet row at (x, y) in `destination`, sampling every step-th
// pixel of the sheet; offsets are 16-bit and wrap into the next row at the right.
void DrawGlyph(uint16_t x, uint16_t y, uint8_t cell, uint8_t step, Page& destination,
               const Page& sheet, const SheetRow& row);

// Character k (from 1) at x + (39·k) div step, all on top row y. Capitals use the
// small letters; characters the sheet does not hold take their place and draw nothing.
void DrawText(uint16_t x, uint16_t y, std::string_view text, Page& destination,
              const Page& sheet, uint8_t step);

}  // namespace text
