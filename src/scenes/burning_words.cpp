// SPDX-License-Identifier: GPL-3.0-or-later
// The burning words: "Sorna", "velt" and "kemra" softened into dull red shapes; from the
// cue on, flames rise inside them. Half a pattern later the flames die down, and letter
// pixels that burn out stay dark.
#include "scenes/burning_words.h"

#include <cstring>
#include <memory>

#include "scenes/precalc.h"
#include "scenes/scenes.h"
#include "text/font.h"

namespace scenes {

using frame::Page;
using frame::Round;

namespace {

// A rectangle of PageA, 24 rows by columns 60..260, that shows flame rows 175..198.
struct LetterWindow {
  int top;
  uint8_t addend;
};

constexpr LetterWindow kLetterWindows[] = {{44, 1}, {83, 1}, {120, 3}};
constexpr int kWindowLeft = 60;
constexpr int kWindowRows = 24;

}  // namespace

void FillFirePalette(frame::Palette& p) {
  p = frame::Palette{};
  for (int i = 0; i <= 31; ++i) p.r[i] = static_cast<uint8_t>(i / 2);
  for (int i = 32; i <= 63; ++i) p.r[i] = static_cast<uint8_t>(16 + Round(1.5 * (i - 32)));
  for (int i = 64; i <= 126; ++i) {
    p.r[i] = 63;
    p.g[i] = static_cast<uint8_t>(i - 64);
  }
  for (int i = 127; i <= 190; ++i) {
    p.r[i] = 63;
    p.g[i] = 63;
  }
}

void SoftenLetters(Page& page) {
  // In scan order it reads only pixels at or after the current one, so in place is the
  // same as into a fresh page. Below the last row reads as 0.
  auto at = [&page](int o) -> int { return o < frame::kPageBytes ? page[o] : 0; };
  for (int o = 0; o < frame::kPageBytes; ++o) {
    int sum = at(o + kScreenWidth) + at(o + 1) + page[o] + at(o + kScreenWidth + 1);
    page[o] = static_cast<uint8_t>(sum / 4);
  }
}

void QuickSoftenLetters(Page& page) {
#if !FC_SWEEP_VECTORS
  SoftenLetters(page);
#else
  // As SoftenLetters reads nothing it has written, sixteen at a time is the same pass;
  // a lane holds two pixels, even ones in its low byte, odd ones in its high byte.
  using wavefront::Lanes;
  auto load = [&page](int o) {
    Lanes v;
    std::memcpy(&v, page.data() + o, sizeof v);
    return v;
  };
  constexpr int kVectorEnd = (frame::kPageBytes - 337) / 16 * 16;  // reads up to o + 336
  for (int o = 0; o < kVectorEnd; o += 16) {
    const Lanes a = load(o), b = load(o + 1), c = load(o + 320), e = load(o + 321);
    const Lanes even = ((a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (e & 0xFF)) / 4;
    const Lanes odd = ((a >> 8) + (b >> 8) + (c >> 8) + (e >> 8)) / 4;
    const Lanes out = even | (odd << 8);
    std::memcpy(page.data() + o, &out, sizeof out);
  }
  auto at = [&page](int o) -> int { return o < frame::kPageBytes ? page[o] : 0; };
  for (int o = kVectorEnd; o < frame::kPageBytes; ++o) {
    page[o] = static_cast<uint8_t>((at(o + 320) + at(o + 1) + page[o] + at(o + 321)) / 4);
  }
#endif
}

void SeedFlames(Demo& d, Page& field, BurningWordsVars& v) {
  for (int x = 0; x < kFlameColumns; ++x) {
    double r = d.Random();
    if (r < 0.1) v.FireSeed = static_cast<uint8_t>(d.Random(static_cast<uint16_t>(v.FireLevel * 5)));
    field[kSeedRow * kScreenWidth + x] = v.FireSeed;
  }
}

void BurnFlames(Page& field) {
  // Column by column, top to bottom: the row below still holds last frame's flames, the
  // column to the left is already this frame's. The neighbours of columns 0 and 200 are
  // column 319 of the row above and column 201, both always 0; all stay in the page.
  for (int x = 0; x < kFlameColumns; ++x) {
    for (int y = kFlameTop; y < kSeedRow; ++y) {
      int o = y * kScreenWidth + x;
      int below = o + kScreenWidth;
      if (field[below] > 5) {
        int sum = field[below] + field[o] + field[below + 1] + field[below - 1];
        field[o] = static_cast<uint8_t>(sum / 4 - 2);  // 6 or 7 gives 255, a hot pixel
      }
    }
  }
}

void TextureLetters(Page& letters, const Page& field) {
  // A letter pixel that receives 0 is never lit again: it has burnt out. Each pixel
  // is its own, so the windows go row by row.
  for (const LetterWindow& w : kLetterWindows) {
    for (int r = 0; r < kWindowRows; ++r) {
      uint8_t* __restrict to = letters.data() + (w.top + r) * kScreenWidth + kWindowLeft;
      const uint8_t* __restrict from = field.data() + (kFlameTop + r) * kScreenWidth;
      for (int x = 0; x < kFlameColumns; ++x) {
        to[x] = to[x] != 0 ? static_cast<uint8_t>(from[x] + w.addend) : 0;
      }
    }
  }
}

namespace {

// The words in dull red from the font sheet, softened: into `words`, cleared before.
void MakeSoftWords(const Page& sheet, Page& words) {
  text::DrawText(25, 45, "Sorna", words, sheet, 1);
  text::DrawText(45, 85, "velt", words, sheet, 1);
  text::DrawText(30, 125, "kemra", words, sheet, 1);
  for (uint8_t& p : words) {
    if (p != 0) p = 50;
  }
  QuickSoftenLetters(words);
}

// The words made at the title card from the sheet read there, and that sheet.
struct SoftWords {
  const Page* sheet = nullptr;
  std::unique_ptr<Page> words;
};

}  // namespace

void PrepareSoftWords(Demo& d) {
  SoftWords& made = d.Globals<SoftWords>();
  made.sheet = d.PreloadedPixels("kirja.dpf");
  if (!made.sheet) return;
  made.words = std::make_unique<Page>();
  made.words->fill(0);
  MakeSoftWords(*made.sheet, *made.words);
}

void SetUpBurningWords(Demo& d) {
  Demo::ClearPage(d.PageB);
  Demo::ClearPage(d.PageA);
  Demo::ClearPage(d.Screen);
  FillFirePalette(d.PicturePalette);
  d.SetPalette(d.PicturePalette);
  // The font sheet's own palette is thrown away: the fire palette stays.
  d.LoadDpf("Kirja.dpf", d.PageA, frame::PaletteHandling::Drop);
  const SoftWords& made = d.Globals<SoftWords>();
  if (made.words && *made.sheet == d.PageA) {
    d.PageA = *made.words;
    return;
  }
  MakeSoftWords(d.PageA, d.PageB);
  Demo::CopyPage(d.PageB, d.PageA);
  Demo::ClearPage(d.PageB);
}

void BurningWordsDraw(Demo& d) {
  SeedFlames(d, d.PageB, d.Globals<BurningWordsVars>());
  BurnFlames(d.PageB);
  TextureLetters(d.PageA, d.PageB);
  Demo::CopyPage(d.PageA, d.Screen);
}

// Out of line, so called afresh each frame: the page's WebAssembly engine optimises a
// function for its later calls, never the call already running.
[[gnu::noinline]] bool BurningWordsFrame(Demo& d) {
  BurningWordsVars& v = d.Globals<BurningWordsVars>();
  if (v.FireLevel < 40) --v.FireLevel;
  BurningWordsDraw(d);
  d.WaitRetrace();  // the loop has no wait of its own: one frame per pass
  if (d.EscPressed()) d.AbortDemo();
  // Once the flames die the loop counts its own frames to the end.
  frame::PlayInfo info = v.FireLevel == 40
      ? d.PollMusic({frame::AfterRow(31), frame::AtPosition(4)}) : d.PollMusic();
  // Half a pattern in, the flames begin to die: 35 frames from 39 down to 4.
  if (v.FireLevel == 40 && info.row > 31) v.FireLevel = 39;
  return v.FireLevel >= 5 && info.position != 4;
}

void BurningWords(Demo& d) {
  SetUpBurningWords(d);
  d.WaitCue(frame::AtPosition(3));
  d.Globals<BurningWordsVars>().FireLevel = 40;
  while (BurningWordsFrame(d)) {
  }
  Demo::ClearPage(d.Screen);
}

}  // namespace scenes
