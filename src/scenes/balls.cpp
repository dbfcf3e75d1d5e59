// SPDX-License-Identifier: GPL-3.0-or-later
// The balls: ten glass lenses on figure-of-eight paths over a hidden picture,
// magnified at the centre and true at the rim; trails from position 10, white at 11.
#include "scenes/balls.h"

#include <cmath>
#include <memory>

#include "scenes/scenes.h"
#include "scenes/war_picture.h"

namespace scenes {

using frame::Round;

void FillLensTables(BallsVars& v) {
  for (int i = 1; i <= 630; ++i) {
    v.LensSin[i] = std::sin(i / 100.0);
    v.LensCos[i] = std::cos(i / 100.0);
  }
}

void BuildLensTemplate(BallsVars& v, frame::Page& marker) {
  // Rings from the centre out, each walked round in 630 steps; a pixel met twice keeps
  // its first (inner) entry. Radius 25 round (100, 100) stays well inside the page.
  int n = 0;
  for (int r = 0; r <= 25; ++r) {
    for (int i = 1; i <= 630; ++i) {
      int64_t x = Round(r * v.LensCos[i] + 100);
      int64_t y = Round(r * v.LensSin[i] + 100);
      uint8_t& mark = marker[kScreenWidth * y + x];
      if (mark != 0) continue;
      v.LensX[n] = static_cast<uint8_t>(x);
      v.LensY[n] = static_cast<uint8_t>(y);
      // The sample sits on the same ray at r·r/25: the middle is magnified.
      v.LensSampleX[n] = static_cast<uint8_t>(Round(r * r / 25.0 * v.LensCos[i] + 100));
      v.LensSampleY[n] = static_cast<uint8_t>(Round(r * r / 25.0 * v.LensSin[i] + 100));
      mark = static_cast<uint8_t>(26 - r);
      ++n;
    }
  }
  v.LensCount = n;
  for (int k = 0; k < n; ++k) {
    v.LensTo[k] = kScreenWidth * (v.LensY[k] - 75) + v.LensX[k] - 100;
    v.LensFrom[k] = kScreenWidth * (v.LensSampleY[k] - 75 + 1) - 100 + v.LensSampleX[k];
  }
}

void StepBallPhases(BallsVars& v) {
  for (int b = 1; b <= 10; ++b) {
    uint16_t& phase = v.BallPhase[b];
    phase = static_cast<uint16_t>(phase + 6);
    if (phase > 630) phase = static_cast<uint16_t>(phase - 629);
  }
}

void DrawLenses(const BallsVars& v, const frame::Page& picture, frame::Page& frame) {
  for (int b = 1; b <= 10; ++b) {
    const uint16_t phase = v.BallPhase[b];
    int bx = static_cast<int>(Round(12 * b * v.LensCos[phase] + 160));
    int by = static_cast<int>(Round(65 * v.PathSin[phase] + 75));
    // Every path keeps its lens and samples in rows 10..191 and columns 15..305, so
    // the 16-bit offsets always fall inside the page. The sample is read a row lower.
    const int origin = kScreenWidth * by + bx;
    for (int n = 0; n < kLensPixelsDrawn; ++n) {
      const auto to = static_cast<uint16_t>(origin + v.LensTo[static_cast<size_t>(n)]);
      const auto from = static_cast<uint16_t>(origin + v.LensFrom[static_cast<size_t>(n)]);
      frame[to] = picture[from];
    }
  }
}

void DrawBalls(BallsVars& v, const frame::Page& picture, frame::Page& frame) {
  StepBallPhases(v);
  DrawLenses(v, picture, frame);
}

void BallsDraw(Demo& d, BallsVars& v) {
  DrawBalls(v, d.PageB, d.PageA);
  Demo::CopyPage(d.PageA, d.Screen);
}

const BallsVars& BallsTables() {
  static const BallsVars tables = [] {
    BallsVars v;
    FillLensTables(v);
    // The markers' page is cleared again after the template, so any will do.
    auto marker = std::make_unique<frame::Page>();
    marker->fill(0);
    BuildLensTemplate(v, *marker);
    for (int i = 1; i <= 630; ++i) v.PathSin[i] = std::sin(i / 50.0);
    return v;
  }();
  return tables;
}

namespace {

void SetUpBalls(Demo& d, BallsVars& v) {
  StartBackdropAhead(d);  // the war picture's, while these and the rolling picture play
  Demo::ClearPage(d.PageA);
  Demo::ClearPage(d.PageB);
  Demo::ClearPage(d.Screen);
  v = BallsTables();
  Demo::ClearPage(d.PageB);
  d.LoadDpf("kuulat.dpf", d.PageB, frame::PaletteHandling::KeepRegistersBlack);
  Demo::ClearPage(d.PageA);  // where the markers were
  for (int b = 1; b <= 10; ++b) v.BallPhase[b] = static_cast<uint16_t>(64 * b);
  v.KeepTrails = false;
  v.FadeInLevel = 0;
}

// One frame; false once it saw position 11.
// Out of line, so called afresh each frame: the page's WebAssembly engine optimises a
// function for its later calls, never the call already running.
[[gnu::noinline]] bool BallsFrame(Demo& d, BallsVars& v) {
  if (v.FadeInLevel < 30) {
    // Counted in frames, not retraces; thirtieths, not the usual 32 levels.
    ++v.FadeInLevel;
    d.ScaledPalette(d.PicturePalette, v.FadeInLevel, 30);
  }
  // Unseen, a frame matters only once it stays as a trail for the rolling picture; the
  // screen is cleared at the end.
  const bool drawn = !d.Unseen() || v.KeepTrails;
  if (!d.Unseen()) {
    BallsDraw(d, v);
  } else if (drawn) {
    DrawBalls(v, d.PageB, d.PageA);
  } else {
    StepBallPhases(v);
  }
  d.WaitRetrace();  // the loop has no wait of its own: one retrace per shown frame
  frame::PlayInfo info = d.PollMusic({frame::AtPosition(11)});
  if (info.position == 10) v.KeepTrails = true;
  if (!drawn && v.KeepTrails) DrawLenses(v, d.PageB, d.PageA);  // the first trail, on the cleared page
  if (!v.KeepTrails && !d.Unseen()) Demo::ClearPage(d.PageA);  // unseen, nothing was drawn
  if (d.EscPressed()) d.AbortDemo();
  return info.position != 11;
}

}  // namespace

void Balls(Demo& d) {
  BallsVars& v = d.Globals<BallsVars>();
  SetUpBalls(d, v);
  while (BallsFrame(d, v)) {
  }
  for (int i = 0; i < 31; ++i) d.WaitRetrace();
  d.ScreenPalette = d.PicturePalette;
  d.FadeToWhite(d.ScreenPalette, 2);
  Demo::ClearPage(d.Screen);
}

}  // namespace scenes
