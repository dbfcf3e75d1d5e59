// SPDX-License-Identifier: GPL-3.0-or-later
// The piece: a grid of rows over all song positions, written by section, then cut into
// the module's patterns.
#pragma once

#include <string>
#include <vector>

#include "s3m.h"
#include "synth.h"

namespace compose {

inline constexpr int kPositions = 22;
inline constexpr int kChannels = 16;

// Channel roles; the pan of each is in kPans.
enum Channel : int {
  kChKick = 0,
  kChSnare,
  kChHats,
  kChBodhran,
  kChCymbal,  // crash and swell: a crash cuts the swell that led into it
  kChBoom,
  kChBass,
  kChPad1,
  kChPad2,
  kChPad3,
  kChChoir1,
  kChChoir2,
  kChBell,
  kChLead,
  kChHarp1,
  kChHarp2,
};

class Score {
 public:
  explicit Score(const std::vector<Instrument>& instruments);

  // Rows are counted from the song start: position p, row r is p * 64 + r.
  static int At(int position, int row) { return position * kRows + row; }

  Cell& CellAt(int row, int ch);
  // A pitched note; MIDI numbers, checked against the instrument's safe range.
  void Note(int row, int ch, int ins, int midi, int vol);
  // An unpitched hit at the sample's own pitch.
  void Hit(int row, int ch, int ins, int vol) { Note(row, ch, ins, instruments_[ins - 1].root, vol); }
  void Cut(int row, int ch);
  void Volume(int row, int ch, int vol);
  // Volume column on every row of [first, last], straight from v0 to v1.
  void Ramp(int first, int last, int ch, int v0, int v1);
  void Effect(int row, int ch, int command, int param);
  // 16 characters a bar: a digit 1..9 is a hit at digit/9 of `vol`, anything else rests.
  void Drums(int row, int ch, int ins, const char* pattern, int vol, int midi = -1);
  // Tokens like "A5:4 C#6:2 r:2" (note, octave, rows). Long notes get vibrato from their
  // third row on when `vibrato` is set. Returns the row after the last token.
  int Melody(int row, int ch, int ins, const std::string& tokens, int vol, bool vibrato);

  // Scales every volume written from now on: a section's place in the whole.
  void SetGain(double gain) { gain_ = gain; }

  Module Build(const std::vector<Sample>& samples) const;

 private:
  const std::vector<Instrument>& instruments_;
  std::vector<Cell> grid_;
  double gain_ = 1.0;
};

// The whole piece.
Module ComposeModule();
// The module file's bytes.
std::vector<uint8_t> ComposeFile();

}  // namespace compose
