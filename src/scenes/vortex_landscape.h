// SPDX-License-Identifier: GPL-3.0-or-later
// The vortex landscape's pieces that stand on their own: its palette, the texture
// blur, the grid and the vortex rings, and its program-wide variables.
#pragma once

#include <array>
#include <cstdint>

#include "frame/demo.h"
#include "scenes/chronicle.h"
#include "scenes/precalc.h"

namespace scenes {

using frame::kScreenWidth;

// Two loops, later writes winning: 127 and 128 end dark, 190 a dim violet.
void FillVortexPalette(frame::Palette& p);

// One pass of the texture blur: left, right, lower left and lower right by linear
// offset (outside the page reads 0), a quarter of their sum plus 1, in place.
void BlurVortexTexture(frame::Page& page);
// The same pass for sweeps of several (scenes/precalc.h).
struct BlurVortexRule {
  static constexpr int kAhead[3] = {1, kScreenWidth - 1, kScreenWidth + 1};  // right, lower left, lower right
  static void Pass(frame::Page& page) { BlurVortexTexture(page); }
  template <class L>
  static L Next(L left, L right, L lowerLeft, L lowerRight) {
    // Plus 4 before the quarter is plus 1 after it; then the byte wraps.
    return ((left + (right + lowerLeft + lowerRight + 4)) >> 2) & 0xFF;
  }
};

// The landscape grid: entries whose point lies off the screen keep what they held.
void FillVortexGrid(frame::Table& gridX, frame::Table& gridY);

// Circles of radius 5·j round the centre, entry 126·j + a.
void FillVortexRings(const RingTrig& trig, uint8_t* vortexX, uint8_t* vortexY);
// The vortex layer: 6x6 blocks for entries 1..1008, 12x9 up to 4600, where y < 190
// and the half-x < 160; later blocks cover earlier ones.
void DrawVortex(frame::Page& page, const uint8_t* vortexX, const uint8_t* vortexY, const uint8_t* heat);
// DrawVortex's page on a cleared page, as spans.
RingSpans MakeVortexSpans(const uint8_t* vortexX, const uint8_t* vortexY);

// The grid on cleared tables, the rings on cleared blocks and their spans: the same in
// every run, so made once and shared by every run, never changed after.
struct VortexTables {
  static constexpr int kEntries = 37 * 126;  // FillVortexRings fills 1..kEntries
  frame::Table gridX{}, gridY{};
  std::array<uint8_t, kEntries + 1> vortexX{}, vortexY{};
  RingSpans spans;
};
const VortexTables& SharedVortexTables();

struct VortexLandscapeVars {
  uint16_t VortexSway = 0;
  int16_t VortexSwayStep = 0;
  uint16_t VortexFrame = 0;
  uint16_t LandscapeTime = 0;
  uint16_t ViewOffset = 0;
  uint8_t Rise = 0;
};

// The terrain of one frame into PageA: the grid in TableA and TableB, heights and
// shades from the texture in PageB at ViewOffset, lowered by Rise. Only rows 31..192
// are drawn: the sky covers those above and the frame those below.
void DrawVortexTerrain(frame::Demo& d, const VortexLandscapeVars& v);

// A shown frame's picture: the vortex of `spans` in `heat` into PageC (only the
// blocks ever write it), the terrain and the sky into PageA, the vortex added on top
// on the way to the screen, framed.
void VortexLandscapeDraw(frame::Demo& d, const RingSpans& spans, const uint8_t* heat,
                         const VortexLandscapeVars& v);

}  // namespace scenes
