// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/icon.h"

#include <algorithm>

#include "platform/machine.h"

namespace output {

using platform::Expand6;
using platform::kScreenHeight;
using platform::kScreenWidth;

// Each output pixel averages the box of source pixels it covers. Rows outside the picture keep the
// zeros of the new vector, alpha included.
std::vector<uint8_t> IconRgba(const uint8_t* pixels, const uint8_t* palette, int size) {
  // The whole picture at 4:3, as the demo is seen, across the middle of the square.
  const int height = std::max(1, size * 3 / 4), top = (size - height) / 2;
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);  // clear
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < size; ++x) {
      // At size 32 the picture is 24 rows high, and pixel 0 covers columns 0 to 9 and rows 0 to 7.
      // Above 320 wide a box could be empty; the max keeps one pixel in it, so n is never 0.
      const int sx0 = x * kScreenWidth / size, sx1 = std::max((x + 1) * kScreenWidth / size, sx0 + 1);
      const int sy0 = y * kScreenHeight / height, sy1 = std::max((y + 1) * kScreenHeight / height, sy0 + 1);
      int sum[3] = {}, n = 0;
      for (int sy = sy0; sy < sy1; ++sy) {
        for (int sx = sx0; sx < sx1; ++sx) {
          const uint8_t c = pixels[sy * kScreenWidth + sx];
          // The mask drops bits above the six of a component before it is expanded.
          for (int k = 0; k < 3; ++k) sum[k] += Expand6(palette[3 * c + k] & 63);
          ++n;
        }
      }
      uint8_t* p = &rgba[(static_cast<size_t>(top + y) * static_cast<size_t>(size) + static_cast<size_t>(x)) * 4];
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(sum[k] / n);
      p[3] = 255;
    }
  }
  return rgba;
}

}  // namespace output
