// SPDX-License-Identifier: GPL-3.0-or-later
// The aurora opening: palette fades over two still pictures, each started by the music.
// The empty screen flashes white and back, the aurora rises and burns out to white, and
// "Presents" emerges from the white and fades to black.
#include "scenes/scenes.h"
#include "text/font.h"

namespace scenes {

using frame::AtPosition;
using frame::AtRow;
using frame::PaletteHandling;

void AuroraOpening(Demo& d) {
  // Both palettes are still all 0 from the start of the run: the screen flashes.
  d.FadeToWhite(d.ScreenPalette, 2);
  d.WaitCue(AtRow(32));
  d.FadeToBlack(d.ScreenPalette, 2);

  // The picture is decoded straight onto the screen, so it must be black first.
  d.BlackenRegisters();
  d.LoadDpf("borealis.dpf", d.Screen, PaletteHandling::Keep);
  d.WaitCue(AtPosition(1));
  d.FadeInScaled(d.PicturePalette);
  d.WaitCue(AtRow(32));
  // The picture's own palette burns out; the font sheet's replaces it next.
  d.FadeToWhite(d.PicturePalette, 1);

  d.LoadDpf("kirja.dpf", d.PageA, PaletteHandling::KeepScreenWhite);
  // Still all white, so the word is drawn unseen. At 285 every glyph starts past the
  // right edge and lands on the next row: columns 4..314 of rows 96..116.
  Demo::ClearPage(d.Screen);
  text::DrawText(285, 95, "Presents", d.Screen, d.PageA, 1);
  d.WaitCue(AtPosition(2));
  d.FadeDownToward(d.ScreenPalette, d.PicturePalette, 2);
  d.WaitCue(AtRow(32));
  d.FadeToBlack(d.ScreenPalette, 2);
}

}  // namespace scenes
