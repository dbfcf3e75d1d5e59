// SPDX-License-Identifier: GPL-3.0-or-later
#include "s3m.h"

#include <stdexcept>

namespace compose {
namespace {

// Lays a Module out as the bytes of an S3M file in one growing vector. The format points to its
// parts in units of 16 bytes, so PadTo16 runs before each part that is pointed to. WriteS3m
// reserves the pointer tables as zeros and fills each entry once its target's place is known, with
// PackPattern supplying the pattern data. The Put helpers write low byte first into bytes that
// must already exist.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
// No terminator is written: callers pass a max below the field's size where a closing zero is
// wanted, and rely on the zeroed buffer.
void PutText(std::vector<uint8_t>& b, size_t at, const std::string& s, size_t max) {
  for (size_t i = 0; i < s.size() && i < max; ++i) b[at + i] = static_cast<uint8_t>(s[i]);
}
void PadTo16(std::vector<uint8_t>& b) {
  while (b.size() % 16) b.push_back(0);
}

}  // namespace

std::vector<uint8_t> PackPattern(const Pattern& p) {
  // Two bytes are held for the length, which is known at the end and counts itself: an empty
  // pattern packs to 66.
  std::vector<uint8_t> out(2, 0);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < p.channels; ++c) {
      const Cell& cell = p.At(r, c);
      if (cell.Empty()) continue;
      // The low five bits are the channel and the top three tell which fields follow: a note and a
      // volume on channel 3 give 0x63 and three more bytes.
      uint8_t what = static_cast<uint8_t>(c & 0x1F);
      // Note and instrument share one flag, so an instrument alone is written with note 255, which
      // means no note.
      const bool has_note = cell.note != kNoNote || cell.instrument != 0;
      const bool has_vol = cell.volume != kNoVolume;
      const bool has_cmd = cell.command != 0;
      if (has_note) what |= 0x20;
      if (has_vol) what |= 0x40;
      if (has_cmd) what |= 0x80;
      out.push_back(what);
      if (has_note) {
        out.push_back(cell.note);
        out.push_back(cell.instrument);
      }
      if (has_vol) out.push_back(cell.volume);
      if (has_cmd) {
        out.push_back(cell.command);
        out.push_back(cell.param);
      }
    }
    // Zero ends the row. It cannot be mistaken for channel 0, since a cell that is not empty sets
    // at least one flag.
    out.push_back(0);
  }
  Put16(out, 0, static_cast<uint32_t>(out.size()));
  return out;
}

std::vector<uint8_t> WriteS3m(const Module& m) {
  const int channels = static_cast<int>(m.pans.size());
  if (channels < 1 || channels > 16) throw std::runtime_error("s3m: 1..16 channels");
  if (m.samples.size() > 99 || m.patterns.size() > 100) throw std::runtime_error("s3m: too many");
  for (const Pattern& p : m.patterns)
    if (p.channels != channels) throw std::runtime_error("s3m: pattern width");

  std::vector<uint8_t> orders = m.orders;
  // The end marker is added first, then the count is made even: three orders become four entries,
  // four become six.
  orders.push_back(255);
  while (orders.size() < 2 || orders.size() % 2) orders.push_back(255);

  const size_t ins_num = m.samples.size(), pat_num = m.patterns.size();
  std::vector<uint8_t> b(0x60, 0);
  PutText(b, 0, m.name, 27);
  b[0x1C] = 0x1A;
  b[0x1D] = 0x10;
  Put16(b, 0x20, static_cast<uint32_t>(orders.size()));
  Put16(b, 0x22, static_cast<uint32_t>(ins_num));
  Put16(b, 0x24, static_cast<uint32_t>(pat_num));
  Put16(b, 0x26, 0);
  Put16(b, 0x28, 0x1320);
  // Declares the samples unsigned, which the shift by 32768 further down must match.
  Put16(b, 0x2A, 2);
  PutText(b, 0x2C, "SCRM", 4);
  b[0x30] = 64;
  b[0x31] = m.speed;
  b[0x32] = m.tempo;
  b[0x33] = static_cast<uint8_t>(0x80 | (m.master_volume & 0x7F));
  b[0x34] = 16;
  // Announces the pan table that follows the pointers.
  b[0x35] = 252;
  // Channel settings: ST3's left channels are codes 0..7, right 8..15, each used once.
  // The pan table sets the real place; centred channels fill whichever side has room.
  std::vector<int> code(static_cast<size_t>(channels), -1);
  int left = 0, right = 8;
  for (int c = 0; c < channels; ++c) {
    if (m.pans[c] < 8) code[c] = left++;
    else if (m.pans[c] > 8) code[c] = right++;
  }
  // Centred channels wait until the sided ones have their codes: pans 0, 8, 15, 8 give codes 0, 1,
  // 8, 2.
  for (int c = 0; c < channels; ++c)
    if (code[c] < 0) code[c] = left < 8 ? left++ : right++;
  if (left > 8 || right > 16) throw std::runtime_error("s3m: more than 8 channels on one side");
  for (int c = 0; c < 32; ++c) b[0x40 + c] = c < channels ? static_cast<uint8_t>(code[c]) : 255;
  b.insert(b.end(), orders.begin(), orders.end());
  // Kept as an offset, because the vector may move as it grows.
  const size_t ins_ptr_at = b.size();
  b.resize(b.size() + 2 * ins_num, 0);
  const size_t pat_ptr_at = b.size();
  b.resize(b.size() + 2 * pat_num, 0);
  // Bit 0x20 marks the entry as set, so the low four bits are used as the pan.
  for (int c = 0; c < 32; ++c) b.push_back(c < channels ? static_cast<uint8_t>(0x20 | (m.pans[c] & 15)) : 0);
  PadTo16(b);

  // Instrument headers first, sample pointers filled in once the data is placed.
  std::vector<size_t> header_at(ins_num);
  for (size_t i = 0; i < ins_num; ++i) {
    header_at[i] = b.size();
    Put16(b, ins_ptr_at + 2 * i, static_cast<uint32_t>(b.size() / 16));
    b.resize(b.size() + 80, 0);
  }
  for (size_t i = 0; i < pat_num; ++i) {
    // Pattern pointers have 16 bits; sample pointers have 24, so the samples can go last.
    if (b.size() / 16 > 0xFFFF) throw std::runtime_error("s3m: patterns past 1 MiB");
    Put16(b, pat_ptr_at + 2 * i, static_cast<uint32_t>(b.size() / 16));
    const std::vector<uint8_t> packed = PackPattern(m.patterns[i]);
    b.insert(b.end(), packed.begin(), packed.end());
    PadTo16(b);
  }
  for (size_t i = 0; i < ins_num; ++i) {
    const Sample& s = m.samples[i];
    const size_t h = header_at[i];
    const uint32_t para = static_cast<uint32_t>(b.size() / 16);
    b[h] = 1;
    PutText(b, h + 1, s.filename, 12);
    b[h + 0x0D] = static_cast<uint8_t>(para >> 16);
    Put16(b, h + 0x0E, para & 0xFFFF);
    // Length and loop points count samples, not bytes.
    Put32(b, h + 0x10, static_cast<uint32_t>(s.pcm.size()));
    Put32(b, h + 0x14, s.looped ? s.loop_start : 0);
    Put32(b, h + 0x18, s.looped ? s.loop_end : 0);
    b[h + 0x1C] = s.volume;
    // Bit 0 is the loop and bit 2 marks 16-bit data: 5 when looped, otherwise 4.
    b[h + 0x1F] = static_cast<uint8_t>((s.looped ? 1 : 0) | 4);
    Put32(b, h + 0x20, s.c2spd);
    Put16(b, h + 0x28, 1);
    PutText(b, h + 0x30, s.name, 27);
    PutText(b, h + 0x4C, "SCRS", 4);
    for (int16_t v : s.pcm) {
      // Moves the signed range up to start at zero: -32768 becomes 0 and silence becomes 0x8000.
      const uint16_t u = static_cast<uint16_t>(static_cast<int32_t>(v) + 32768);
      b.push_back(static_cast<uint8_t>(u & 0xFF));
      b.push_back(static_cast<uint8_t>(u >> 8));
    }
    PadTo16(b);
  }
  return b;
}

}  // namespace compose
