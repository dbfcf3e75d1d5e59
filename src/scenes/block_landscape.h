// SPDX-License-Identifier: GPL-3.0-or-later
// The block landscape's pieces that stand on their own: the shaded block (the vortex
// landscape draws its terrain with it too), the palette, the haze, the grid and the
// tilt cycle.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/demo.h"
#include "scenes/precalc.h"

namespace scenes {

using frame::kScreenWidth;

// A 12x9 block at (x, y) by linear offset: column i of row r gets colour + r + the
// profile's step i, modulo 256. Pixels at offset 64000 or beyond are dropped.
void DrawShadedBlock(frame::Page& page, uint16_t x, uint16_t y, uint8_t colour);

// Row r of a block of colour c is row 0 of colour c + r: one 12-byte row per colour,
// kept 16 apart, so that a row is two moves. The light falls from the left: the
// columns brighten, dip and level out.
struct ShadedRows {
  static constexpr int kProfile[12] = {0, 8, 8, 12, 12, 9, 2, 2, -2, 1, 1, 1};
  alignas(16) uint8_t bytes[256][16];
  constexpr ShadedRows() : bytes{} {
    for (int c = 0; c < 256; ++c) {
      for (int i = 0; i < 12; ++i) bytes[c][i] = static_cast<uint8_t>(c + kProfile[i]);
    }
  }
};
inline constexpr ShadedRows kShadedRows;

// Only the block's rows that land in screen rows from..to-1 (0 <= from, to <= 200),
// for a block whose rows end by column 319 (x <= 308): the terrains' rows that show.
// Inline: the terrains draw thousands a frame.
inline void DrawShadedBlockRows(frame::Page& page, int x, int y, uint8_t colour, int from, int to) {
  const int first = std::max(0, from - y), end = std::min(9, to - y);
  for (int r = first; r < end; ++r) {
    std::memcpy(page.data() + (y + r) * kScreenWidth + x, kShadedRows.bytes[static_cast<uint8_t>(colour + r)], 12);
  }
}

// The landscape palette, its ramps written in the order that lets green win entry 190.
void FillLandscapePalette(frame::Palette& p);

// The haze: 60001 specks of 120 from the shared generator, then five darkening passes.
void MakeHaze(frame::Demo& d, frame::Page& page);
// The same from a seed of its own.
void MakeHaze(SeedAhead& seed, frame::Page& page);
// The haze made ahead (scenes/ahead.h), prepared at the title card. StartHazeAhead
// hands it PageC and the generator as they stand: the credits call it, as they draw
// nothing from the generator and leave PageC alone. The landscape takes the haze where
// it starts from that same seed and page, else makes it as ever.
void PrepareHazeAhead(frame::Demo& d);
void StartHazeAhead(frame::Demo& d);
// One darkening pass of the haze, in place.
void DarkenHaze(frame::Page& page);
// The same pass for sweeps of several (scenes/precalc.h).
struct DarkenHazeRule {
  static constexpr int kAhead[3] = {0, kScreenWidth, kScreenWidth + 1};  // itself, below, below right
  static void Pass(frame::Page& page) { DarkenHaze(page); }
  template <class L>
  static L Next(L left, L self, L below, L belowRight) {
    return (left + (self + below + belowRight)) / 5;
  }
};

// The projected grid: half columns in gridX, base rows in gridY, entries of points off
// the screen left as they are.
void FillLandscapeGrid(frame::Table& gridX, frame::Table& gridY);
// The grid on cleared tables: the same in every run, made once and never changed.
struct LandscapeGrid {
  frame::Table gridX{}, gridY{};
};
const LandscapeGrid& SharedLandscapeGrid();

// The scene's variables, program-wide like every scene's.
struct LandscapeVars {
  uint16_t LandscapeTime = 0;
  uint16_t ViewOffset = 0;
  uint8_t Rise = 0;
  uint8_t TiltState = 0;
  uint16_t TiltCounter = 0;
  uint8_t FadePhase = 0;
  uint8_t Brightness = 0;
};

// The grid origin's offset in the height field for frame t, cut to 16 bits.
uint16_t LandscapeViewOffset(uint16_t t);

// The terrain of one frame into PageA, far rows first: the grid in TableA and TableB,
// the heights and shades from PageB at ViewOffset. Only rows 31..194 are drawn: the
// sky covers those above and the frame those below.
void DrawLandscapeTerrain(frame::Demo& d, const LandscapeVars& v);

// A shown frame's picture: the terrain, the sky from PageB, the haze of PageC over
// both, framed, to the screen.
void BlockLandscapeDraw(frame::Demo& d, const LandscapeVars& v);

// One frame of the tilt cycle on gridY.
void StepTilt(LandscapeVars& v, frame::Table& gridY);

}  // namespace scenes
