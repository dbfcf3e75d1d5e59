// SPDX-License-Identifier: GPL-3.0-or-later
// The vortex landscape: the block terrain again, rising over a cloudy blue texture,
// with a spiral vortex of blocks drawn in a page of its own and added on top. Ends on
// a cue with a fade to black.
#include "scenes/vortex_landscape.h"

#include <algorithm>
#include <memory>

#include "scenes/block_landscape.h"
#include "scenes/scenes.h"

namespace scenes {

using frame::Page;
using frame::Round;

namespace {

constexpr int kVortexBytes = 5000;
// The picture shows in columns 16..304 of rows 6..192.
constexpr frame::Rect kVortexVisible{16, 6, 305, 193};
// The sky: rows 0..30 of the texture, over the terrain.
constexpr int kSkyRows = 31;

void SetEntry(frame::Palette& p, int i, int r, int g, int b) {
  p.r[i] = static_cast<uint8_t>(r);
  p.g[i] = static_cast<uint8_t>(g);
  p.b[i] = static_cast<uint8_t>(b);
}

}  // namespace

void FillVortexPalette(frame::Palette& p) {
  // 190 is written twice here, last by the violet ramp's top.
  for (int m = 0; m <= 63; ++m) {
    SetEntry(p, 127 + m, m / 3, m >> 2, m / 3);
    SetEntry(p, 190 + m, 21 - m / 3, 16 - (m >> 2), 21 - m / 3);
  }
  // The pale ramp's fall runs over 127 and 128 and darkens them again.
  for (int m = 1; m <= 32; ++m) {
    SetEntry(p, m, 0, 0, m >> 1);
    SetEntry(p, 32 + m, m >> 1, m >> 1, (m >> 1) + 16);
    SetEntry(p, 64 + m, m + 16, m + 16, 32);
    const int fall = 48 - static_cast<int>(Round(1.5 * m));
    SetEntry(p, 96 + m, fall, fall, 32 - m);
  }
}

void BlurVortexTexture(Page& page) {
  // Forward in place: the left neighbour is already this pass's, the rest the last's.
  auto at = [&page](int o) -> int { return o >= 0 && o < frame::kPageBytes ? page[o] : 0; };
  constexpr int kLowerLeft = kScreenWidth - 1, kLowerRight = kScreenWidth + 1;
  auto blur = [&](int o) {
    page[o] = static_cast<uint8_t>((at(o - 1) + at(o + 1) + at(o + kLowerLeft) + at(o + kLowerRight)) / 4 + 1);
  };
  constexpr int kInnerEnd = frame::kPageBytes - kLowerRight;  // from here the lower ones leave the page
  blur(0);
  // One chain through the whole page: keep the value just written at hand.
  uint8_t left = page[0];
  for (int o = 1; o < kInnerEnd; ++o) {
    const unsigned others = 0u + page[o + 1] + page[o + kLowerLeft] + page[o + kLowerRight];  // all inside
    left = static_cast<uint8_t>(((left + others) >> 2) + 1);
    page[o] = left;
  }
  for (int o = kInnerEnd; o < frame::kPageBytes; ++o) blur(o);
}

void FillVortexGrid(frame::Table& gridX, frame::Table& gridY) {
  // Rows are 100 entries apart but hold 101 points: the last point of a row and the
  // first of the next share an entry, and the later write wins.
  for (int r = 5; r <= 60; ++r) {
    for (int c = -35; c <= 65; ++c) {
      const int n = (r - 5) * 100 + (c + 35) + 1;
      const int64_t v = Round(c * (r / 5.0)) + 125;
      if (v >= 0 && v < kScreenWidth) {
        gridX[n] = static_cast<uint8_t>(v / 2);
        gridY[n] = static_cast<uint8_t>(2 * r + 115);
      }
    }
  }
}

void DrawVortex(Page& page, const uint8_t* vortexX, const uint8_t* vortexY, const uint8_t* heat) {
  DrawRingBlocks<DrawBlock6, 190>(page, vortexX, vortexY, heat, 1, 1008);
  DrawRingBlocks<DrawBlock12x9, 190>(page, vortexX, vortexY, heat, 1009, 4600);
}

RingSpans MakeVortexSpans(const uint8_t* vortexX, const uint8_t* vortexY) {
  return MakeRingSpans(vortexX, vortexY, 1008, 4600, 190, kScreenWidth);
}

void FillVortexRings(const RingTrig& trig, uint8_t* vortexX, uint8_t* vortexY) {
  int n = 0;
  for (int j = 0; j <= 36; ++j) {
    for (int a = 1; a <= 126; ++a) {
      ++n;
      vortexY[n] = RingYByte(Round(5 * j * trig.RingSin[a] + 100));
      vortexX[n] = RingXByte(Round(5 * j * trig.RingCos[a] + 160));
    }
  }
}

const VortexTables& SharedVortexTables() {
  static const VortexTables tables = [] {
    VortexTables t;
    FillVortexGrid(t.gridX, t.gridY);
    FillVortexRings(MakeRingTrig(), t.vortexX.data(), t.vortexY.data());
    t.spans = ClipRingSpans(MakeVortexSpans(t.vortexX.data(), t.vortexY.data()), kVortexVisible);
    return t;
  }();
  return tables;
}

namespace {

// Ten BlurVortexTexture passes, swept in pieces.
using TextureSweep = wavefront::Sweep<BlurVortexRule, 10>;

struct VortexBlocks {
  uint8_t* VortexX;
  uint8_t* VortexY;
  uint8_t* VortexHeat;
  TextureSweep* Texture;
};

constexpr int kVortexWarmUp = 37;
// Nothing reads the texture before the first shown pass, so the passes that only feed
// the heat blur it, a piece each; not the first ten, which share their frame with the
// set-up.
constexpr int kTextureFrom = 11, kTextureTo = 30;

void SetUpVortexLandscape(Demo& d, const VortexBlocks& m, VortexLandscapeVars& v) {
  Demo::ClearPage(d.Screen);
  Demo::ClearPage(d.PageA);
  Demo::ClearPage(d.PageB);
  Demo::ClearPage(d.PageC);
  for (uint8_t* block : {m.VortexX, m.VortexY, m.VortexHeat}) std::fill_n(block, 4501, 0);
  d.BlackenRegisters();
  d.PicturePalette = {};
  d.ScreenPalette = {};
  FillVortexPalette(d.PicturePalette);

  // The texture: seeds of 70 blurred into clouds; a repeated seed is simply set again.
  ScatterSpecks(d, d.PageB, 30001, 70);  // blurred by the passes kTextureFrom..kTextureTo

  // FillVortexGrid on cleared tables and FillVortexRings, from the shared tables.
  const VortexTables& t = SharedVortexTables();
  d.TableA = t.gridX;
  d.TableB = t.gridY;
  d.TableC.fill(0);
  std::copy_n(t.vortexX.begin() + 1, VortexTables::kEntries, m.VortexX + 1);
  std::copy_n(t.vortexY.begin() + 1, VortexTables::kEntries, m.VortexY + 1);
  v.VortexFrame = 0;
  v.VortexSway = 100;
  v.VortexSwayStep = 1;
  v.Rise = 130;
  v.LandscapeTime = 250;
}

}  // namespace

void DrawVortexTerrain(Demo& d, const VortexLandscapeVars& v) {
  const Page& texture = d.PageB;
  for (int y = 5; y <= 50; ++y) {
    for (int x = 10; x <= 100; ++x) {
      const int g = 100 * y + x;
      // ViewOffset stays in 6450..38650, so these reads stay in 8060..54759.
      const int o = kScreenWidth * y + x + v.ViewOffset;
      const int h = texture[o];
      const int column = 2 * d.TableA[g];
      if (column <= 5 || column >= 305) continue;  // never filled, or off the screen
      if (static_cast<int16_t>(d.TableB[g] - h + 5 + v.Rise) >= 190) continue;
      const int top = d.TableB[g] - h + 8 + v.Rise;
      // A row above the page is a 16-bit offset past its end: nothing of it is drawn.
      if (top < 0) continue;
      DrawShadedBlockRows(d.PageA, column, top, static_cast<uint8_t>(texture[o + 9] + y + 41), kSkyRows,
                          kVortexVisible.bottom);
    }
  }
}

void VortexLandscapeDraw(Demo& d, const RingSpans& spans, const uint8_t* heat, const VortexLandscapeVars& v) {
  FillRingSpans(d.PageC, spans, heat);  // DrawVortex on a cleared page
  DrawVortexTerrain(d, v);
  std::copy_n(d.PageB.begin(), kSkyRows * kScreenWidth, d.PageA.begin());  // the sky
  // The vortex onto landscape and texture on the way to the screen: the frame in PageA
  // gives way to the texture after the retrace.
  Demo::AddPages(d.PageC, d.PageA, d.Screen);
  Demo::ClearOutside(d.Screen, kVortexVisible);
}

namespace {

// One pass of the main loop; false once the end cue has been seen.
// Out of line, so called afresh each frame: the page's WebAssembly engine optimises a
// function for its later calls, never the call already running.
[[gnu::noinline]] bool VortexLandscapeFrame(Demo& d, const VortexBlocks& m, VortexLandscapeVars& v) {
  v.VortexSway = static_cast<uint16_t>(v.VortexSway + v.VortexSwayStep);
  ++v.VortexFrame;
  if (v.VortexSway > 120) v.VortexSwayStep = -1;
  if (v.VortexSway < 100) v.VortexSwayStep = 1;

  // One ring outward and one step back, unchanged on the way: a spiral.
  for (int n = kVortexBytes - 1; n >= 126; --n) m.VortexHeat[n] = m.VortexHeat[n - 125];
  const HeatProfileTable& profile = SharedHeatProfile();
  for (int k = 1; k <= 125; ++k) {
    m.VortexHeat[k] = static_cast<uint8_t>(profile[(5 * v.VortexSway + 3 * k) % 120] + v.VortexFrame);
  }

  if (v.VortexFrame >= kTextureFrom && v.VortexFrame <= kTextureTo) {
    m.Texture->Run(d.PageB, TextureSweep::kSteps * (v.VortexFrame - kTextureFrom + 1) /
                                (kTextureTo - kTextureFrom + 1));
  }
  // The first 37 passes only feed the heat, so the vortex is full when it shows.
  if (v.VortexFrame > kVortexWarmUp) {
    if (v.VortexFrame < 67) {
      // One step of the fade-in: show, then step up toward the target.
      d.SetPalette(d.ScreenPalette);
      Demo::StepUpToward(d.ScreenPalette, d.PicturePalette);
    }
    if (v.Rise > 0) --v.Rise;
    ++v.LandscapeTime;
    v.ViewOffset = LandscapeViewOffset(v.LandscapeTime);
    // Unseen, nothing reads the frame: the ending clears the screen.
    if (!d.Unseen()) VortexLandscapeDraw(d, SharedVortexTables().spans, m.VortexHeat, v);
    d.WaitRetrace();
    if (!d.Unseen()) Demo::CopyPage(d.PageB, d.PageA);
  }

  if (d.EscPressed()) d.AbortDemo();
  const frame::PlayInfo info = d.PollMusic({frame::AtPositionAfterRow(20, 40)});
  if (info.position == 20 && info.row > 40) v.Rise = 255;
  return v.Rise != 255;
}

}  // namespace

void VortexLandscape(Demo& d) {
  VortexLandscapeVars& v = d.Globals<VortexLandscapeVars>();
  frame::MemoryBlock x = d.Allocate(kVortexBytes, "VortexLandscape(VortexX)");
  frame::MemoryBlock y = d.Allocate(kVortexBytes, "VortexLandscape(VortexY)");
  frame::MemoryBlock heat = d.Allocate(kVortexBytes, "VortexLandscape(VortexHeat)");
  auto texture = std::make_unique<TextureSweep>();
  const VortexBlocks m{x.data(), y.data(), heat.data(), texture.get()};
  SetUpVortexLandscape(d, m, v);
  while (VortexLandscapeFrame(d, m, v)) {
  }
  texture->Run(d.PageB, TextureSweep::kSteps);  // a scene cut short still leaves it whole
  x.Release();
  y.Release();
  heat.Release();
  d.FadeToBlack(d.PicturePalette, 2);
}

}  // namespace scenes
