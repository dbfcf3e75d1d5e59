// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/crt_look.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "output/capture.h"
#include "platform/crt.h"

namespace output {

using platform::DacRegisters;
using platform::DisplayMemory;
using platform::Expand6;
namespace crt = platform::crt;
using platform::kScreenBytes;
using platform::kScreenHeight;
using platform::kScreenWidth;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Runs fn(from, to) over [0, n) in slices on a few threads: a 4K frame is millions of pixels.
template <class Fn>
void Slices(int n, Fn fn) {
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
  // thread.
  int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  // A slice gets at least 16 rows, so a small n runs on fewer threads and below 32 everything
  // stays on the caller.
  threads = std::min(threads, std::max(1, n / 16));
  std::vector<std::thread> pool;
  // Each slice ends where the next begins, since both ends use the same formula: 200 rows on 6
  // threads split at 33, 66, 100, 133 and 166.
  for (int t = 1; t < threads; ++t) pool.emplace_back(fn, n * t / threads, n * (t + 1) / threads);
  // The caller does the first slice itself, then joins the rest, so all rows are finished on
  // return and the next stage may read them.
  fn(0, n / threads);
  for (std::thread& th : pool) th.join();
}

}  // namespace

// The mask needs three output columns per source pixel, one for each colour, hence its minimum
// width of 960.
CrtLook::CrtLook(int width, int height) : w_(width), h_(height), mask_(width >= 3 * kScreenWidth) {
  // The soft spot: four source pixels around each column's centre.
  spot_index_.resize(static_cast<size_t>(w_) * 4);
  spot_weight_.resize(static_cast<size_t>(w_) * 4);
  for (int x = 0; x < w_; ++x) {
    // Source position of the column's centre, with whole numbers at pixel centres. At width 1440,
    // column 0 gives u = -0.39 and first = -2, so the pixels -2, -1, 0, 1 are clamped to 0, 0, 0,
    // 1.
    double u = (x + 0.5) * kScreenWidth / w_ - 0.5;
    int first = static_cast<int>(std::floor(u)) - 1;
    double sum = 0, w[4];
    for (int i = 0; i < 4; ++i) {
      double d = (u - (first + i)) / crt::kSpot;
      sum += w[i] = std::exp(-0.5 * d * d);
    }
    for (int i = 0; i < 4; ++i) {
      spot_index_[4 * x + i] = std::clamp(first + i, 0, kScreenWidth - 1);
      // Dividing by the sum keeps a flat row at its own value, also at the edges, where the
      // clamped pixels repeat.
      spot_weight_[4 * x + i] = static_cast<float>(w[i] / sum);
    }
  }
  // The beam of the two tube lines nearest each row, for each brightness: a Gaussian
  // whose area is one line, so a flat field keeps its light on average.
  line_row_.resize(static_cast<size_t>(h_) * 2);
  beam_.resize(static_cast<size_t>(h_) * 2 * (kLevels + 1));
  double p = static_cast<double>(h_) / crt::kTubeLines;
  for (int r = 0; r < h_; ++r) {
    double y = r + 0.5;
    // The last tube line centred at or above this row. It is -1 above the first centre, and j + 1
    // can lie past the last line; such a line gets weight 0 and source row 0, so that DrawRows can
    // index it without a test.
    int j = static_cast<int>(std::floor((y - crt::LineCentre(0, h_)) / p));
    for (int t = 0; t < 2; ++t) {
      int line = j + t;
      double d = (y - crt::LineCentre(line, h_)) / p;
      bool on_tube = line >= 0 && line < crt::kTubeLines;
      line_row_[2 * r + t] = on_tube ? line / 2 : 0;
      for (int l = 0; l <= kLevels; ++l) {
        double sigma = crt::kBeamDark + (crt::kBeamBright - crt::kBeamDark) * l / kLevels;
        double w = std::exp(-0.5 * d * d / (sigma * sigma)) / (sigma * std::sqrt(2 * kPi));
        beam_[(2 * r + t) * (kLevels + 1) + l] = on_tube ? static_cast<float>(w) : 0.0f;
      }
    }
  }
  // Linear interpolation from src to dst samples. For 320 to 1440, output 2 gives u = 0.056:
  // pixels 0 and 1, with weight 0.056 on the second. Clamping u first makes the cast a floor and
  // keeps both indexes in range.
  auto taps = [](int src, int dst) {
    std::vector<Tap> v(static_cast<size_t>(dst));
    for (int o = 0; o < dst; ++o) {
      double u = std::clamp((o + 0.5) * src / dst - 0.5, 0.0, src - 1.0);
      int a = static_cast<int>(u);
      v[o] = {a, std::min(a + 1, src - 1), static_cast<float>(u - a)};
    }
    return v;
  };
  glow_x_ = taps(kScreenWidth, w_);
  glow_y_ = taps(kScreenHeight, h_);
  encode_.resize(4096);
  for (int i = 0; i < 4096; ++i) {
    // Rounded here, so that the cast to a byte in DrawRows loses nothing.
    encode_[i] = static_cast<float>(std::round(255.0 * std::pow(i / 4095.0, 1.0 / crt::kGamma)));
  }
  rows_.resize(static_cast<size_t>(kScreenHeight) * w_ * 3);
  level_.resize(static_cast<size_t>(kScreenHeight) * w_);
  glow_.resize(static_cast<size_t>(kScreenBytes) * 3);
}

// Stretches source rows to the output width in linear light; the height stays 200 rows. Reads lin_
// and screen_, which Render sets first, and writes only its own rows, so slices can run side by
// side.
void CrtLook::FilterRows(int from, int to) {
  for (int sy = from; sy < to; ++sy) {
    const uint8_t* src = screen_->data() + sy * kScreenWidth;
    float* out = rows_.data() + static_cast<size_t>(sy) * w_ * 3;
    uint8_t* lev = level_.data() + static_cast<size_t>(sy) * w_;
    for (int x = 0; x < w_; ++x) {
      float c[3] = {0, 0, 0};
      for (int i = 0; i < 4; ++i) {
        const float* l = lin_[src[spot_index_[4 * x + i]]];
        float w = spot_weight_[4 * x + i];
        c[0] += w * l[0], c[1] += w * l[1], c[2] += w * l[2];
      }
      out[3 * x] = c[0], out[3 * x + 1] = c[1], out[3 * x + 2] = c[2];
      float peak = std::max({c[0], c[1], c[2]});
      // The brightest channel picks one beam height for all three. A peak of 0.5 gives level 16;
      // the min keeps the index inside the kLevels + 1 beam entries.
      lev[x] = static_cast<uint8_t>(std::min(kLevels, static_cast<int>(peak * kLevels + 0.5f)));
    }
  }
}

void CrtLook::DrawRows(int from, int to, uint8_t* rgb) {
  // The mask dims two channels of three in each column, which leaves 1 - 2/3 kMask of the light on
  // average; lift is the inverse. A kMask of 0.3 would leave 0.8 and need 1.25.
  const float dim = static_cast<float>(1 - crt::kMask), lift = static_cast<float>(1 / (1 - crt::kMask * 2 / 3));
  for (int r = from; r < to; ++r) {
    const float* beam0 = &beam_[(2 * r) * (kLevels + 1)];
    const float* beam1 = &beam_[(2 * r + 1) * (kLevels + 1)];
    const float* row0 = rows_.data() + static_cast<size_t>(line_row_[2 * r]) * w_ * 3;
    const float* row1 = rows_.data() + static_cast<size_t>(line_row_[2 * r + 1]) * w_ * 3;
    const uint8_t* lev0 = level_.data() + static_cast<size_t>(line_row_[2 * r]) * w_;
    const uint8_t* lev1 = level_.data() + static_cast<size_t>(line_row_[2 * r + 1]) * w_;
    const Tap& gy = glow_y_[r];
    const float* g0 = glow_.data() + static_cast<size_t>(gy.a) * kScreenWidth * 3;
    const float* g1 = glow_.data() + static_cast<size_t>(gy.b) * kScreenWidth * 3;
    uint8_t* out = rgb + static_cast<size_t>(r) * w_ * 3;
    for (int x = 0; x < w_; ++x) {
      float b0 = beam0[lev0[x]], b1 = beam1[lev1[x]];
      const Tap& gx = glow_x_[x];
      for (int c = 0; c < 3; ++c) {
        float v = b0 * row0[3 * x + c] + b1 * row1[3 * x + c];
        // The glow is kept at 320x200 and interpolated here, first along x in two rows, then
        // between them.
        float top = g0[3 * gx.a + c] + gx.w * (g0[3 * gx.b + c] - g0[3 * gx.a + c]);
        float bottom = g1[3 * gx.a + c] + gx.w * (g1[3 * gx.b + c] - g1[3 * gx.a + c]);
        v += top + gy.w * (bottom - top);
        if (mask_) v *= (x % 3 == c ? 1.0f : dim) * lift;
        // Beams, glow and lift can add up to more than 1, so the clamp must come before the table
        // index; 1.0 lands on the last entry, 4095.
        int i = static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 4095.0f + 0.5f);
        out[3 * x + c] = static_cast<uint8_t>(encode_[i]);
      }
    }
  }
}

// The stages depend on each other in order: linear colours, filtered rows, glow, then drawing.
// They share the member buffers, so one object can render only one frame at a time.
void CrtLook::Render(const DisplayMemory& screen, const DacRegisters& dac, uint8_t* rgb) {
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) lin_[i][c] = static_cast<float>(std::pow(Expand6(dac[3 * i + c]) / 255.0, crt::kGamma));
  }
  screen_ = &screen;
  Slices(kScreenHeight, [this](int a, int b) { FilterRows(a, b); });

  // The glow: what is bright, spread a little in both directions.
  constexpr int kRadius = 4;
  float k[2 * kRadius + 1], sum = 0;
  for (int i = -kRadius; i <= kRadius; ++i) sum += k[i + kRadius] = static_cast<float>(std::exp(-0.5 * i * i / (crt::kGlowSpread * crt::kGlowSpread)));
  // With weights that sum to 1, kGlow alone sets the strength.
  for (float& v : k) v /= sum;
  std::vector<float> bright(glow_.size()), across(glow_.size());
  for (int p = 0; p < kScreenBytes; ++p) {
    // Only the light above the threshold spreads; darker channels add nothing.
    for (int c = 0; c < 3; ++c) bright[3 * p + c] = std::max(0.0f, lin_[screen[p]][c] - static_cast<float>(crt::kGlowFrom));
  }
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        float v = 0;
        for (int i = -kRadius; i <= kRadius; ++i) {
          int xx = std::clamp(x + i, 0, kScreenWidth - 1);
          v += k[i + kRadius] * bright[3 * (y * kScreenWidth + xx) + c];
        }
        across[3 * (y * kScreenWidth + x) + c] = v;
      }
    }
  }
  // The second pass reads the finished first one: two passes of 9 samples give the same blur as 81
  // in a square.
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        float v = 0;
        for (int i = -kRadius; i <= kRadius; ++i) {
          int yy = std::clamp(y + i, 0, kScreenHeight - 1);
          v += k[i + kRadius] * across[3 * (yy * kScreenWidth + x) + c];
        }
        glow_[3 * (y * kScreenWidth + x) + c] = static_cast<float>(crt::kGlow) * v;
      }
    }
  }
  Slices(h_, [this, rgb](int a, int b) { DrawRows(a, b, rgb); });
}

}  // namespace output
