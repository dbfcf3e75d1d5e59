// SPDX-License-Identifier: GPL-3.0-or-later
// The burning words: three words softened into dull red shapes, filled with flames that
// rise in a hidden strip of PageB and show only through the letters.
#pragma once

#include <cstdint>

#include "frame/demo.h"

namespace scenes {

// The scene's program-wide variables.
struct BurningWordsVars {
  uint8_t FireLevel = 0;  // new seeds are drawn below FireLevel·5
  uint8_t FireSeed = 0;   // last seed value drawn: carried from pixel to pixel, frame to frame
};

// The flame field: rows 175..198 burn above seed row 199, in columns 0..200.
inline constexpr int kFlameTop = 175;
inline constexpr int kSeedRow = 199;
inline constexpr int kFlameColumns = 201;

// Dark reds, then red through orange to yellow; 191 and up black again.
void FillFirePalette(frame::Palette& p);
// One in-place pass: each pixel the mean of itself, its right, lower and lower-right.
void SoftenLetters(frame::Page& page);
// The same pass to the bit, sixteen pixels at a time: what the set-up runs.
void QuickSoftenLetters(frame::Page& page);
// Row 199 of `field`: one real per column, and a new seed only when it is below 0.1.
void SeedFlames(frame::Demo& d, frame::Page& field, BurningWordsVars& v);
// The flames rise one row, column by column, each pixel from the row below.
void BurnFlames(frame::Page& field);
// The three letter windows of `letters` take the flame texture of `field`; two
// different pages.
void TextureLetters(frame::Page& letters, const frame::Page& field);
// Everything before the cue: the fire palette shown, the words drawn and softened.
void SetUpBurningWords(frame::Demo& d);
// The softened words from the font sheet read at the start, made at the title card:
// the set-up takes them where its sheet is that one.
void PrepareSoftWords(frame::Demo& d);
// A frame's picture: the flames seeded and risen, the letters textured, the screen
// shown.
void BurningWordsDraw(frame::Demo& d);
// One pass of the frame loop; false when the loop ends after it.
bool BurningWordsFrame(frame::Demo& d);

}  // namespace scenes
