// SPDX-License-Identifier: GPL-3.0-or-later
// The war picture: war2.dpf turned into a dark grainy backdrop under a ray palette of
// our own, and over it a writhing ring of thick rays round the centre. The music steps
// the ring through its drawing forms; the 1 key steps it by hand.
#include "scenes/war_picture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "scenes/ahead.h"
#include "scenes/precalc.h"
#include "scenes/scenes.h"

namespace scenes {

using frame::Page;
using frame::Round;

namespace {

constexpr double kPi = std::numbers::pi;

// Plots that leave the page are dropped; the brush reaches two rows past either end.
void Plot(Page& page, int o, uint8_t colour) {
  if (o >= 0 && o < frame::kPageBytes) page[o] = colour;
}

// Every line end is rounded as a whole, centre and offset together.
int16_t Coordinate(double z) { return static_cast<int16_t>(Round(z)); }

}  // namespace

void FillRayTables(RayTables& t) {
  for (int k = 0; k <= 630; ++k) {
    t.RaySin[k] = std::sin(k / 100.0);
    t.RayCos[k] = std::cos(k / 100.0);
  }
}

const RayTables& SharedRayTables() {
  static const RayTables tables = [] {
    RayTables t;
    FillRayTables(t);
    return t;
  }();
  return tables;
}

const RayWaves& SharedRayWaves() {
  static const RayWaves waves = MakeRayWaves();
  return waves;
}

RayWaves MakeRayWaves() {
  RayWaves w;
  for (int i = 0; i < 256; ++i) {
    // The angle is the integer 2i or 8i times pi, over 255.
    w.A[i] = static_cast<uint8_t>(Round(50 * std::sin((2 * i) * kPi / 255)) + 99);
    w.B[i] = static_cast<uint8_t>(Round(25 * std::cos((8 * i) * kPi / 255)));
    w.C[i] = static_cast<uint8_t>(Round(25 * std::sin((8 * i) * kPi / 255)));
  }
  return w;
}

void FillRayRadius(const RayWaves& w, uint16_t phaseA, uint16_t phaseB, uint16_t phaseC,
                   RayRadiusList& radius) {
  // The byte sum of the three waves: -1 comes out as 255.
  auto S = [&](int t) {
    return static_cast<uint8_t>(w.B[(t + phaseB) % 255] + w.A[(t + phaseA) % 255] +
                                w.C[(t + phaseC) % 255]);
  };
  for (int t = 0; t <= 450; ++t) radius[t] = S(t);
  // The tail mirrors the start so the ring closes at 6.3; the seam moves to 450.
  for (int t = 0; t <= 180; ++t) radius[630 - t] = S(t);
}

void FillRayPalette(frame::Palette& p) {
  for (int m = 0; m <= 63; ++m) {
    p.r[m] = 0;
    p.g[m] = static_cast<uint8_t>(m >> 3);
    p.b[m] = static_cast<uint8_t>(m >> 1);
    p.r[64 + m] = static_cast<uint8_t>(m);
    p.g[64 + m] = static_cast<uint8_t>((m >> 2) + 8);
    p.b[64 + m] = 32;
  }
  // Entry 178 comes twice: last from the blue ramp, at m = 50.
  for (int m = 0; m <= 50; ++m) {
    p.r[128 + m] = static_cast<uint8_t>(m / 3);
    p.g[128 + m] = static_cast<uint8_t>(m >> 1);
    p.b[128 + m] = static_cast<uint8_t>(m);
    p.r[178 + m] = static_cast<uint8_t>(17 - (m >> 2));
    p.g[178 + m] = static_cast<uint8_t>(17 - m / 5);
    p.b[178 + m] = static_cast<uint8_t>(50 - m);
  }
}

namespace {

template <class Generator>
void AddGrainWith(Generator& d, Page& page) {
  // Draw i is offset i + 1's; the last, offset 64000's, is drawn and dropped.
  DrawRandoms(d, frame::kPageBytes, 50, [&page](int i, uint16_t grain) {
    if (i + 1 < frame::kPageBytes) page[i + 1] = static_cast<uint8_t>(page[i + 1] + grain);
  });
}

template <class Generator>
void MakeBackdropWith(Generator& d, Page& page) {
  AddGrainWith(d, page);
  for (int pass = 0; pass < 4; ++pass) QuickBlurBackdrop(page);
  for (int o = 197 * kScreenWidth; o < frame::kPageBytes; ++o) page[o] = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 317; x < kScreenWidth; ++x) page[kScreenWidth * y + x] = 0;
  }
}

}  // namespace

void AddGrain(frame::Demo& d, Page& page) { AddGrainWith(d, page); }

void MakeBackdrop(frame::Demo& d, Page& page) { MakeBackdropWith(d, page); }

void MakeBackdrop(SeedAhead& seed, Page& page) { MakeBackdropWith(seed, page); }

namespace {
using BackdropAhead = PageAhead<MakeBackdrop>;
}  // namespace

void PrepareBackdropAhead(frame::Demo& d) { BackdropAhead::Of(d).Prepare(); }

void StartBackdropAhead(frame::Demo& d) {
  if (const Page* picture = d.PreloadedPixels("war2.dpf")) BackdropAhead::Of(d).StartFromUnchanging(d.RandSeed, *picture);
}

void BlurBackdrop(Page& page) {
  // Forward in place: the pixel's three later neighbours still hold the last pass.
  for (int y = 0; y <= 198; ++y) {
    for (int x = 0; x <= 318; ++x) {
      int o = kScreenWidth * y + x;
      int sum = page[o] + page[o + 1] + page[o + kScreenWidth] + page[o + kScreenWidth + 1];
      page[o] = static_cast<uint8_t>(sum / 5);  // by five: each pass darkens too
    }
  }
}

void QuickBlurBackdrop(Page& page) {
#if !FC_SWEEP_VECTORS
  BlurBackdrop(page);
#else
  // Nothing a pixel reads is written before it, so sixteen at a time is the same pass.
  // A lane holds two pixels: the low bytes of a load at x and at x + 1 are the even
  // pixels and their right neighbours, the high bytes the odd ones and theirs.
  using wavefront::Lanes;
  auto load = [](const uint8_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  for (int y = 0; y <= 198; ++y) {
    uint8_t* const row = page.data() + kScreenWidth * y;
    int x = 0;
    for (; x + 16 <= 319; x += 16) {  // reads up to x + 16 and the row below
      const Lanes a = load(row + x), b = load(row + x + 1);
      const Lanes c = load(row + x + kScreenWidth), e = load(row + x + kScreenWidth + 1);
      const Lanes even = ((a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (e & 0xFF)) / 5;
      const Lanes odd = ((a >> 8) + (b >> 8) + (c >> 8) + (e >> 8)) / 5;
      const Lanes out = even | (odd << 8);
      std::memcpy(row + x, &out, sizeof out);
    }
    for (; x <= 318; ++x) {
      const uint8_t* below = row + x + kScreenWidth;
      row[x] = static_cast<uint8_t>((row[x] + row[x + 1] + below[0] + below[1]) / 5);
    }
  }
#endif
}

void DrawThickLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, Page& page, uint8_t colour,
                   int16_t shift) {
  x1 = static_cast<int16_t>(x1 + shift);
  x2 = static_cast<int16_t>(x2 + shift);
  // Unsigned: a negative start is off the screen as well.
  if (static_cast<uint16_t>(y1) >= 200 || static_cast<uint16_t>(x1) >= 319 ||
      static_cast<uint16_t>(x2) >= 319) {
    return;
  }
  int dx = std::abs(x2 - x1), sx = x2 < x1 ? -1 : 1;
  int dy = std::abs(y2 - y1), sy = y2 < y1 ? -kScreenWidth : kScreenWidth;
  int position = kScreenWidth * y1 + x1;
  if (dy <= dx) {
    int e = dx / 2;
    for (int i = 0; i <= dx; ++i) {
      // One test a step: only a brush at the page's top or bottom needs one a pixel.
      if (position >= 2 * kScreenWidth && position + 2 * kScreenWidth < frame::kPageBytes) {
        uint8_t* p = page.data() + position;
        p[-2 * kScreenWidth] = p[-kScreenWidth] = p[0] = p[kScreenWidth] = p[2 * kScreenWidth] = colour;
      } else {
        for (int b = -2 * kScreenWidth; b <= 2 * kScreenWidth; b += kScreenWidth) {
          Plot(page, position + b, colour);
        }
      }
      ++colour;
      position += sx;
      if (e < dy) {
        position += sy;
        e += dx - dy;
      } else {
        e -= dy;
      }
    }
  } else {
    int e = dy / 2;
    for (int i = 0; i <= dy; ++i) {
      if (position >= 2 && position + 2 < frame::kPageBytes) {
        std::memset(page.data() + position - 2, colour, 5);
      } else {
        for (int b = -2; b <= 2; ++b) Plot(page, position + b, colour);
      }
      ++colour;
      position += sy;
      if (e < dx) {
        position += sx;
        e += dy - dx;
      } else {
        e -= dx;
      }
    }
  }
}

void DrawRays(Page& page, const RayTables& t, const RayRadiusList& radius, uint16_t stage) {
  for (int k = 3; k <= 630; k += 3) {
    int r = (stage == 2 ? radius[630 - k] : radius[k]) + 10;
    double c = t.RayCos[k], s = t.RaySin[k];
    int16_t x1 = Coordinate(160 + c * r / 1.5);
    if (stage <= 1) {
      DrawThickLine(x1, Coordinate(100 + s * r / 2), 160, 100, page, stage == 0 ? 128 : 10, 0);
    } else if (stage == 2) {
      // Inside out: the far end is largest where the waves are lowest.
      DrawThickLine(x1, Coordinate(100 + s * (100 - r / 2.0)), Coordinate(160 + c * r / 2.5),
                    Coordinate(100 + s * (100 - r / 3.0)), page, 128, 0);
    } else {
      DrawThickLine(x1, Coordinate(100 + s * r / 2), Coordinate(160 + c * r / 2.5),
                    Coordinate(100 + s * r / 3), page, 63, 0);
    }
  }
}

void WarPictureDraw(Demo& d, const RayTables& t, const RayRadiusList& radius, uint16_t stage) {
  DrawRays(d.PageA, t, radius, stage);
  if (stage == 0) Demo::AddPage(d.PageB, d.PageA);  // the rays tint the backdrop
  Demo::CopyPage(d.PageA, d.Screen);
}

void ReadyRayPage(Demo& d, uint16_t stage) {
  if (stage == 0) {
    Demo::ClearPage(d.PageA);
  } else {
    Demo::CopyPage(d.PageB, d.PageA);
  }
}

void StepWavePhases(WarPictureVars& v) {
  v.WavePhaseA = static_cast<uint16_t>((v.WavePhaseA + 2) % 255);
  v.WavePhaseB = static_cast<uint16_t>(v.WavePhaseB == 0 ? 254 : v.WavePhaseB - 1);
  v.WavePhaseC = static_cast<uint16_t>((v.WavePhaseC + 2) % 255);
}

namespace {

void SetUpWarPicture(Demo& d, WarPictureVars& v) {
  Demo::ClearPage(d.PageA);
  Demo::ClearPage(d.PageB);
  Demo::ClearPage(d.Screen);
  // The palette goes straight to the registers: the cleared screen shows colour 0 of
  // the file while the rest is made.
  d.LoadDpf("war2.dpf", d.PageB, frame::PaletteHandling::StraightToRegisters);
  if (!BackdropAhead::Of(d).Take(d.RandSeed, d.PageB)) MakeBackdrop(d, d.PageB);
  d.BlackenRegisters();
  FillRayPalette(d.PicturePalette);
  v.GlowLevel = 0;
  v.WavePhaseA = 0;
  v.WavePhaseB = 25;
  v.WavePhaseC = 100;
  v.RayStage = 0;
}

// The poll names what moves the rays on from the stage they are at, or ends the
// scene; past stage 3 the glow counts its own frames down.
frame::PlayInfo PollWar(Demo& d, int stage) {
  using frame::AfterRow, frame::AtPosition;
  switch (stage) {
    case 0: return d.PollMusic({AtPosition(14), AtPosition(15)});
    case 1: return d.PollMusic({AtPosition(15)});
    case 2: return d.PollMusic({AfterRow(31), AtPosition(15)});
    case 3: return d.PollMusic({AfterRow(40), AtPosition(15)});
    default: return d.PollMusic();
  }
}

// One frame; false when the scene is over.
// Out of line, so called afresh each frame: the page's WebAssembly engine optimises a
// function for its later calls, never the call already running.
[[gnu::noinline]] bool WarPictureFrame(Demo& d, const RayTables& t, const RayWaves& waves, RayRadiusList& radius,
                     WarPictureVars& v) {
  FillRayRadius(waves, v.WavePhaseA, v.WavePhaseB, v.WavePhaseC, radius);
  if (d.EscPressed()) d.AbortDemo();
  frame::PlayInfo info = PollWar(d, v.RayStage);
  // In this order, each on what the one before left; the row tests ignore the position.
  if (v.RayStage == 0 && info.position == 14) v.RayStage = 2;
  if (v.RayStage == 2 && info.row >= 32) v.RayStage = 3;
  if (v.RayStage == 3 && info.row >= 41) v.RayStage = 4;

  // Unseen, nothing reads the frame: the chronicle clears every page.
  const bool seen = !d.Unseen();
  if (seen) WarPictureDraw(d, t, radius, v.RayStage);
  if (v.GlowLevel < 30) {
    d.ScaledPalette(d.PicturePalette, v.GlowLevel, 30);
    ++v.GlowLevel;
  }
  d.WaitRetrace();

  // A level test: the stage rises in every frame the 1 key is still down.
  if (d.KeyDown(platform::kKeyOne)) ++v.RayStage;
  if (v.RayStage > 3) v.GlowLevel = static_cast<int16_t>(v.GlowLevel - 2);
  if (seen) ReadyRayPage(d, v.RayStage);
  StepWavePhases(v);
  return !(v.GlowLevel < 1 || info.position == 15);
}

}  // namespace

void WarPicture(Demo& d) {
  WarPictureVars& v = d.Globals<WarPictureVars>();
  const RayTables& t = SharedRayTables();
  const RayWaves& waves = SharedRayWaves();
  RayRadiusList radius{};
  SetUpWarPicture(d, v);
  while (WarPictureFrame(d, t, waves, radius, v)) {
  }
}

}  // namespace scenes
