// SPDX-License-Identifier: GPL-3.0-or-later
// Loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks, absolute and relative
// gates), enough to balance the mix without leaving the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace compose {

struct Loudness {
  double integrated_lufs = -200;  // gated
  double peak_dbfs = -200;        // sample peak
};

// Interleaved stereo 16-bit at `rate`, frames [first, last).
Loudness Measure(const std::vector<int16_t>& pcm, int rate, size_t first, size_t last);

}  // namespace compose
