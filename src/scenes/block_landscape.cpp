// SPDX-License-Identifier: GPL-3.0-or-later
// The block landscape: a flight over shaded blocks whose heights come from the title
// card's noise, rising out of the white screen the credits leave, tilting slowly from
// side to side, faded out by the music.
#include "scenes/block_landscape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "scenes/ahead.h"
#include "scenes/scenes.h"

namespace scenes {

using frame::Page;
using frame::Palette;
using frame::Round;
using frame::Table;

namespace {

// The visible picture is columns 16..304 of rows 6..194.
constexpr frame::Rect kLandscapeVisible{16, 6, 305, 195};
// The sky: rows 0..30 of the height field, over the terrain.
constexpr int kSkyRows = 31;

}  // namespace

void DrawShadedBlock(Page& page, uint16_t x, uint16_t y, uint8_t colour) {
  const int top = y * kScreenWidth + x;
  // The rows that lie wholly in the page are two moves each; the page ends inside one
  // row at most, and the rows after it fall beyond.
  const int whole = top + 12 > frame::kPageBytes ? 0 : std::min(9, (frame::kPageBytes - 12 - top) / kScreenWidth + 1);
  for (int r = 0; r < whole; ++r) {
    std::memcpy(page.data() + top + r * kScreenWidth, kShadedRows.bytes[static_cast<uint8_t>(colour + r)], 12);
  }
  const int cut = top + whole * kScreenWidth;
  if (whole < 9 && cut < frame::kPageBytes) {
    std::memcpy(page.data() + cut, kShadedRows.bytes[static_cast<uint8_t>(colour + whole)],
                static_cast<size_t>(frame::kPageBytes - cut));
  }
}

void FillLandscapePalette(Palette& p) {
  auto set = [&p](int i, int r, int g, int b) {
    p.r[i] = static_cast<uint8_t>(r);
    p.g[i] = static_cast<uint8_t>(g);
    p.b[i] = static_cast<uint8_t>(b);
  };
  p = Palette{};
  // Grey first, then green over its first entry, then the blues, then the pale ramp.
  for (int i = 127; i <= 190; ++i) set(i, (i - 127) / 4, (i - 127) / 4, (i - 127) / 4);
  for (int i = 190; i <= 253; ++i) set(i, 16 + (i - 190) / 4, 16 + (i - 190) / 2, 16 + (i - 190) / 4);
  for (int i = 0; i <= 31; ++i) set(i, 0, 0, i / 2);
  for (int i = 32; i <= 64; ++i) set(i, (i - 32) / 2, (i - 32) / 2, 16 + (i - 32) / 2);
  for (int i = 64; i <= 80; ++i) set(i, i - 48, i - 48, 32);
}

void DarkenHaze(Page& page) {
  auto at = [&page](int o) -> int { return o >= 0 && o < frame::kPageBytes ? page[o] : 0; };
  // In place and forward: the left term is already this pass's value. Four terms over
  // five darken as they soften.
  for (int o = 0; o < frame::kPageBytes; ++o) {
    const int sum = at(o + kScreenWidth) + at(o - 1) + page[o] + at(o + kScreenWidth + 1);
    page[o] = static_cast<uint8_t>(sum / 5);
  }
}

namespace {

template <class Generator>
void MakeHazeWith(Generator& d, Page& page) {
  ScatterSpecks(d, page, 60001, 120);
  wavefront::SweepPasses<DarkenHazeRule, 5>(page);  // five DarkenHaze passes
}

}  // namespace

void MakeHaze(frame::Demo& d, Page& page) { MakeHazeWith(d, page); }

void MakeHaze(SeedAhead& seed, Page& page) { MakeHazeWith(seed, page); }

namespace {
using HazeAhead = PageAhead<MakeHaze>;
}  // namespace

void PrepareHazeAhead(frame::Demo& d) { HazeAhead::Of(d).Prepare(); }

void StartHazeAhead(frame::Demo& d) { HazeAhead::Of(d).Start(d.RandSeed, d.PageC); }

void FillLandscapeGrid(Table& gridX, Table& gridY) {
  for (int Y = 5; Y <= 60; ++Y) {
    for (int X = -35; X <= 65; ++X) {
      // (Y, 65) and (Y + 1, -35) share an entry; the later point wins.
      const int k = (Y - 5) * 100 + X + 36;
      const int64_t s = Round(X * (Y / 5.0));
      if (125 + s >= 0 && 125 + s < kScreenWidth) {
        gridX[k] = static_cast<uint8_t>((125 + s) / 2);
        gridY[k] = static_cast<uint8_t>(2 * Y + X + 115);
      }
    }
  }
}

const LandscapeGrid& SharedLandscapeGrid() {
  static const LandscapeGrid grid = [] {
    LandscapeGrid g;
    FillLandscapeGrid(g.gridX, g.gridY);
    return g;
  }();
  return grid;
}

uint16_t LandscapeViewOffset(uint16_t t) {
  constexpr double pi = std::numbers::pi;
  const int64_t row = 70 + Round(50 * std::sin(t * 2 * pi / 190));
  const int64_t column = Round(100 * std::cos(t * 3 * pi / 190));
  return static_cast<uint16_t>(static_cast<int32_t>(kScreenWidth * row + 150 + column));
}

namespace {

// Changes columns fromX..toX of every depth row.
template <class Change>
void ChangeColumns(Table& gridY, int fromX, int toX, Change change) {
  for (int Y = 5; Y <= 60; ++Y) {
    for (int X = fromX; X <= toX; ++X) {
      uint8_t& e = gridY[(Y - 5) * 100 + X + 36];
      e = change(e);
    }
  }
}

uint8_t Lower(int by, uint8_t e) { return static_cast<uint8_t>(e - by); }
// Only the raising states stop, and at 250.
uint8_t Raise(int by, uint8_t e) { return static_cast<uint8_t>(std::min(e + by, 250)); }

}  // namespace

void StepTilt(LandscapeVars& v, Table& gridY) {
  // Tested in the order 1, 2, 4, 5, each after the last has acted: the switches 1 to 4
  // and 4 to 5 act in the frame they happen.
  if (v.TiltState == 1) {
    const int n = ++v.TiltCounter;
    ChangeColumns(gridY, -35, n - 35, [](uint8_t e) { return Raise(1, e); });
    if (n == 65) v.TiltState = 4, v.TiltCounter = 0;
  }
  if (v.TiltState == 2) {
    const int n = ++v.TiltCounter;
    ChangeColumns(gridY, 65 - n, 65, [](uint8_t e) { return Lower(2, e); });
    if (n == 65) v.TiltState = 1, v.TiltCounter = 0;
  }
  if (v.TiltState == 4) {
    const int n = ++v.TiltCounter;
    ChangeColumns(gridY, 65 - n, 65, [](uint8_t e) { return Raise(2, e); });
    if (n == 65) v.TiltState = 5, v.TiltCounter = 0;
  }
  if (v.TiltState == 5) {
    const int n = ++v.TiltCounter;
    ChangeColumns(gridY, -35, n - 35, [](uint8_t e) { return Lower(1, e); });
    if (n == 65) v.TiltState = 2, v.TiltCounter = 0;
  }
}

namespace {

void SetUpLandscape(frame::Demo& d, LandscapeVars& v) {
  frame::Demo::ClearPage(d.PageA);
  frame::Demo::ClearPage(d.PageB);
  d.ScreenPalette.r.fill(63);
  d.ScreenPalette.g.fill(63);
  d.ScreenPalette.b.fill(63);
  FillLandscapePalette(d.PicturePalette);
  d.SetPalette(d.ScreenPalette);  // still white from the credits
  frame::Demo::CopyPage(d.PageC, d.PageB);
  if (!HazeAhead::Of(d).Take(d.RandSeed, d.PageC)) MakeHaze(d, d.PageC);
  d.TableA = SharedLandscapeGrid().gridX;  // FillLandscapeGrid on cleared tables
  d.TableB = SharedLandscapeGrid().gridY;
  d.TableC.fill(0);
  v.TiltCounter = 0;
  v.TiltState = 0;
  v.Rise = 150;
  v.LandscapeTime = 250;
  v.FadePhase = 0;
  v.Brightness = 100;
}

}  // namespace

// The terrain far rows first, so nearer blocks cover farther ones.
void DrawLandscapeTerrain(frame::Demo& d, const LandscapeVars& v) {
  const Table& gridX = d.TableA;
  const Table& gridY = d.TableB;
  for (int r = 5; r <= 50; ++r) {
    for (int c = 10; c <= 100; ++c) {
      const int k = 100 * r + c;
      const int x = 2 * gridX[k];
      if (!(x > 5 && x < 305)) continue;
      // ViewOffset stays in 6450..38650, so both samples lie in the page.
      const int o = kScreenWidth * r + c + v.ViewOffset;
      const int h = d.PageB[o];
      const int g = d.PageB[o + 9];
      if (static_cast<int16_t>(v.Rise + gridY[k] - h + 5) >= 196) continue;
      const int y = v.Rise + gridY[k] - h + 8;
      // A row above the page is a 16-bit offset past its end: nothing of it is drawn.
      if (y < 0) continue;
      DrawShadedBlockRows(d.PageA, x, y, static_cast<uint8_t>(3 * g + r + 41), kSkyRows, kLandscapeVisible.bottom);
    }
  }
}

void BlockLandscapeDraw(frame::Demo& d, const LandscapeVars& v) {
  DrawLandscapeTerrain(d, v);
  std::copy_n(d.PageB.begin(), kSkyRows * kScreenWidth, d.PageA.begin());  // the sky
  // The haze over sky and terrain, on the way to the screen: the frame in PageA gives
  // way to the height field after the retrace.
  frame::Demo::AddPages(d.PageC, d.PageA, d.Screen);
  frame::Demo::ClearOutside(d.Screen, kLandscapeVisible);
}

namespace {

// One frame; false when the scene is over.
// Out of line, so called afresh each frame: the page's WebAssembly engine optimises a
// function for its later calls, never the call already running.
[[gnu::noinline]] bool BlockLandscapeFrame(frame::Demo& d, LandscapeVars& v) {
  if (d.EscPressed()) d.AbortDemo();
  ++v.LandscapeTime;
  v.ViewOffset = LandscapeViewOffset(v.LandscapeTime);
  if (v.Rise > 3) v.Rise -= 3;
  // Unseen, nothing reads the frame: the chronicle clears every page.
  const bool seen = !d.Unseen();
  if (seen) BlockLandscapeDraw(d, v);
  StepTilt(v, d.TableB);  // after the terrain: this frame's grid as it stood
  d.WaitRetrace();  // one shown frame per pass
  if (seen) frame::Demo::CopyPage(d.PageB, d.PageA);
  if (v.LandscapeTime == 260) v.TiltState = 2;
  if (v.FadePhase == 1) d.FadeDownToward(d.ScreenPalette, d.PicturePalette, 2);
  if (v.FadePhase != 2) ++v.FadePhase;
  if (v.Brightness < 30) --v.Brightness;
  // Once the fade-out has begun the loop counts its own frames to the end.
  const frame::PlayInfo info = v.Brightness > 29
      ? d.PollMusic({frame::AtPositionAfterRow(6, 32), frame::AtPosition(7)}) : d.PollMusic();
  if (v.Brightness > 29 && info.position == 6 && info.row > 32) v.Brightness = 29;
  if (v.Brightness < 30) d.ScaledPalette(d.ScreenPalette, v.Brightness, 30);
  return !(v.Brightness == 0 || info.position == 7);
}

}  // namespace

void BlockLandscape(Demo& d) {
  LandscapeVars& v = d.Globals<LandscapeVars>();
  SetUpLandscape(d, v);
  while (BlockLandscapeFrame(d, v)) {
  }
}

}  // namespace scenes
