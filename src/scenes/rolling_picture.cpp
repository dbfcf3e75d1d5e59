// SPDX-License-Identifier: GPL-3.0-or-later
// The rolling picture: the balls' last frame swings between upright and upside down
// while it pans through itself, fading in from white and out to black on the cue.
#include "scenes/rolling_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scenes/scenes.h"

namespace scenes {

using frame::Round;

void FillRollSource(RollingPictureVars& v, const frame::Page& page) {
  std::copy(page.begin(), page.end(), v.RollSource.begin());
  std::fill(v.RollSource.begin() + frame::kPageBytes, v.RollSource.end(), 0);
}

void FillRowTables(RollingPictureVars& v) {
  // j·j is a 16-bit product; 199·199 still fits.
  for (int j = 0; j < 200; ++j) v.RowSource[j] = static_cast<uint16_t>(j * j) / 100.0;
  for (int j = 0; j < 200; ++j) v.RowTarget[j] = 200 - static_cast<uint16_t>(j * j) / 200.0;
  for (int j = 0; j < 200; ++j) v.RowStep[j] = (v.RowSource[j] - v.RowTarget[j]) / 50;
}

uint16_t PanOffsetFor(uint16_t n) {
  int32_t s = static_cast<int32_t>(Round(1190 * std::sin(4 * n / 190.0)));
  int32_t c = static_cast<int32_t>(Round(1240 * std::cos(3 * n / 190.0)));
  return static_cast<uint16_t>((s + 1200) * kScreenWidth + c + 1250);
}

void FetchRows(const RollingPictureVars& v, frame::Page& frame) {
  // Source rows below 0 or past 204 just wrap in 16 bits: into PageB or the zero tail.
  for (int j = 0; j < 200; ++j) {
    uint16_t r = static_cast<uint16_t>(Round(v.RowSource[j]));
    uint16_t from = static_cast<uint16_t>(kScreenWidth * r + v.PanOffset);
    uint8_t* to = &frame[kScreenWidth * j];
    // The 319 bytes in at most two moves: up to the end of the 16 bits, then from 0.
    const int before_wrap = std::min(319, 65536 - from);
    std::memcpy(to, v.RollSource.data() + from, static_cast<size_t>(before_wrap));
    std::memcpy(to + before_wrap, v.RollSource.data(), static_cast<size_t>(319 - before_wrap));
  }
}

void SetUpRollingPicture(Demo& d, RollingPictureVars& v) {
  Demo::CopyPage(d.PageA, d.PageB);
  FillRollSource(v, d.PageB);
  FillRowTables(v);
  v.RollFrame = 0;
  v.RollDirection = 0;
}

void RollingPictureDraw(Demo& d, RollingPictureVars& v) {
  const uint16_t n = v.RollFrame;
  v.PanOffset = PanOffsetFor(n);
  if (n % 40 == 0) v.RollDirection = static_cast<uint8_t>(1 - v.RollDirection);
  FetchRows(v, d.PageA);
  // After the fetch: the frame just built used the table as it stood.
  if (v.RollDirection == 0) {
    for (int j = 0; j < 200; ++j) v.RowSource[j] = v.RowSource[j] - v.RowStep[j];
  } else {
    for (int j = 0; j < 200; ++j) v.RowSource[j] = v.RowSource[j] + v.RowStep[j];
  }
  Demo::CopyPage(d.PageA, d.Screen);
}

// Out of line, so called afresh each frame: the page's WebAssembly engine optimises a
// function for its later calls, never the call already running.
[[gnu::noinline]] bool RollingPictureFrame(Demo& d, RollingPictureVars& v) {
  if (++v.RollFrame < 63) {
    // Down from white over the first 62 frames; the 62nd step is never shown.
    d.SetPalette(d.ScreenPalette);
    Demo::StepDownToward(d.ScreenPalette, d.PicturePalette);
  }
  RollingPictureDraw(d, v);
  d.WaitRetrace();  // the loop has no wait of its own: one retrace per shown frame
  frame::PlayInfo info = d.PollMusic({frame::AtPositionAfterRow(12, 35)});
  const bool done = info.position == 12 && info.row >= 36;
  if (d.EscPressed()) d.AbortDemo();
  return !done;
}

void RollingPicture(Demo& d) {
  RollingPictureVars& v = d.Globals<RollingPictureVars>();
  SetUpRollingPicture(d, v);
  d.WaitCue(frame::AfterRow(20));
  while (RollingPictureFrame(d, v)) {
  }
  d.FadeOutScaled(d.PicturePalette);
}

}  // namespace scenes
