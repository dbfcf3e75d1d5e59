// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "frame/types.h"

namespace scenes {

// One blur pass of the title card's texture.
void BlurTitleTexture(frame::Page& page);
// The same pass for sweeps of several (scenes/precalc.h).
struct BlurTitleRule {
  static constexpr int kAhead[3] = {1, 319, 321};  // right, lower left, lower right
  static void Pass(frame::Page& page) { BlurTitleTexture(page); }
  template <class L>
  static L Next(L left, L right, L lowerLeft, L lowerRight) {
    return (left + right + lowerLeft + lowerRight) >> 2;  // at most 255: no wrap
  }
};

}  // namespace scenes
