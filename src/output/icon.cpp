// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/icon.h"

#include <algorithm>

#include "platform/machine.h"

namespace platform {

std::vector<uint8_t> IconRgba(const uint8_t* pixels, const uint8_t* palette, int size) {
  const int side = kScreenHeight, x0 = (kScreenWidth - side) / 2;
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int sx0 = x * side / size, sx1 = (x + 1) * side / size;
      int sy0 = y * side / size, sy1 = (y + 1) * side / size;
      int sum[3] = {}, n = 0;
      for (int sy = sy0; sy < std::max(sy1, sy0 + 1); ++sy) {
        for (int sx = sx0; sx < std::max(sx1, sx0 + 1); ++sx) {
          uint8_t c = pixels[sy * kScreenWidth + x0 + sx];
          for (int k = 0; k < 3; ++k) sum[k] += Expand6(palette[3 * c + k] & 63);
          ++n;
        }
      }
      uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(sum[k] / n);
      p[3] = 255;
    }
  }
  return rgba;
}

}  // namespace platform
