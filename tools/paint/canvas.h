// SPDX-License-Identifier: GPL-3.0-or-later
// The painter's tools: a supersampled colour canvas, noise, the reduction to 320x200,
// and a median-cut quantizer. Everything is plain arithmetic on fixed seeds, so the
// same program paints the same bytes every run.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dpf_codec.h"

namespace paint {

struct Rgb {
  float r = 0, g = 0, b = 0;
};
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb Mix(Rgb a, Rgb b, float t) { return a * (1 - t) + b * t; }

inline float Clamp01(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }
inline float Smooth(float e0, float e1, float x) {
  float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

uint32_t Hash(int32_t x, int32_t y, uint32_t seed);
inline float Hash01(int32_t x, int32_t y, uint32_t seed) {
  return static_cast<float>(Hash(x, y, seed) >> 8) * (1.0f / 16777216.0f);
}
// Smooth value noise in 0..1 and its sum over octaves.
float Noise(float x, float y, uint32_t seed);
float Fbm(float x, float y, int octaves, uint32_t seed);

// A picture drawn at `scale` times the screen in both directions.
struct Canvas {
  explicit Canvas(int scale) : s(scale), w(320 * scale), h(200 * scale), px(size_t(w) * h) {}
  int s, w, h;
  std::vector<Rgb> px;
  Rgb& at(int x, int y) { return px[size_t(y) * w + x]; }
  // Calls f(x, y) with screen coordinates (0..320, 0..200) of each sample's centre.
  template <class F>
  void Fill(F&& f) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(x, y) = f((static_cast<float>(x) + 0.5f) / static_cast<float>(s), (static_cast<float>(y) + 0.5f) / static_cast<float>(s));
  }
};

// Each screen pixel the mean of its samples.
std::vector<Rgb> Reduce(const Canvas& c);

// Brightness pictures (index = level): 0..1 to 0..255, with the palette a grey ramp.
dpf::IndexedPicture FromLevels(const std::vector<float>& levels, int top);

// Median cut into `count` colours at indexes first..first+count-1, darkest first; the
// colours are 6-bit. Pixels given as `fixed` (index >= 0) keep that index.
dpf::IndexedPicture Quantize(const std::vector<Rgb>& pixels, int first, int count,
                             const std::vector<int>& fixed = {});

// Puts at index 254 a colour that occurs only in runs of four or more, since a lone 254
// has no form in the file; where none does, the few lone pixels of the best candidate
// take their nearest other colour first.
void Settle254(dpf::IndexedPicture& p);

}  // namespace paint
