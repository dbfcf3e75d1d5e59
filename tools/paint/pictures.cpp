// SPDX-License-Identifier: GPL-3.0-or-later
// The five pictures beside the font sheet, painted at 3 x 3 samples a pixel.
#include <algorithm>
#include <cmath>

#include "canvas.h"
#include "paint.h"

namespace paint {

namespace {

constexpr float kPi = 3.14159265358979f;

float Ridge(float x, uint32_t seed) {
  // Sharp peaks: folded noise, summed over octaves.
  float sum = 0, amp = 1, f = 1;
  for (int o = 0; o < 5; ++o) {
    sum += amp * (1 - std::fabs(2 * Noise(x * f, 0.5f, seed + uint32_t(o)) - 1));
    amp *= 0.5f, f *= 2.1f;
  }
  return sum / 1.9375f;
}

// --- borealis: aurora over mountains and a still lake ---

Rgb NightSky(float x, float y) {
  float t = Clamp01(y / 140);
  Rgb top{0.00f, 0.01f, 0.07f}, low{0.05f, 0.13f, 0.22f};
  Rgb c = Mix(top, low, t * t);
  // Two curtains: a bright one in a slow S, a fainter one behind it.
  struct Curtain {
    float base, amp, freq, phase, height, strength;
    uint32_t seed;
  } curtains[] = {{70, 14, 0.018f, 0.6f, 60, 1.0f, 11}, {40, 9, 0.027f, 2.1f, 40, 0.6f, 23},
                  {96, 5, 0.035f, 4.0f, 30, 0.5f, 37}};
  for (const Curtain& k : curtains) {
    float edge = k.base + k.amp * std::sin(x * k.freq + k.phase) + 8 * (Fbm(x / 40, k.phase, 3, k.seed) - 0.5f);
    float above = edge - y;  // rows above the lower edge
    if (above < -3 || above > k.height * 1.6f) continue;
    float lower = Smooth(-3, 1.5f, above);
    float fade = std::exp(-std::max(0.0f, above) / k.height);
    // Fine vertical rays, leaning a little with height.
    float rx = x + above * 0.15f;
    float rays = 0.35f + 0.65f * std::pow(Noise(rx / 2.2f, k.phase * 7, k.seed + 5), 2.0f);
    rays *= 0.6f + 0.4f * Noise(rx / 9, k.phase * 3, k.seed + 9);
    float fold = 0.55f + 0.45f * Fbm(x / 25, y / 60, 2, k.seed + 13);
    float v = lower * fade * rays * fold * k.strength;
    float hue = Clamp01(above / (k.height * 1.1f));
    Rgb green{0.25f, 1.0f, 0.55f}, violet{0.62f, 0.22f, 0.85f};
    Rgb col = Mix(green, violet, Smooth(0.15f, 0.9f, hue));
    c = c + col * (v * 0.9f);
  }
  // Stars, fewer toward the horizon and behind the aurora glow.
  const int cell = 5;
  int cx = int(x) / cell, cy = int(y) / cell;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      int gx = cx + i, gy = cy + j;
      if (Hash01(gx, gy, 77) > 0.22f) continue;
      float sx = (static_cast<float>(gx) + Hash01(gx, gy, 78)) * cell, sy = (static_cast<float>(gy) + Hash01(gx, gy, 79)) * cell;
      float r = 0.35f + 0.5f * std::pow(Hash01(gx, gy, 80), 4.0f);
      float d2 = (x - sx) * (x - sx) + (y - sy) * (y - sy);
      if (d2 < r * r) {
        float b = (0.5f + 0.5f * Hash01(gx, gy, 81)) * (1 - Smooth(60, 140, sy));
        c = c + Rgb{0.9f, 0.92f, 1.0f} * b;
      }
    }
  }
  return {Clamp01(c.r), Clamp01(c.g), Clamp01(c.b)};
}

float MountainTop(float x) { return 102 + 34 * (1 - Ridge(x / 70, 5)) + 5 * std::sin(x / 47); }

}  // namespace

dpf::IndexedPicture PaintBorealis() {
  const float shore = 140;
  Canvas c(3);
  c.Fill([&](float x, float y) {
    if (y < shore) {
      if (y >= MountainTop(x)) {
        // The ridge: nearly black, a faint cold light on the upper slopes.
        // The ridge: nearly black under a thin rim of the aurora's light.
        float t = Clamp01((y - MountainTop(x)) / 3);
        return Mix(Rgb{0.06f, 0.14f, 0.14f}, Rgb{0.008f, 0.012f, 0.02f}, t);
      }
      return NightSky(x, y);
    }
    // The lake: the sky and ridge upside down, darker, the faintest ripples.
    float depth = y - shore;
    float my = shore - depth * 1.05f - 1;
    float mx = x + 0.6f * std::sin(y * 1.7f) * Smooth(0, 40, depth);
    Rgb m = my >= MountainTop(mx) ? Rgb{0.008f, 0.012f, 0.02f} : NightSky(mx, my);
    return m * (0.72f - 0.2f * Clamp01(depth / 60)) + Rgb{0.0f, 0.01f, 0.02f};
  });
  dpf::IndexedPicture p = Quantize(Reduce(c), 0, 256);
  Settle254(p);
  return p;
}

// --- war: a burning street at night, as brightness ---

namespace {

float HouseTop(float x, float base, float width, uint32_t seed, float* window_seed) {
  int i = int(std::floor(x / width));
  float left = float(i) * width, u = (x - left) / width;
  float h = base - 10 * Hash01(i, 0, seed) ;
  float gable = Hash01(i, 1, seed) < 0.6f ? 10 * (1 - std::fabs(2 * u - 1)) : 0;
  if (window_seed) *window_seed = float(i);
  return h - gable;
}

}  // namespace

dpf::IndexedPicture PaintWar() {
  Canvas c(3);
  c.Fill([](float x, float y) {
    // Sky: dark above, a wide glow of the fires toward the street.
    float v = 0.05f + 0.45f * Smooth(20, 150, y) * (0.7f + 0.3f * std::sin(x / 60));
    // Smoke columns rising and leaning.
    for (int k = 0; k < 3; ++k) {
      float sx = 70.0f + 95.0f * float(k) + (150 - y) * 0.35f + 10 * std::sin(y / 23 + float(k));
      float wdt = 12 + (150 - y) * 0.28f;
      float d = std::fabs(x - sx) / wdt;
      if (d < 1.3f && y < 150) {
        float puff = Fbm(x / 18, y / 14 + float(k) * 9, 4, 200 + uint32_t(k));
        float s = (1 - Smooth(0.6f, 1.3f, d)) * Smooth(0.3f, 0.6f, puff);
        float lit = 0.10f + 0.45f * Smooth(60, 150, y);
        v = v * (1 - s * 0.85f) + lit * s * 0.9f;
      }
    }
    // The spire behind the far roofs.
    float spire = std::fabs(x - 212);
    if (y > 34 + spire * 5.5f && spire < 9 && y < 120) v = 0.09f;
    if (std::fabs(x - 212) < 14 && y > 84 && y < 120) v = 0.09f;
    // Far row of houses, grey with a few lit windows.
    float wi = 0;
    float far = HouseTop(x, 112, 34, 3, &wi);
    if (y > far) {
      v = 0.12f;
      float u = std::fmod(x, 34.0f), w = std::fmod(y - 100, 12.0f);
      if (u > 8 && u < 14 && w > 3 && w < 9 && y > 104 && Hash01(int(x / 34), int(y / 12), 9) < 0.35f)
        v = 0.55f;
    }
    // Near row: black walls, windows burning from inside, flames on two roofs.
    float near = HouseTop(x, 130, 52, 7, &wi);
    if (y > near) {
      v = 0.03f;
      float u = std::fmod(x, 52.0f), w = std::fmod(y - near, 17.0f);
      bool window = ((u > 9 && u < 19) || (u > 31 && u < 41)) && w > 6 && w < 14 && y < 178;
      int col = int(x / 52);
      if (window && Hash01(col, int(y / 17) * 2 + (u > 25), 13) < 0.6f) {
        float flick = Fbm(x / 3, y / 3, 2, 14);
        v = 0.55f + 0.45f * Smooth(0.3f, 0.8f, flick) * Smooth(14, 7, w);
      }
    }
    for (int k = 0; k < 2; ++k) {
      float fx = k ? 128 : 262, fw = 22;
      float top = HouseTop(fx, 130, 52, 7, nullptr);
      float dx = std::fabs(x - fx) / fw;
      float rise = top - y;
      if (dx < 1 && rise > -4 && rise < 42) {
        float lick = Fbm(x / 5, (y + float(k) * 50) / 7, 3, 40 + uint32_t(k));
        float f = (1 - dx * dx) * (1 - Smooth(0, 42, rise)) - (1 - lick) * 0.55f;
        if (f > 0) v = std::max(v, 0.5f + 0.5f * Smooth(0, 0.45f, f));
      }
    }
    // The street, wet, with the glow on it.
    if (y > 178) v = 0.06f + 0.20f * Smooth(200, 178, y) * (0.5f + 0.5f * Noise(x / 16, y / 3, 60));
    // The barricade: beams, a barrel, a wheel.
    auto beam = [&](float x0, float y0, float x1, float y1, float w) {
      float dx = x1 - x0, dy = y1 - y0, t = Clamp01(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy));
      float ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
      return ex * ex + ey * ey < w * w;
    };
    bool bar = beam(90, 196, 170, 158, 3.5f) || beam(120, 160, 220, 197, 3) || beam(150, 200, 160, 148, 2.5f) ||
               beam(180, 170, 250, 190, 3) || beam(60, 199, 260, 186, 4);
    float bx = x - 205, by = y - 176;
    bool barrel = std::fabs(bx) < 11 && std::fabs(by) < 14 && !(std::fabs(bx) < 9 && std::fabs(std::fabs(by) - 7) < 0.8f);
    float wr = std::sqrt((x - 118) * (x - 118) + (y - 182) * (y - 182));
    bool wheel = (wr > 12 && wr < 15.5f) || (wr < 13 && (std::fabs(x - 118) < 1.3f || std::fabs(y - 182) < 1.3f));
    if (bar || barrel || wheel) v = 0.02f + 0.05f * Smooth(150, 200, y);
    return Rgb{v, v, v};
  });
  std::vector<Rgb> r = Reduce(c);
  std::vector<float> lv(64000);
  for (size_t o = 0; o < 64000; ++o) lv[o] = r[o].r;
  return FromLevels(lv, 255);
}

// --- kuulat: silver interlace over stained glass ---

dpf::IndexedPicture PaintKuulat() {
  Canvas c(3);
  std::vector<int> band_level(size_t(c.w) * c.h, -1);
  const Rgb glass[] = {{0.75f, 0.05f, 0.12f}, {0.95f, 0.55f, 0.05f}, {0.10f, 0.55f, 0.20f},
                       {0.10f, 0.20f, 0.80f}, {0.50f, 0.12f, 0.70f}, {0.05f, 0.55f, 0.60f},
                       {0.85f, 0.80f, 0.15f}, {0.85f, 0.20f, 0.45f}};
  for (int sy = 0; sy < c.h; ++sy) {
    for (int sx = 0; sx < c.w; ++sx) {
      float x = (static_cast<float>(sx) + 0.5f) / 3, y = (static_cast<float>(sy) + 0.5f) / 3;
      // Glass: jittered cells, each its own colour, brighter in the middle, led between.
      const float cell = 22;
      int gx = int(std::floor(x / cell)), gy = int(std::floor(y / cell));
      float d1 = 1e9f, d2 = 1e9f;
      int best_x = 0, best_y = 0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
          int cx = gx + i, cy = gy + j;
          float px = (float(cx) + 0.15f + 0.7f * Hash01(cx, cy, 1)) * cell;
          float py = (float(cy) + 0.15f + 0.7f * Hash01(cx, cy, 2)) * cell;
          float d = std::sqrt((x - px) * (x - px) + (y - py) * (y - py));
          if (d < d1) d2 = d1, d1 = d, best_x = cx, best_y = cy;
          else if (d < d2) d2 = d;
        }
      Rgb col = glass[Hash(best_x, best_y, 3) % 8];
      float glow = 0.55f + 0.45f * (1 - Clamp01(d1 / cell));
      col = col * glow;
      if (d2 - d1 < 1.6f) col = Rgb{0.04f, 0.03f, 0.05f};
      // Interlace: two families of bands on the diagonals, bent into waves; at each
      // crossing one passes over the other in a checkerboard, as in a plait.
      const float pitch = 26, half = 4.6f;
      float u = (x + y) * 0.7071f, v = (x - y) * 0.7071f;
      float ub = u + 5 * std::sin(v * 2 * kPi / (pitch * 2));
      float vb = v + 5 * std::sin(u * 2 * kPi / (pitch * 2));
      float du = ub - pitch * std::round(ub / pitch), dv = vb - pitch * std::round(vb / pitch);
      int iu = int(std::round(ub / pitch)), iv = int(std::round(vb / pitch));
      bool on_u = std::fabs(du) < half, on_v = std::fabs(dv) < half;
      bool u_over = ((iu + iv) & 1) == 0;
      float across = -1;
      if (on_u && on_v) across = u_over ? du : dv;
      else if (on_u) across = std::fabs(dv) < half + 1.4f && !u_over ? 99 : du;
      else if (on_v) across = std::fabs(du) < half + 1.4f && u_over ? 99 : dv;
      else if (std::fabs(du) < half + 1.4f || std::fabs(dv) < half + 1.4f) across = 99;
      if (across == 99) {
        col = Rgb{0.02f, 0.02f, 0.06f};  // the dark outline and the gap under a crossing
      } else if (across > -99 && (on_u || on_v)) {
        float t = std::fabs(across) / half;
        float shine = Clamp01(1 - t * t);
        band_level[size_t(sy) * c.w + sx] = int(std::lround(shine * 26));
        col = Mix(Rgb{0.45f, 0.6f, 0.95f}, Rgb{1, 1, 1}, shine);
      }
      c.at(sx, sy) = col;
    }
  }
  std::vector<Rgb> r = Reduce(c);
  // Band pixels take the light blue to white ramp at 229..255 by their shine.
  std::vector<int> fixed(64000, -1);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int n = 0, sum = 0;
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
          int l = band_level[size_t(y * 3 + j) * c.w + x * 3 + i];
          if (l >= 0) ++n, sum += l;
        }
      if (n >= 6) {
        int idx = 229 + (sum + n / 2) / n;
        fixed[size_t(y) * 320 + x] = idx == 254 ? 253 : idx;  // 254 only ever stands in runs
      }
    }
  dpf::IndexedPicture p = Quantize(r, 0, 229, fixed);
  for (int i = 0; i < 27; ++i) {
    Rgb col = Mix(Rgb{0.45f, 0.6f, 0.95f}, Rgb{1, 1, 1}, float(i) / 26);
    p.palette[size_t(3 * (229 + i))] = uint8_t(std::lround(col.r * 63));
    p.palette[size_t(3 * (229 + i) + 1)] = uint8_t(std::lround(col.g * 63));
    p.palette[size_t(3 * (229 + i) + 2)] = uint8_t(std::lround(col.b * 63));
  }
  return p;
}

// --- war2: a patrol, a watchtower and wire against a bright sky, as brightness ---

dpf::IndexedPicture PaintWar2() {
  Canvas c(3);
  c.Fill([](float x, float y) {
    float v = 0.55f + 0.45f * Smooth(0, 130, y);  // bright toward the horizon
    v -= 0.12f * Smooth(0.5f, 0.8f, Fbm(x / 50, y / 20, 3, 300)) * (1 - Smooth(40, 120, y));
    // Near a segment from (x0, y0) to (x1, y1), in the coordinates (px, py).
    auto near = [](float px, float py, float x0, float y0, float x1, float y1, float w) {
      float dx = x1 - x0, dy = y1 - y0, t = Clamp01(((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy));
      float ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
      return ex * ex + ey * ey < w * w;
    };
    auto seg = [&](float x0, float y0, float x1, float y1, float w) { return near(x, y, x0, y0, x1, y1, w); };
    bool dark = false;
    // The houses of the street on both sides, gables toward the sky.
    if (x < 58 && y > 34 + std::fabs(x - 28) * 0.6f) dark = true;
    if (x > 30 && x < 36 && y > 18 && y < 34) dark = true;  // a chimney
    if (x > 284 && y > 60 + std::fabs(x - 310) * 0.7f) dark = true;
    // Ground.
    if (y > 160 + 3 * std::sin(x / 30)) dark = true;
    // Watchtower: four legs with cross braces, a cabin, a roof, a lamp.
    const float tx = 236;
    if (seg(tx - 18, 160, tx - 10, 70, 2) || seg(tx + 18, 160, tx + 10, 70, 2) ||
        seg(tx - 16, 140, tx + 15, 110, 1.4f) || seg(tx + 16, 140, tx - 15, 110, 1.4f) ||
        seg(tx - 13, 105, tx + 12, 80, 1.4f) || seg(tx + 13, 105, tx - 12, 80, 1.4f))
      dark = true;
    if (std::fabs(x - tx) < 17 && y > 48 && y < 72 && !(std::fabs(x - tx) < 12 && y > 53 && y < 60)) dark = true;
    if (y > 38 && y < 49 && std::fabs(x - tx) < 22 - (49 - y) * 1.6f) dark = true;
    if (seg(tx - 17, 55, tx - 30, 50, 1.6f)) dark = true;
    // Barbed wire: posts, three strands, and coils along the ground.
    for (int k = 0; k < 9; ++k) {
      float px = 20.0f + 38.0f * float(k);
      if (std::fabs(x - px) < 1.8f && y > 118 && y < 162) dark = true;
    }
    for (float sy : {122.0f, 134.0f, 146.0f}) {
      float wy = sy + 1.5f * std::sin(x / 19);
      if (std::fabs(y - wy) < 0.7f) dark = true;
      float bx = std::fmod(x, 7.0f);
      if (bx < 1.6f && std::fabs(y - wy) < 2.4f && std::fabs(bx - 0.8f) * 2.2f + std::fabs(y - wy) < 2.6f) dark = true;
    }
    {
      float cx = std::fmod(x, 11.0f) - 5.5f, cy = y - 152;
      float r = std::sqrt(cx * cx + cy * cy);
      if (std::fabs(r - 7) < 0.75f && y < 162) dark = true;
    }
    // The patrol: four soldiers walking left with rifles, helmets, packs.
    for (int k = 0; k < 4; ++k) {
      float fx = 70.0f + 34.0f * float(k), base = 176 + 2.0f * float(k);
      float s = 1.0f + 0.03f * float(k), step = (k & 1) ? 5 : -5;
      float hx = (x - fx) / s, hy = (y - base) / s;
      bool body = near(hx, hy, 0, -36, 1, -18, 5.2f);
      bool head = (hx * hx + (hy + 43) * (hy + 43)) < 16;
      bool helmet = hy < -43 && (hx * hx) / 42 + (hy + 43) * (hy + 43) / 25 < 1;
      bool legs = near(hx, hy, 0, -18, step, 0, 2.6f) || near(hx, hy, 0, -18, -step * 0.6f, 0, 2.6f);
      bool pack = std::fabs(hx - 5) < 3.5f && hy > -36 && hy < -24;
      bool rifle = near(hx, hy, -4, -26, -14, -50, 1.1f);
      bool arm = near(hx, hy, 0, -33, -5, -25, 2);
      if (body || head || helmet || legs || pack || rifle || arm) dark = true;
    }
    if (dark) v = 0.04f;
    return Rgb{v, v, v};
  });
  std::vector<Rgb> r = Reduce(c);
  std::vector<float> lv(64000);
  for (size_t o = 0; o < 64000; ++o) lv[o] = r[o].r;
  return FromLevels(lv, 206);  // the grain adds up to 49: keep the sky below the wrap
}

// --- resume: a calm dawn over green hills, a high cross, a dove ---

dpf::IndexedPicture PaintResume() {
  Canvas c(3);
  const float sun_x = 210, sun_y = 118, sun_r = 13;
  c.Fill([&](float x, float y) {
    float t = Clamp01(y / 125);
    Rgb c0{0.10f, 0.12f, 0.35f}, c1{0.55f, 0.35f, 0.55f}, c2{1.0f, 0.62f, 0.38f}, c3{1.0f, 0.86f, 0.55f};
    Rgb sky = t < 0.5f ? Mix(c0, c1, t * 2) : t < 0.85f ? Mix(c1, c2, (t - 0.5f) / 0.35f) : Mix(c2, c3, (t - 0.85f) / 0.15f);
    float d = std::sqrt((x - sun_x) * (x - sun_x) + (y - sun_y) * (y - sun_y));
    sky = sky + Rgb{1.0f, 0.75f, 0.4f} * (0.45f * std::exp(-d / 45));
    if (d < sun_r) sky = Mix(sky, Rgb{1, 0.97f, 0.85f}, Smooth(sun_r, sun_r - 1.5f, d));
    // A few thin clouds lit from below.
    float cl = Smooth(0.55f, 0.75f, Fbm(x / 70, y / 9, 4, 500)) * Smooth(30, 60, y) * (1 - Smooth(95, 115, y));
    sky = Mix(sky, Rgb{1.0f, 0.70f, 0.55f}, cl * 0.6f);
    Rgb col = sky;
    // Hills: three layers, farther ones paler and bluer.
    struct Hill {
      float base, amp, freq, phase;
      Rgb light, dark;
    } hills[] = {{122, 7, 0.020f, 0.3f, {0.50f, 0.62f, 0.55f}, {0.40f, 0.52f, 0.50f}},
                 {140, 12, 0.013f, 2.0f, {0.30f, 0.58f, 0.25f}, {0.14f, 0.38f, 0.16f}},
                 {165, 16, 0.009f, 4.2f, {0.22f, 0.55f, 0.12f}, {0.05f, 0.24f, 0.06f}}};
    for (const Hill& h : hills) {
      float top = h.base - h.amp * std::sin(x * h.freq + h.phase) - 4 * std::sin(x * h.freq * 2.7f + 1);
      if (y < top) continue;
      float slope = -h.amp * h.freq * std::cos(x * h.freq + h.phase);
      float lit = Clamp01(0.55f - slope * 2.5f);  // slopes facing the sun are lighter
      col = Mix(h.dark, h.light, lit * (1 - 0.6f * Clamp01((y - top) / 40)));
      col = Mix(col, Rgb{1, 0.8f, 0.5f}, 0.25f * Smooth(4, 0, y - top));  // rim light
    }
    // A high cross with its ring on the near hill.
    const float hx = 82;
    float top = 165 - 16 * std::sin(hx * 0.009f + 4.2f) - 4 * std::sin(hx * 0.009f * 2.7f + 1);
    float cx = x - hx, cy = y - (top - 46);
    bool shaft = std::fabs(cx) < 3.2f + 0.04f * cy && cy > -6 && cy < 48;
    bool arm = std::fabs(cy - 6) < 3 && std::fabs(cx) < 14;
    float rr = std::sqrt(cx * cx + (cy - 6) * (cy - 6));
    bool ring = rr > 7.5f && rr < 10 && !(std::fabs(cx) < 3 && cy < 6) ;
    bool base = cy > 40 && cy < 48 && std::fabs(cx) < 7;
    if (shaft || arm || ring || base) col = Rgb{0.05f, 0.06f, 0.06f};
    // A dove, wings up, heading for the sun.
    float dx = x - 150, dy = y - 52;
    bool dbody = (dx * dx) / 36 + (dy * dy) / 4 < 1;
    bool dwing = (dy < 0 && dy > -12 && std::fabs(dx + 2 - dy * 0.5f) < 3.5f + dy * 0.15f) ||
                 (dy < 0 && dy > -9 && std::fabs(dx - 6 + dy * 0.2f) < 2.5f + dy * 0.1f);
    bool dtail = dx < -5 && dx > -11 && std::fabs(dy) < 1 + (-5 - dx) * 0.3f;
    if (dbody || dwing || dtail) col = Rgb{0.12f, 0.10f, 0.16f};
    return Rgb{Clamp01(col.r), Clamp01(col.g), Clamp01(col.b)};
  });
  dpf::IndexedPicture p = Quantize(Reduce(c), 0, 256);
  Settle254(p);
  return p;
}

}  // namespace paint
