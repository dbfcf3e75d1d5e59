// SPDX-License-Identifier: GPL-3.0-or-later
// The credits: each member's role in small letters above the handle in large ones,
// drawn under a black palette, faded in on a cue and out to white on the next. The
// white screen is where the landscape flight begins.
#include "scenes/block_landscape.h"
#include "scenes/scenes.h"
#include "text/font.h"

namespace scenes {

using frame::AtPosition;
using frame::AtRow;
using frame::PaletteHandling;

namespace {

struct CreditLine {
  const char* text;
  uint16_t x, y;
  uint8_t step;
};

// Drawn in this order; roles at half size, handles at full size.
constexpr CreditLine kCreditLines[] = {
    {"Code", 95, 25, 2},  {"MORVEX", 0, 45, 1},  {"Music", 85, 75, 2},
    {"KELDRA", 0, 95, 1}, {"gfx", 100, 125, 2}, {"TUVAN", 20, 145, 1},
};

}  // namespace

void Credits(Demo& d) {
  Demo::ClearPage(d.Screen);
  d.LoadDpf("kirja.dpf", d.PageA, PaletteHandling::KeepScreenAndRegistersBlack);
  for (const CreditLine& line : kCreditLines) {
    text::DrawText(line.x, line.y, line.text, d.Screen, d.PageA, line.step);
  }
  d.WaitCue(AtPosition(4));
  StartHazeAhead(d);  // the landscape's, while these fade; not in the first frame, the heavy one
  d.FadeUpToward(d.ScreenPalette, d.PicturePalette, 2);
  d.WaitCue(AtRow(32));
  d.FadeToWhite(d.ScreenPalette, 2);
  // Colour 0 is white now: the cleared screen stays white for the next scene.
  Demo::ClearPage(d.Screen);
}

}  // namespace scenes
