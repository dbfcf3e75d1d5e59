// SPDX-License-Identifier: GPL-3.0-or-later
// The war picture's pieces that stand on their own: the wave tables, the ring radius,
// the ray palette, the backdrop steps and the thick line painter.
#pragma once

#include <array>
#include <cstdint>

#include "frame/demo.h"
#include "scenes/precalc.h"

namespace scenes {

// Three sine waves travelling round the ring; B and C hold signed values as bytes.
struct RayWaves {
  std::array<uint8_t, 256> A{}, B{}, C{};
};
RayWaves MakeRayWaves();

// The ring radius for each angle step, with the mirrored tail past entry 450.
using RayRadiusList = std::array<uint8_t, 631>;
void FillRayRadius(const RayWaves& w, uint16_t phaseA, uint16_t phaseB, uint16_t phaseC,
                   RayRadiusList& radius);

// RaySin[k] = sin(k/100), RayCos[k] = cos(k/100), k = 0..630.
struct RayTables {
  std::array<double, 631> RaySin, RayCos;
};
void FillRayTables(RayTables& t);
// The tables and the waves, the same in every run: made once, shared, never changed.
const RayTables& SharedRayTables();
const RayWaves& SharedRayWaves();

// The 210 lines of one frame in the drawing form of `stage`.
void DrawRays(frame::Page& page, const RayTables& t, const RayRadiusList& radius, uint16_t stage);

// Entries 0..228 of the palette; 229..255 are left as they are.
void FillRayPalette(frame::Palette& p);

// The grain of set-up: 64000 draws, offsets 1..63999 get theirs, offset 0 none.
void AddGrain(frame::Demo& d, frame::Page& page);
// The backdrop from the picture: the grain, four quick blurs, the bottom three rows
// and the last three columns cleared; from the shared generator or a seed of its own.
void MakeBackdrop(frame::Demo& d, frame::Page& page);
void MakeBackdrop(SeedAhead& seed, frame::Page& page);
// The backdrop made ahead (scenes/ahead.h), prepared at the title card: the balls hand
// it the picture and the generator, as they and the rolling picture draw nothing from
// it; the war picture takes it where it starts from the same, else makes it.
void PrepareBackdropAhead(frame::Demo& d);
void StartBackdropAhead(frame::Demo& d);
// One darkening blur pass over rows 0..198, columns 0..318, in place.
void BlurBackdrop(frame::Page& page);
// The same pass to the bit, sixteen pixels at a time: what the set-up runs.
void QuickBlurBackdrop(frame::Page& page);

// A line five pixels thick, dropped when its start or end column or its start row is
// off the screen; the colour rises by one a step.
void DrawThickLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, frame::Page& page,
                   uint8_t colour, int16_t shift);

// The scene's variables, program-wide like every scene's.
struct WarPictureVars {
  uint16_t WavePhaseA = 0, WavePhaseB = 0, WavePhaseC = 0;
  uint16_t RayStage = 0;
  int16_t GlowLevel = 0;
};

// A shown frame's picture: the rays of `stage` into PageA, over the backdrop (the
// first rays tint it), and PageA to the screen.
void WarPictureDraw(frame::Demo& d, const RayTables& t, const RayRadiusList& radius, uint16_t stage);
// PageA for the next frame: cleared under the first rays, the backdrop under the rest.
void ReadyRayPage(frame::Demo& d, uint16_t stage);
// The waves' phases move on one frame.
void StepWavePhases(WarPictureVars& v);

}  // namespace scenes
