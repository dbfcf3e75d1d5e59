#pragma once

#include "frame/types.h"
#include "scenes/precalc.h"

namespace scenes {

// One blur pass of the title card's texture.
void BlurTitleTexture(frame::Page& page);
// The same pass for sweeps of several (scenes/precalc.h).
struct BlurTitleRule {
  static constexpr int kAhead[3] = {1, 319, 321};  // right, lower left, lower right
  using Lanes = wavefront::Lanes;
  static Lanes Next(Lanes left, Lanes right, Lanes lowerLeft, Lanes lowerRight) {
    return (left + (right + lowerLeft + lowerRight)) >> 2;
  }
};

}  // namespace scenes
