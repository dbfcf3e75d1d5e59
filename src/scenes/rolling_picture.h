// SPDX-License-Identifier: GPL-3.0-or-later
// The rolling picture's pieces that stand on their own: the source view, the row
// tables, the pan and the fetch of one frame.
#pragma once

#include <array>
#include <cstdint>

#include "frame/demo.h"

namespace scenes {

// Every read of the scene goes through a 16-bit offset: 0..63999 is PageB, the rest 0.
using RollSourceView = std::array<uint8_t, 65536>;

// The scene's variables, program-wide like every scene's.
struct RollingPictureVars {
  RollSourceView RollSource{};
  std::array<double, 200> RowSource{}, RowTarget{}, RowStep{};
  uint16_t RollFrame = 0;
  uint8_t RollDirection = 0;
  uint16_t PanOffset = 0;
};

// RollSource := `page`, then the zero tail.
void FillRollSource(RollingPictureVars& v, const frame::Page& page);
// RowSource, RowTarget, RowStep at their starting values.
void FillRowTables(RollingPictureVars& v);
// The pan of frame n.
uint16_t PanOffsetFor(uint16_t n);
// Rows 0..199 of `frame` from RowSource and PanOffset; column 319 is left alone.
void FetchRows(const RollingPictureVars& v, frame::Page& frame);
// The source and the row tables from the balls' last frame in PageA.
void SetUpRollingPicture(frame::Demo& d, RollingPictureVars& v);
// Frame RollFrame's picture: its pan, the roll turned every 40 frames, the rows
// fetched and stepped, PageA to the screen.
void RollingPictureDraw(frame::Demo& d, RollingPictureVars& v);
// One frame of the roll; false once it saw the end cue.
bool RollingPictureFrame(frame::Demo& d, RollingPictureVars& v);

}  // namespace scenes
