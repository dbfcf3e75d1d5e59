// SPDX-License-Identifier: GPL-3.0-or-later
// The chronicles' pieces that stand on their own: the ring trigonometry and byte rules,
// the heat profile and the two block painters (the vortex landscape reuses all of
// them), the fire palette and the heat of one frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "frame/demo.h"

namespace scenes {

// sin(a/20) and cos(a/20) for a = 0..126: a little more than one turn.
struct RingTrig {
  std::array<double, 127> RingSin{}, RingCos{};
};
RingTrig MakeRingTrig();

// A ring point's row as a byte: 255 when it is outside 0..255.
uint8_t RingYByte(int64_t y);
// Half a ring point's column as a byte: x div 2 truncating toward zero, the low byte
// (so a negative half lands in 128..255).
uint8_t RingXByte(int64_t x);

// HeatProfile[i] = Round(i·sin(9i/255)) up to 63, mirrored above; entry 0 is 0.
using HeatProfileTable = std::array<uint8_t, 127>;
HeatProfileTable MakeHeatProfile();
// The same, made once for every run (the chronicles' and the vortex's) and never changed.
const HeatProfileTable& SharedHeatProfile();

// One-colour blocks by linear offset (a column past 319 goes on in the next row);
// pixels at offset 64000 or beyond are dropped.
void DrawBlock6(frame::Page& page, uint16_t x, uint16_t y, uint8_t colour);
void DrawBlock12x9(frame::Page& page, uint16_t x, uint16_t y, uint8_t colour);

// Entries first..last with `Draw`, in order: a point at row YLimit or below, or at
// half-column 160 or right of it, draws nothing.
// The bytes are tables or pointers to blocks.
template <void (*Draw)(frame::Page&, uint16_t, uint16_t, uint8_t), int YLimit, class Bytes>
void DrawRingBlocks(frame::Page& page, const Bytes& ringX, const Bytes& ringY, const Bytes& heat, int first,
                    int last) {
  for (int n = first; n <= last; ++n) {
    if (ringY[n] < YLimit && 2 * ringX[n] < frame::kScreenWidth) {
      Draw(page, static_cast<uint16_t>(2 * ringX[n]), ringY[n], heat[n]);
    }
  }
}

// The vortex: rings 0..7 in small blocks (entries 1..1008), then rings 8..33 and the
// start of ring 34 in large ones (1009..4300); later blocks cover earlier ones.
void DrawChronicleVortex(frame::Page& page, const frame::Table& ringX, const frame::Table& ringY,
                         const frame::Table& heat);

// Where a ring's blocks stand is fixed at set-up; only their colours change. So the
// blocks' page is cut once into runs of pixels that show the same block (or none), and
// a frame is one store per run: the whole page, the uncovered bytes 0.
struct RingSpans {
  struct Span {
    uint16_t start;  // the run goes on to the next span's start (the last to 64000)
    uint16_t entry;  // the ring entry whose block shows there; 0 for none
  };
  std::vector<Span> spans;
  int last_entry = 0;
};
// Makes the runs of entries 1..small_last in 6x6 blocks and small_last+1..last in
// 12x9 blocks, drawn in that order where y < y_limit and 2x < x_limit. In pieces, so
// that the frames that only feed the heat can share the work.
class RingSpanMaker {
 public:
  RingSpanMaker(const uint8_t* ringX, const uint8_t* ringY, int small_last, int last, int y_limit,
                int x_limit);
  // Piece k of `pieces` (k = 0, 1, ... in order, pieces at least 2); after the last,
  // Take gives the spans.
  void Piece(int k, int pieces);
  RingSpans Take() { return std::move(spans_); }

 private:
  const uint8_t *x_, *y_;
  int small_last_, last_, y_limit_, x_limit_;
  std::vector<uint16_t> owner_;  // the entry shown at each byte
  RingSpans spans_;
  size_t count_ = 0;
};
RingSpans MakeRingSpans(const uint8_t* ringX, const uint8_t* ringY, int small_last, int last,
                        int y_limit, int x_limit);
// The page as clearing it and drawing every block of the spans' entries with the
// heat's colour would leave it.
void FillRingSpans(frame::Page& page, const RingSpans& spans, const uint8_t* heat);
// The same spans with every byte outside `visible` uncovered: where the frame is
// cleared anyway, each row's margins are one run instead of the blocks' many.
RingSpans ClipRingSpans(const RingSpans& spans, const frame::Rect& visible);
// The chronicle vortex's spans (the entries and tests of DrawChronicleVortex).
RingSpans MakeChronicleSpans(const frame::Table& ringX, const frame::Table& ringY);

// The chronicles' rings and their spans: the same in every run, so made once and shared
// by every run (the live runs' threads too), never changed after.
struct ChronicleRings {
  static constexpr int kEntries = 41 * 126;  // FillChronicleRings fills 1..kEntries
  frame::Table ringX{}, ringY{};
  RingSpans spans;
};
const ChronicleRings& SharedChronicleRings();

// The red-to-black palette of both chronicles.
void FillChroniclePalette(frame::Palette& p);

// Fills ring j = 0..40, angle step a = 1..126 into entry 126·j + a.
void FillChronicleRings(const RingTrig& trig, frame::Table& ringX, frame::Table& ringY);

// The profile index of new heat entry n: ((Sway − n)·4 mod 65536) mod 120, all
// 16-bit unsigned.
uint16_t HeatIndex(uint16_t sway, uint16_t n);

// The heat of one frame: the scroll outward, then 125 new entries with one Random(10)
// each.
void StepHeat(frame::Demo& d, const HeatProfileTable& profile, uint16_t sway, frame::Table& heat);

// The variables of both chronicles, program-wide; SwayStep carries from the first
// chronicle into the second.
struct ChronicleVars {
  uint16_t Sway = 0;
  int16_t SwayStep = 0;
  uint16_t ChronicleFrame = 0;
  uint8_t ChroniclePage = 0;
};

// One line of a text page.
struct ChronicleLine {
  uint16_t x, y;
  uint8_t step;
  const char* text;
};

// A page's lines from the font sheet onto `layer`, cleared first: 0 where no glyph
// shows, so that over any picture it stands for drawing the lines there.
void DrawChronicleText(std::span<const ChronicleLine> lines, const frame::Page& sheet, frame::Page& layer);

// A shown frame's picture: the blocks of `spans` in the heat of TableC over the
// darkened picture in PageB, the lines of the `text` layer (none when null) over
// them, all of it framed, to the screen; PageA keeps the blocks alone.
void ChronicleDraw(frame::Demo& d, const RingSpans& spans, const frame::Page* text);

// The page cues of one chronicle, in the order they are tested on one poll.
struct ChronicleCues {
  uint16_t first_position;   // 0 -> 1
  uint16_t second_position;  // 2 -> 3
  uint16_t end_position;     // the loop ends
};

// ChroniclePage after one poll: five tests in order, each on what the last left.
uint8_t AdvanceChroniclePage(uint8_t page, const frame::PlayInfo& info, const ChronicleCues& cues);

}  // namespace scenes
