// SPDX-License-Identifier: GPL-3.0-or-later
// The two chronicles: dated pages of text over a fire vortex, rings of blocks whose
// colours flow outward along a spiral, laid over the darkened war picture. One
// mechanism; the two differ in their pages, their cues and the sway they start with.
#include "scenes/chronicle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "scenes/precalc.h"
#include "scenes/scenes.h"
#include "text/font.h"

namespace scenes {

using frame::Page;
using frame::Palette;
using frame::Round;
using frame::Table;

// --- the text pages ---

namespace {

using ChroniclePageLines = std::span<const ChronicleLine>;

constexpr ChronicleLine kFirstPage1[] = {
    {5, 70, 2, "THE MADNESS IN"},
    {60, 100, 2, "NORTHERN"},
    {40, 130, 2, "IRELAND,,,"},
};
constexpr ChronicleLine kFirstPage2[] = {
    {5, 30, 3, "Oct 23,1993,The I.R.A."},
    {20, 50, 3, "bombing of a Belfast"},
    {25, 70, 3, "fish shop kills 10,"},
    {5, 110, 3, "Days later,protestant"},
    {25, 130, 3, "extremists murder"},
    {10, 150, 3, "seven in retaliation,"},
};
constexpr ChronicleLine kFirstPage3[] = {
    {15, 30, 3, "Dec 15,1993,British"},
    {20, 50, 3, "  Prime Minister"},
    {15, 70, 3, "Emil Harto and then"},
    {10, 90, 3, "Irish Prime Minister"},
    {10, 110, 3, "Tobias Quelvant sign"},
    {40, 130, 3, "a blueprint for"},
    {25, 150, 3, "selfdetermination"},
    {10, 170, 3, "in northern ireland,"},
};
constexpr ChronicleLine kFirstPage4[] = {
    {10, 30, 3, "Aug 31,1994,Sinn Fein"},
    {3, 50, 3, "Announces a cease-fire"},
    {50, 70, 3, "pledning,,,"},
    {50, 110, 3, ",,,a complete"},
    {5, 130, 3, "cessation of military"},
    {75, 150, 3, "operations"},
};

constexpr ChronicleLine kSecondPage1[] = {
    {25, 30, 3, "Jan 22,1996,A high-"},
    {3, 50, 3, "level comission led by"},
    {25, 70, 3, "former U,S, senator"},
    {10, 90, 3, "Halvor Dunstree calls"},
    {10, 110, 3, "for I.R.A.disarmament"},
    {20, 130, 3, "to begin during all-"},
    {25, 150, 3, "party degotiations,"},
};
constexpr ChronicleLine kSecondPage2[] = {
    {10, 30, 3, "Feb 9,1996,The I.R.A."},
    {12, 50, 3, "announces the end of"},
    {25, 70, 3, "the cease-fire, An"},
    {2, 90, 3, "I.R.A. blast in London"},
    {25, 110, 3, "shatters nearly 18"},
    {15, 130, 3, "months of peace and"},
    {40, 150, 3, "brings back the"},
    {110, 170, 3, "DREAD,"},
};
constexpr ChronicleLine kSecondPage3[] = {
    {30, 30, 3, "Sinn Feins leader"},
    {30, 50, 3, "Piers Uland faces"},
    {5, 70, 3, "a credibility proglem"},
    {40, 90, 3, "as a peacemaker,"},
    {50, 120, 2, "A PROBLEM"},
    {45, 140, 2, "WRITTEN IN"},
    {90, 160, 2, "BLOOD"},
};
constexpr ChronicleLine kSecondPage4[] = {
    {60, 50, 2, "WILL THE"},
    {70, 80, 2, "KILLING"},
    {80, 110, 2, "RESUME"},
    {110, 140, 2, "???"},
};

struct Chronicle {
  ChronicleCues cues;
  ChroniclePageLines pages[4];
};

constexpr Chronicle kFirstChronicle = {
    {7, 8, 9}, {kFirstPage1, kFirstPage2, kFirstPage3, kFirstPage4}};
constexpr Chronicle kSecondChronicle = {
    {15, 16, 17}, {kSecondPage1, kSecondPage2, kSecondPage3, kSecondPage4}};

}  // namespace

// --- the tables ---

RingTrig MakeRingTrig() {
  RingTrig t;
  for (int a = 0; a <= 126; ++a) {
    t.RingSin[a] = std::sin(a / 20.0);
    t.RingCos[a] = std::cos(a / 20.0);
  }
  return t;
}

uint8_t RingYByte(int64_t y) { return y > 255 || y < 0 ? 255 : static_cast<uint8_t>(y); }

uint8_t RingXByte(int64_t x) { return static_cast<uint8_t>(x / 2); }

HeatProfileTable MakeHeatProfile() {
  HeatProfileTable p{};
  for (int i = 1; i <= 63; ++i) p[i] = static_cast<uint8_t>(Round(i * std::sin(9 * i / 255.0)));
  for (int i = 64; i <= 126; ++i) {
    p[i] = static_cast<uint8_t>(Round((127 - i) * std::sin(9 * (127 - i) / 255.0)));
  }
  return p;
}

const HeatProfileTable& SharedHeatProfile() {
  static const HeatProfileTable profile = MakeHeatProfile();
  return profile;
}

void FillChroniclePalette(Palette& p) {
  for (int m = 0; m < 64; ++m) {
    const int q = m >> 2, e = m >> 3;
    auto set = [&p](int i, int r, int g) {
      p.r[i] = static_cast<uint8_t>(r);
      p.g[i] = static_cast<uint8_t>(g);
      p.b[i] = 0;
    };
    set(m, q, 0);
    set(64 + m, q + 16, q);
    set(128 + m, 32 - q, 16 - e);
    set(192 + m, 16 - q, 8 - e);
  }
}

void FillChronicleRings(const RingTrig& trig, Table& ringX, Table& ringY) {
  int n = 0;
  for (int j = 0; j <= 40; ++j) {
    for (int a = 1; a <= 126; ++a) {
      ++n;
      ringY[n] = RingYByte(Round(j * j / 8.0 * trig.RingSin[a] + 100));
      ringX[n] = RingXByte(Round(8 * j * trig.RingCos[a] + 160));
    }
  }
}

// --- the painters ---

namespace {

template <int W, int H>
void FillBlock(Page& page, uint16_t x, uint16_t y, uint8_t colour) {
  const int top = y * kScreenWidth + x;
  if (top + (H - 1) * kScreenWidth + W - 1 < frame::kPageBytes) {
    // A row is one move of eight bytes and one of the rest.
    static_assert(W > 4 && W <= 16);
    const uint64_t bytes = colour * 0x0101010101010101ull;
    uint8_t* row = page.data() + top;
    for (int r = 0; r < H; ++r, row += kScreenWidth) {
      if constexpr (W >= 8) {
        std::memcpy(row, &bytes, 8);
        std::memcpy(row + 8, &bytes, W - 8);
      } else {
        std::memcpy(row, &bytes, 4);
        std::memcpy(row + 4, &bytes, W - 4);
      }
    }
    return;
  }
  // Cut at the end of the page.
  for (int r = 0; r < H; ++r) {
    for (int i = 0; i < W; ++i) {
      const int o = top + r * kScreenWidth + i;
      if (o < frame::kPageBytes) page[o] = colour;
    }
  }
}

}  // namespace

void DrawBlock6(Page& page, uint16_t x, uint16_t y, uint8_t colour) {
  FillBlock<6, 6>(page, x, y, colour);
}

void DrawBlock12x9(Page& page, uint16_t x, uint16_t y, uint8_t colour) {
  FillBlock<12, 9>(page, x, y, colour);
}

void DrawChronicleVortex(Page& page, const Table& ringX, const Table& ringY, const Table& heat) {
  DrawRingBlocks<DrawBlock6, 200>(page, ringX, ringY, heat, 1, 1008);
  DrawRingBlocks<DrawBlock12x9, 200>(page, ringX, ringY, heat, 1009, 4300);
}

namespace {

// One block's entry into the page of entries, as FillBlock paints its colour.
template <int W, int H>
void PaintEntry(uint16_t* owner, int top, uint16_t n) {
  if (top + (H - 1) * kScreenWidth + W <= frame::kPageBytes) {
    for (int r = 0; r < H; ++r) {
      uint16_t* row = owner + top + r * kScreenWidth;
      for (int i = 0; i < W; ++i) row[i] = n;
    }
    return;
  }
  for (int r = 0; r < H; ++r) {
    for (int i = 0; i < W; ++i) {
      const int o = top + r * kScreenWidth + i;
      if (o < frame::kPageBytes) owner[o] = n;
    }
  }
}

}  // namespace

RingSpanMaker::RingSpanMaker(const uint8_t* ringX, const uint8_t* ringY, int small_last, int last,
                             int y_limit, int x_limit)
    : x_(ringX), y_(ringY), small_last_(small_last), last_(last), y_limit_(y_limit), x_limit_(x_limit) {}

void RingSpanMaker::Piece(int k, int pieces) {
  // The first half paints each block's entry into a page of entries, in drawing order,
  // as the painters would paint its colour; the second reads the page off in runs.
  const int half = pieces / 2;
  if (k == 0) {
    owner_.assign(frame::kPageBytes, 0);
    spans_.last_entry = last_;
    spans_.spans.resize(16384);  // both vortices need about 10000
    count_ = 0;
  }
  if (k < half) {
    for (int n = 1 + last_ * k / half; n <= last_ * (k + 1) / half; ++n) {
      if (!(y_[n] < y_limit_ && 2 * x_[n] < x_limit_)) continue;
      const int top = y_[n] * kScreenWidth + 2 * x_[n];
      if (n <= small_last_) {
        PaintEntry<6, 6>(owner_.data(), top, static_cast<uint16_t>(n));
      } else {
        PaintEntry<12, 9>(owner_.data(), top, static_cast<uint16_t>(n));
      }
    }
    return;
  }
  const int rest = pieces - half;
  const int from = frame::kPageBytes * (k - half) / rest, to = frame::kPageBytes * (k - half + 1) / rest;
  // A slot for every byte, kept only where a run begins: no branch to guess.
  uint16_t before = from == 0 ? static_cast<uint16_t>(owner_[0] + 1) : owner_[static_cast<size_t>(from - 1)];
  for (int row = from; row < to; row += kScreenWidth) {
    // Room for a run at every byte of the row.
    if (spans_.spans.size() < count_ + kScreenWidth) spans_.spans.resize(2 * spans_.spans.size());
    for (int o = row; o < std::min(row + kScreenWidth, to); ++o) {
      const uint16_t n = owner_[static_cast<size_t>(o)];
      spans_.spans[count_] = {static_cast<uint16_t>(o), n};
      count_ += n != before;
      before = n;
    }
  }
  if (k == pieces - 1) {
    spans_.spans.resize(count_);
  }
}

RingSpans MakeRingSpans(const uint8_t* ringX, const uint8_t* ringY, int small_last, int last,
                        int y_limit, int x_limit) {
  RingSpanMaker maker(ringX, ringY, small_last, last, y_limit, x_limit);
  maker.Piece(0, 2);
  maker.Piece(1, 2);
  return maker.Take();
}

namespace {

// Sixteen bytes of each colour, to store a run's colour in one move.
struct SixteenOfEach {
  alignas(16) uint8_t bytes[256][16];
  constexpr SixteenOfEach() : bytes{} {
    for (int c = 0; c < 256; ++c) {
      for (int i = 0; i < 16; ++i) bytes[c][i] = static_cast<uint8_t>(c);
    }
  }
};
constexpr SixteenOfEach kSixteenOfEach;

}  // namespace

void FillRingSpans(frame::Page& page, const RingSpans& spans, const uint8_t* heat) {
  // Entry 0 stands for the uncovered bytes.
  uint8_t colour[5001];
  colour[0] = 0;
  std::memcpy(colour + 1, heat + 1, static_cast<size_t>(spans.last_entry));
  uint8_t* const p = page.data();
  const size_t count = spans.spans.size();
  const RingSpans::Span* span = spans.spans.data();
  // The runs with a next one and room for sixteen bytes before the page's end: all but
  // the last few.
  size_t roomy = count == 0 ? 0 : count - 1;
  while (roomy > 0 && span[roomy - 1].start + 16 > frame::kPageBytes) --roomy;
  size_t i = 0;
  for (; i < roomy; ++i) {
    const int start = span[i].start;
    const int end = span[i + 1].start;
    const uint8_t* const sixteen = kSixteenOfEach.bytes[colour[span[i].entry]];
    // Sixteen bytes at a time, the last sixteen ending where the run ends: the page
    // builds of WebAssembly make a memset of a few dozen bytes a call out of the code.
    // A run of sixteen or less takes one store whatever its length: the runs after it
    // write over the rest.
    int o = start;
    for (; end - o > 16; o += 16) std::memcpy(p + o, sixteen, 16);
    std::memcpy(p + (end - start > 16 ? end - 16 : start), sixteen, 16);
  }
  for (; i < count; ++i) {
    const int end = i + 1 < count ? span[i + 1].start : frame::kPageBytes;
    std::memset(p + span[i].start, colour[span[i].entry], static_cast<size_t>(end - span[i].start));
  }
}

RingSpans ClipRingSpans(const RingSpans& spans, const frame::Rect& visible) {
  RingSpans clipped;
  clipped.last_entry = spans.last_entry;
  clipped.spans.reserve(spans.spans.size());
  auto add = [&clipped](int start, uint16_t entry) {
    if (!clipped.spans.empty() && clipped.spans.back().entry == entry) return;  // the run goes on
    clipped.spans.push_back({static_cast<uint16_t>(start), entry});
  };
  const size_t count = spans.spans.size();
  for (size_t i = 0; i < count; ++i) {
    const int end = i + 1 < count ? spans.spans[i + 1].start : frame::kPageBytes;
    // The run's pieces, row by row: the margins, then the part inside.
    for (int o = spans.spans[i].start; o < end;) {
      const int row = o / kScreenWidth, column = o % kScreenWidth;
      const int row_end = std::min(end, (row + 1) * kScreenWidth);
      const bool shown_row = row >= visible.top && row < visible.bottom;
      const int left = row * kScreenWidth + visible.left, right = row * kScreenWidth + visible.right;
      if (!shown_row || column >= visible.right) {
        add(o, 0);
        o = row_end;
      } else if (column < visible.left) {
        add(o, 0);
        o = std::min(row_end, left);
      } else {
        add(o, spans.spans[i].entry);
        o = std::min(row_end, right);
      }
    }
  }
  return clipped;
}

RingSpans MakeChronicleSpans(const frame::Table& ringX, const frame::Table& ringY) {
  return MakeRingSpans(ringX.data(), ringY.data(), 1008, 4300, 200, kScreenWidth);
}

namespace {
// The picture shows in x 13..306, y 13..186.
constexpr frame::Rect kChronicleVisible{13, 13, 307, 187};
}  // namespace

const ChronicleRings& SharedChronicleRings() {
  static const ChronicleRings rings = [] {
    ChronicleRings r;
    FillChronicleRings(MakeRingTrig(), r.ringX, r.ringY);
    r.spans = ClipRingSpans(MakeChronicleSpans(r.ringX, r.ringY), kChronicleVisible);
    return r;
  }();
  return rings;
}

// --- the heat ---

uint16_t HeatIndex(uint16_t sway, uint16_t n) {
  const uint16_t difference = static_cast<uint16_t>(sway - n);
  const uint16_t product = static_cast<uint16_t>(difference * 4);
  return product % 120;
}

void StepHeat(frame::Demo& d, const HeatProfileTable& profile, uint16_t sway, Table& heat) {
  // One ring outward and one step back, darker by 2: a spiral. Run from the top down,
  // each entry reads one not yet moved, so the whole shift is one move, then the +2.
  std::memmove(heat.data() + 126, heat.data() + 1, 9999 - 125);
  uint8_t* p = heat.data() + 126;
  for (; p + 8 <= heat.data() + heat.size(); p += 8) {
    // Eight entries at once: the low seven bits take the 2 (no carry leaves a byte),
    // the top bit then takes their carry.
    uint64_t v;
    std::memcpy(&v, p, 8);
    v = ((v & 0x7F7F7F7F7F7F7F7Full) + 0x0202020202020202ull) ^ (v & 0x8080808080808080ull);
    std::memcpy(p, &v, 8);
  }
  for (; p < heat.data() + heat.size(); ++p) *p = static_cast<uint8_t>(*p + 2);
  DrawRandoms(d, 125, 10, [&](int i, uint16_t r) {
    const uint16_t n = static_cast<uint16_t>(i + 1);
    heat[n] = static_cast<uint8_t>(profile[HeatIndex(sway, n)] + 140 + r);
  });
}

uint8_t AdvanceChroniclePage(uint8_t page, const frame::PlayInfo& info, const ChronicleCues& cues) {
  if (page == 0 && info.position == cues.first_position) page = 1;
  if (page == 1 && info.row >= 32) page = 2;
  if (page == 2 && info.position == cues.second_position) page = 3;
  if (page == 3 && info.row >= 32) page = 4;
  if (page == 4 && info.row >= 51) page = 5;
  return page;
}

// --- the scene ---

namespace {

constexpr int kChronicleWarmUp = 30;

// The lines of text page TextPage (0: none yet), drawn once for all its frames: the
// sheet in PageC stays as the set-up left it.
struct ChronicleText {
  std::unique_ptr<Page> Text;
  uint8_t TextPage = 0;
};

void SetUpChronicle(frame::Demo& d, ChronicleVars& v) {
  frame::Demo::ClearPage(d.PageA);
  frame::Demo::ClearPage(d.Screen);
  frame::Demo::ClearPage(d.PageC);
  frame::Demo::ClearPage(d.PageA);
  frame::Demo::ClearPage(d.PageB);
  d.LoadDpf("war.dpf", d.PageB, frame::PaletteHandling::Drop);
  d.LoadDpf("kirja.dpf", d.PageC, frame::PaletteHandling::ZeroPicture);
  FillChroniclePalette(d.PicturePalette);
  d.BlackenRegisters();
  // FillChronicleRings into TableA and TableB, from the shared rings.
  const ChronicleRings& rings = SharedChronicleRings();
  std::copy_n(rings.ringX.begin() + 1, ChronicleRings::kEntries, d.TableA.begin() + 1);
  std::copy_n(rings.ringY.begin() + 1, ChronicleRings::kEntries, d.TableB.begin() + 1);
  // Glyph noise: one draw per lit sheet byte, in order; a byte carried to 256 turns
  // transparent.
  const auto lit = std::count_if(d.PageC.begin(), d.PageC.end(), [](uint8_t b) { return b != 0; });
  uint8_t* sheet = d.PageC.data();
  DrawRandoms(d, static_cast<int>(lit), 70, [&sheet](int, uint16_t r) {
    while (*sheet == 0) ++sheet;
    *sheet = static_cast<uint8_t>(*sheet + 60 + r);
    ++sheet;
  });
  v.Sway = 69;
  for (uint8_t& p : d.PageB) p = p / 2;  // the war picture in the dark half
  v.ChronicleFrame = 0;
  v.ChroniclePage = 0;
}

// The poll names what turns the page on from where it stands, or ends the scene. The
// first 30 frames count themselves and turn no page.
frame::PlayInfo PollChronicle(frame::Demo& d, const ChronicleVars& v, const ChronicleCues& cues) {
  using frame::AfterRow, frame::AtPosition;
  const frame::Cue end = AtPosition(cues.end_position);
  if (v.ChronicleFrame <= 30) return d.PollMusic();
  switch (v.ChroniclePage) {
    case 0: return d.PollMusic({AtPosition(cues.first_position), end});
    case 1: return d.PollMusic({AfterRow(31), end});
    case 2: return d.PollMusic({AtPosition(cues.second_position), end});
    case 3: return d.PollMusic({AfterRow(31), end});
    case 4: return d.PollMusic({AfterRow(50), end});
    default: return d.PollMusic();
  }
}

}  // namespace

void DrawChronicleText(std::span<const ChronicleLine> lines, const Page& sheet, Page& layer) {
  frame::Demo::ClearPage(layer);
  for (const ChronicleLine& line : lines) text::DrawText(line.x, line.y, line.text, layer, sheet, line.step);
}

namespace {

// destination := the text where it shows, else blocks + picture.
void AddPagesUnderText(const Page& __restrict blocks, const Page& __restrict picture, const Page& __restrict text,
                       Page& __restrict destination) {
  for (int o = 0; o < frame::kPageBytes; ++o) {
    const uint8_t under = static_cast<uint8_t>(blocks[o] + picture[o]);
    destination[o] = text[o] != 0 ? text[o] : under;
  }
}

}  // namespace

void ChronicleDraw(frame::Demo& d, const RingSpans& spans, const Page* text) {
  // DrawChronicleVortex on a cleared page, then the picture added under the blocks on
  // the way to the screen, and the lines over both.
  FillRingSpans(d.PageA, spans, d.TableC.data());
  if (text) {
    AddPagesUnderText(d.PageA, d.PageB, *text, d.Screen);
  } else {
    frame::Demo::AddPages(d.PageA, d.PageB, d.Screen);
  }
  frame::Demo::ClearOutside(d.Screen, kChronicleVisible);
}

namespace {

// One frame; false when the scene is over.
// Out of line, so called afresh each frame: the page's WebAssembly engine optimises a
// function for its later calls, never the call already running.
[[gnu::noinline]] bool ChronicleFrame(frame::Demo& d, ChronicleVars& v, ChronicleText& t, const Chronicle& c) {
  v.Sway = static_cast<uint16_t>(v.Sway + v.SwayStep);
  ++v.ChronicleFrame;
  if (v.Sway < 70) v.SwayStep = 1;
  if (v.Sway > 90) v.SwayStep = -1;
  StepHeat(d, SharedHeatProfile(), v.Sway, d.TableC);
  // Unseen, the frame is never read: the balls clear every page they use.
  const bool seen = !d.Unseen();
  // The first 30 frames only feed the vortex, so that it is full when it shows.
  if (v.ChronicleFrame > kChronicleWarmUp) {
    if (v.ChronicleFrame == 32) d.FadeInScaled(d.PicturePalette);
    if (d.EscPressed()) d.AbortDemo();
    v.ChroniclePage = AdvanceChroniclePage(v.ChroniclePage, PollChronicle(d, v, c.cues), c.cues);
    if (seen) {
      const bool text = v.ChroniclePage >= 1 && v.ChroniclePage <= 4;
      if (text && t.TextPage != v.ChroniclePage) {
        if (!t.Text) t.Text = std::make_unique<Page>();
        DrawChronicleText(c.pages[v.ChroniclePage - 1], d.PageC, *t.Text);
        t.TextPage = v.ChroniclePage;
      }
      ChronicleDraw(d, SharedChronicleRings().spans, text ? t.Text.get() : nullptr);
    }
    d.WaitRetrace();  // one shown frame per pass
  }
  const frame::PlayInfo info = PollChronicle(d, v, c.cues);
  return !(v.ChroniclePage == 5 || info.position == c.cues.end_position);
}

void RunChronicle(frame::Demo& d, const Chronicle& c) {
  ChronicleVars& v = d.Globals<ChronicleVars>();
  ChronicleText t;
  SetUpChronicle(d, v);
  while (ChronicleFrame(d, v, t, c)) {
  }
  frame::Demo::ClearPage(d.PageA);  // as every shown frame left it
  d.FadeOutScaled(d.PicturePalette);
}

}  // namespace

void FirstChronicle(Demo& d) { RunChronicle(d, kFirstChronicle); }

void SecondChronicle(Demo& d) { RunChronicle(d, kSecondChronicle); }

}  // namespace scenes
