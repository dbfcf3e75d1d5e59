// SPDX-License-Identifier: GPL-3.0-or-later
// The title card: the group's name on the console and a dot for each pass of the
// precalculation, a soft noise texture that the block landscape uses later.
#include "scenes/title_card.h"

#include "scenes/block_landscape.h"
#include "scenes/burning_words.h"
#include "scenes/precalc.h"
#include "scenes/war_picture.h"
#include "scenes/scenes.h"

namespace scenes {

void BlurTitleTexture(frame::Page& page) {
  // In place, in ascending offsets: the left neighbour is already this pass's value,
  // the others the last pass's. Neighbours go by linear offset; outside the page is 0.
  auto at = [&page](int o) -> int { return o >= 0 && o < frame::kPageBytes ? page[o] : 0; };
  for (int o = 0; o < frame::kPageBytes; ++o) {
    int sum = at(o - 1) + at(o + 1) + at(o + kScreenWidth - 1) + at(o + kScreenWidth + 1);
    page[o] = static_cast<uint8_t>(sum / 4);
  }
}

void TitleCard(Demo& d) {
  Demo::ClearPage(d.PageC);
  Demo::ClearPage(d.PageB);
  d.ConsoleWrite("Harvalon");
  ScatterSpecks(d, d.PageB, 30001, 100);
  // A dot per pass: they are the progress of the precalculation. The 18 passes are two
  // sweeps of nine, each in nine pieces, a dot before each.
  using Sweep = wavefront::Sweep<BlurTitleRule, 9>;
  for (int half = 0; half < 2; ++half) {
    Sweep sweep;
    for (int piece = 1; piece <= 9; ++piece) {
      d.ConsoleWrite(".");
      sweep.Run(d.PageB, Sweep::kSteps * piece / 9);
    }
  }
  // The rest of the precalculation: the pictures and the scenes' fixed tables.
  d.PreloadPictures();
  MakeSharedTables();
  MakeRunVariables(d);
  PrepareHazeAhead(d);
  PrepareBackdropAhead(d);
  PrepareSoftWords(d);
  Demo::CopyPage(d.PageB, d.PageC);
}

}  // namespace scenes
