// SPDX-License-Identifier: GPL-3.0-or-later
// The balls scene's pieces that stand on their own: the lens tables, the lens template
// and one frame's ten lenses.
#pragma once

#include <array>
#include <cstdint>

#include "frame/demo.h"

namespace scenes {

// Entries of the template that each lens copies: the last 17 of the rim are left out,
// so every ball has a small notch in its upper right.
inline constexpr int kLensPixelsDrawn = 2051;

// The scene's variables, program-wide like every scene's. The trig tables use
// indexes 1..630; entry 0 is never read.
struct BallsVars {
  std::array<double, 631> LensSin{}, LensCos{}, PathSin{};
  // One disc of radius 25 round the template point (100, 100), by radius then angle:
  // the pixel and the picture point it shows, both in template coordinates 75..125.
  std::array<uint8_t, 2500> LensX{}, LensY{}, LensSampleX{}, LensSampleY{};
  int LensCount = 0;
  // Each template entry's pixel and sample as offsets from a ball's origin (bx, by):
  // the same for every ball and frame, so made with the template.
  std::array<int32_t, 2500> LensTo{}, LensFrom{};
  std::array<uint16_t, 11> BallPhase{};  // balls 1..10
  uint8_t FadeInLevel = 0;
  bool KeepTrails = false;
};

// LensSin, LensCos for 1..630.
void FillLensTables(BallsVars& v);
// The template, with `marker` (cleared before) telling which pixels are met already.
void BuildLensTemplate(BallsVars& v, frame::Page& marker);
// The balls' variables as the set-up leaves them before the picture: the lens tables,
// the template and the path, the rest 0. The same in every run, so made once and
// shared by all, never changed after.
const BallsVars& BallsTables();
// Steps every ball's phase and copies its lens from `picture` into `frame`.
void DrawBalls(BallsVars& v, const frame::Page& picture, frame::Page& frame);
// DrawBalls in two halves: the paths' step, then the lenses where the step left them.
void StepBallPhases(BallsVars& v);
void DrawLenses(const BallsVars& v, const frame::Page& picture, frame::Page& frame);
// A shown frame's picture: DrawBalls from PageB into PageA, and PageA to the screen.
void BallsDraw(frame::Demo& d, BallsVars& v);

}  // namespace scenes
