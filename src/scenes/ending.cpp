// SPDX-License-Identifier: GPL-3.0-or-later
// The ending: resume.dpf built up unseen, a flash to white, the picture condensing out
// of the white, the music stopped on a cue and a last fade to black in silence.
#include "scenes/scenes.h"

namespace scenes {

void Ending(Demo& d) {
  // Built up under black registers, so nothing of it shows yet.
  Demo::ClearPage(d.Screen);
  d.BlackenRegisters();
  d.LoadDpf("resume.dpf", d.Screen, frame::PaletteHandling::Keep);
  for (auto* plane : {&d.ScreenPalette.r, &d.ScreenPalette.g, &d.ScreenPalette.b}) plane->fill(63);

  d.WaitCue(frame::AtPositionAfterRow(21, 23));
  // Every register the same grey: the screen goes evenly white, the picture unseen.
  d.FadeEvenlyToWhite();

  d.WaitCue(frame::AtPositionAfterRow(21, 31));
  d.FadeDownToward(d.ScreenPalette, d.PicturePalette, 1);

  // The row alone, at whatever position is playing.
  d.WaitCue(frame::AtRow(50));
  d.StopMusic();
  // No cue follows: nothing looks at Esc from here on.
  d.FadeToBlack(d.ScreenPalette, 4);
}

}  // namespace scenes
