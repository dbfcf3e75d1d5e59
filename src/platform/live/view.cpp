// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/live/view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/machine.h"

namespace platform {

Scaling ParseScaling(const std::string& name) {
  if (name == "sharp") return Scaling::kSharp;
  if (name == "integer") return Scaling::kInteger;
  if (name == "nearest") return Scaling::kNearest;
  if (name == "crt") return Scaling::kCrt;
  throw std::invalid_argument("unknown scaling '" + name + "'");
}

namespace {

// 4/3 of n, rounded to the nearest whole pixel.
int FourThirds(int n) { return (4 * n + 1) / 3; }
int ThreeQuarters(int n) { return (3 * n + 2) / 4; }

Rect Centred(int out_w, int out_h, int w, int h) { return {(out_w - w) / 2, (out_h - h) / 2, w, h}; }

}  // namespace

Viewport ComputeViewport(int out_w, int out_h, Scaling scaling) {
  out_w = std::max(out_w, 1);
  out_h = std::max(out_h, 1);
  int w, h;
  if (out_w * 3 > out_h * 4) {
    h = out_h;
    w = std::min(out_w, FourThirds(out_h));
  } else {
    w = out_w;
    h = std::max(1, ThreeQuarters(out_w));
  }
  Viewport v;
  if (scaling == Scaling::kInteger) {
    // Every source row the same height; columns follow the 4:3 width.
    int k = out_h / kScreenHeight;
    while (k > 0 && FourThirds(k * kScreenHeight) > out_w) --k;
    if (k > 0) {
      h = k * kScreenHeight;
      w = FourThirds(h);
    }
  }
  v.dst = Centred(out_w, out_h, w, h);
  // The whole multiple at or just above the picture, so that the linear step only
  // shrinks and each source edge blends over one output pixel at most.
  v.prescale_x = std::max(1, (w + kScreenWidth - 1) / kScreenWidth);
  v.prescale_y = std::max(1, (h + kScreenHeight - 1) / kScreenHeight);
  return v;
}

WindowSize FitWindow(WindowSize want, int avail_w, int avail_h) {
  if (avail_w <= 0 || avail_h <= 0 || (want.w <= avail_w && want.h <= avail_h)) return want;
  // Whole groups of 4x3 pixels, so that the shape is exact.
  int groups = std::max(1, std::min(avail_w / 4, avail_h / 3));
  return {4 * groups, 3 * groups};
}

std::vector<Tap> AxisTaps(int src, int dst, int prescale) {
  std::vector<Tap> taps(static_cast<size_t>(std::max(dst, 0)));
  for (int o = 0; o < dst; ++o) {
    Tap& t = taps[static_cast<size_t>(o)];
    if (prescale <= 0) {
      int a = static_cast<int>((static_cast<int64_t>(2 * o + 1) * src) / (2 * static_cast<int64_t>(dst)));
      t = {static_cast<uint16_t>(std::min(a, src - 1)), static_cast<uint16_t>(std::min(a, src - 1)), 0};
      continue;
    }
    // Position in the prescaled image (pixel centres), as a linear filter samples it.
    int big = src * prescale;
    double p = (o + 0.5) * big / dst - 0.5;
    int i0 = static_cast<int>(std::floor(p));
    double f = p - i0;
    if (i0 < 0) {
      i0 = 0;
      f = 0;
    }
    int i1 = std::min(i0 + 1, big - 1);
    i0 = std::min(i0, big - 1);
    int a = i0 / prescale, b = i1 / prescale;
    int w = static_cast<int>(std::lround(f * 256));
    if (a == b || w == 0) w = 0, b = a;
    if (w >= 256) w = 0, a = b;
    t = {static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(w)};
  }
  return taps;
}

void PaletteToArgb(const DacRegisters& dac, uint32_t out[256]) {
  for (int i = 0; i < 256; ++i) {
    out[i] = 0xFF000000u | uint32_t{Expand6(dac[3 * i] & 63)} << 16 |
             uint32_t{Expand6(dac[3 * i + 1] & 63)} << 8 | Expand6(dac[3 * i + 2] & 63);
  }
}

namespace {

inline uint32_t Blend(uint32_t p, uint32_t q, uint32_t w) {
  uint32_t iw = 256 - w;
  uint32_t rb = (((p & 0xFF00FFu) * iw + (q & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
  uint32_t g = (((p & 0xFF00u) * iw + (q & 0xFF00u) * w) >> 8) & 0xFF00u;
  return 0xFF000000u | rb | g;
}

// Byte by byte, so that the compiler can do many at once; alpha blends to itself.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
void BlendRow(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n, unsigned w) {
  const unsigned iw = 256 - w;
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((a[i] * iw + b[i] * w) >> 8);
}

}  // namespace

void ScaleFrame(const DisplayMemory& screen, const uint32_t argb[256], const std::vector<Tap>& taps_x,
                const std::vector<Tap>& taps_y, uint32_t* out, int pitch, std::vector<uint32_t>& row) {
  const size_t dw = taps_x.size();
  row.resize(static_cast<size_t>(kScreenHeight) * dw);
  // Across first, once per source row; then each output row is a copy or a blend of two.
  for (int y = 0; y < kScreenHeight; ++y) {
    const uint8_t* s = screen.data() + y * kScreenWidth;
    uint32_t* r = row.data() + static_cast<size_t>(y) * dw;
    for (size_t x = 0; x < dw; ++x) {
      const Tap& t = taps_x[x];
      r[x] = t.w == 0 ? argb[s[t.a]] : Blend(argb[s[t.a]], argb[s[t.b]], t.w);
    }
  }
  auto* base = reinterpret_cast<uint8_t*>(out);
  for (size_t o = 0; o < taps_y.size(); ++o) {
    auto* d = reinterpret_cast<uint32_t*>(base + o * static_cast<size_t>(pitch));
    const Tap& t = taps_y[o];
    const uint32_t* ra = row.data() + t.a * dw;
    if (t.w == 0) {
      std::memcpy(d, ra, dw * 4);
      continue;
    }
    BlendRow(reinterpret_cast<const uint8_t*>(ra), reinterpret_cast<const uint8_t*>(row.data() + t.b * dw),
             reinterpret_cast<uint8_t*>(d), dw * 4, t.w);
  }
}

}  // namespace platform
