// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor look of platform/crt.h drawn on the CPU for the recorder: each frame a
// pure function of its screen and registers, so a recording stays frame-exact.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace output {

class CrtLook {
 public:
  // The picture's size; the look wants at least 600 rows (crt::Applies).
  CrtLook(int width, int height);
  // One frame as rgb24, width * height * 3 bytes, rows top to bottom.
  void Render(const platform::DisplayMemory& screen, const platform::DacRegisters& dac, uint8_t* rgb);

 private:
  struct Tap {
    int a, b;
    float w;  // weight of b
  };
  static constexpr int kLevels = 32;  // a line's brightness, for its beam height
  void FilterRows(int from, int to);
  void DrawRows(int from, int to, uint8_t* rgb);

  int w_, h_;
  bool mask_;
  std::vector<int> spot_index_;     // per column, 4 source pixels...
  std::vector<float> spot_weight_;  // ...and their weights
  std::vector<int> line_row_;       // per output row, the source rows of its two nearest tube lines
  std::vector<float> beam_;         // per output row, per line, per level: the beam's weight
  std::vector<Tap> glow_x_, glow_y_;
  std::vector<float> encode_;       // linear 0..1 in 4096 steps to 8 bits

  // Per frame.
  float lin_[256][3];
  const platform::DisplayMemory* screen_ = nullptr;
  std::vector<float> rows_;          // 200 rows of w_ columns, rgb, after the spot
  std::vector<uint8_t> level_;       // the same, each pixel's brightness level
  std::vector<float> glow_;          // 320x200 rgb
};

}  // namespace output
