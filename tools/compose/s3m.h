// SPDX-License-Identifier: GPL-3.0-or-later
// An S3M module in memory and the writer that lays it out the way every player reads it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace compose {

inline constexpr int kRows = 64;
inline constexpr uint8_t kNoNote = 255;
inline constexpr uint8_t kNoteCut = 254;
inline constexpr uint8_t kNoVolume = 255;

// S3M note byte: octave in the high nibble, semitone in the low one (C-4 = 0x40).
inline constexpr uint8_t S3mNote(int octave, int semitone) {
  return static_cast<uint8_t>((octave << 4) | semitone);
}

struct Cell {
  uint8_t note = kNoNote;   // kNoNote, kNoteCut or an S3M note byte
  uint8_t instrument = 0;   // 1-based, 0 = none
  uint8_t volume = kNoVolume;
  uint8_t command = 0;      // 1 = A ... 26 = Z, 0 = none
  uint8_t param = 0;
  bool Empty() const {
    return note == kNoNote && instrument == 0 && volume == kNoVolume && command == 0;
  }
  bool operator==(const Cell&) const = default;
};

struct Sample {
  std::string name;      // up to 28 characters
  std::string filename;  // up to 12 characters
  std::vector<int16_t> pcm;
  bool looped = false;
  uint32_t loop_start = 0;
  uint32_t loop_end = 0;  // exclusive
  uint8_t volume = 64;
  uint32_t c2spd = 8363;  // playback rate of C-4
};

struct Pattern {
  int channels = 0;
  std::vector<Cell> cells;  // kRows * channels, row-major
  explicit Pattern(int ch = 0) : channels(ch), cells(static_cast<size_t>(kRows * ch)) {}
  Cell& At(int row, int ch) { return cells[static_cast<size_t>(row * channels + ch)]; }
  const Cell& At(int row, int ch) const { return cells[static_cast<size_t>(row * channels + ch)]; }
  bool operator==(const Pattern&) const = default;
};

struct Module {
  std::string name;
  uint8_t speed = 6;
  uint8_t tempo = 125;
  uint8_t master_volume = 0x30;  // 0x30..0x7F; stereo bit added by the writer
  std::vector<uint8_t> pans;     // per channel, 0 (left) .. 15 (right)
  std::vector<Sample> samples;
  std::vector<Pattern> patterns;
  std::vector<uint8_t> orders;   // pattern numbers, without the end marker
};

// Lays out header, orders, pointers, pan table, instrument headers, patterns, samples.
std::vector<uint8_t> WriteS3m(const Module& m);

// Packs one pattern (length word included), as it appears in the file.
std::vector<uint8_t> PackPattern(const Pattern& p);

}  // namespace compose
