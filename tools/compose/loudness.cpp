// SPDX-License-Identifier: GPL-3.0-or-later
#include "loudness.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace compose {
namespace {

// Filters each stereo channel through two second-order sections in series, adds the squared
// outputs into one power per frame, then averages that power over overlapping blocks and gates the
// blocks twice. A Stage carries its own history, so Measure builds a fresh pair from Shelf and Rlb
// for each channel.
struct Stage {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double operator()(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older value moves on before the newer one is overwritten.
    x2 = x1; x1 = x; y2 = y1; y1 = y;
    return y;
  }
};

Stage Shelf(int rate) {
  const double f0 = 1681.974450955533, g = 3.999843853973347, q = 0.7071752369554196;
  const double k = std::tan(std::numbers::pi * f0 / rate), vh = std::pow(10.0, g / 20.0), vb = std::pow(vh, 0.4996667741545416);
  // Dividing by a0 here lets Stage leave it out; the gain comes to 1 at zero frequency and vh,
  // about 1.585, at half the rate.
  const double a0 = 1 + k / q + k * k;
  return {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
          2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}

Stage Rlb(int rate) {
  const double f0 = 38.13547087602444, q = 0.5003270373238773;
  const double k = std::tan(std::numbers::pi * f0 / rate);
  const double a0 = 1 + k / q + k * k;
  // The numerator 1, -2, 1 sums to zero, so a constant offset in the samples adds no loudness.
  return {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}

}  // namespace

Loudness Measure(const std::vector<int16_t>& pcm, int rate, size_t first, size_t last) {
  Loudness out;
  last = std::min(last, pcm.size() / 2);
  if (last <= first) return out;
  const size_t n = last - first;
  std::vector<double> power(n);
  int peak = 0;
  for (int ch = 0; ch < 2; ++ch) {
    Stage s1 = Shelf(rate), s2 = Rlb(rate);
    for (size_t i = 0; i < n; ++i) {
      const int16_t v = pcm[2 * (first + i) + ch];
      peak = std::max(peak, std::abs(static_cast<int>(v)));
      const double y = s2(s1(v / 32768.0));
      power[i] += y * y;
    }
  }
  out.peak_dbfs = peak ? 20 * std::log10(peak / 32768.0) : -200;
  const size_t block = static_cast<size_t>(rate * 0.4), step = static_cast<size_t>(rate * 0.1);
  std::vector<double> blocks;
  std::vector<double> prefix(n + 1, 0);
  for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + power[i];
  // At 44100 Hz a block is 17640 frames and the step 4410. A range shorter than one block gives no
  // blocks, so its loudness stays at -200 though its peak is set.
  for (size_t s = 0; s + block <= n; s += step) blocks.push_back((prefix[s + block] - prefix[s]) / static_cast<double>(block));
  auto lufs = [](double p) { return -0.691 + 10 * std::log10(std::max(p, 1e-30)); };
  double sum = 0;
  size_t count = 0;
  for (double b : blocks)
    if (lufs(b) > -70) sum += b, ++count;
  if (!count) return out;
  // The gate follows the mean power, not the mean of the decibels: equal numbers of blocks at -20
  // and -40 average to about -23, the gate falls at -33, and the -40 blocks drop out.
  const double gate = lufs(sum / static_cast<double>(count)) - 10;
  sum = 0;
  count = 0;
  for (double b : blocks)
    if (lufs(b) > -70 && lufs(b) > gate) sum += b, ++count;
  if (count) out.integrated_lufs = lufs(sum / static_cast<double>(count));
  return out;
}

}  // namespace compose
