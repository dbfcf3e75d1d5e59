// SPDX-License-Identifier: GPL-3.0-or-later
// The picture files: a 4-byte header, 256 palette entries of r, g, b (6-bit), then a
// run-length coded stream of the 64000 pixels. A byte other than 254 is one pixel; 254,
// n, v is n + 4 pixels of colour v. Bytes past the end of the file read as 26.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "frame/types.h"

namespace frame {

inline constexpr uint8_t kDpfRunToken = 254;
inline constexpr uint8_t kDpfPastEnd = 26;  // what a read past the end of the file gives
inline constexpr size_t kDpfHeaderBytes = 4;
inline constexpr size_t kDpfPaletteBytes = 768;

struct DpfStats {
  size_t bytes_read = 0;      // including the bytes read past the end
  size_t past_end_reads = 0;  // reads that found no byte and gave 26
  bool last_run_cut = false;  // the last token was a run that went past the last pixel
};

// Decodes a stream from `src` (anything with `uint8_t Next()`): each palette entry is
// handed to on_entry(i, r, g, b) in index order as it is read, then the pixels are
// written into `dest` (64000 bytes). Stops after the token that reaches 64000.
template <class Source, class OnEntry>
DpfStats DecodeDpfStream(Source& src, OnEntry&& on_entry, uint8_t* dest) {
  DpfStats stats;
  for (size_t i = 0; i < kDpfHeaderBytes; ++i) src.Next();
  for (int i = 0; i < 256; ++i) {
    uint8_t r = src.Next();
    uint8_t g = src.Next();
    uint8_t b = src.Next();
    on_entry(static_cast<uint8_t>(i), r, g, b);
  }
  uint16_t p = 0;  // at most 63999 + 259, so 16 bits never wrap
  while (p < kPageBytes) {
    uint8_t b = src.Next();
    if (b != kDpfRunToken) {
      dest[p] = b;
      ++p;
      continue;
    }
    uint8_t n = src.Next();
    uint8_t v = src.Next();
    uint16_t count = static_cast<uint16_t>(n + 4);
    // A run that would go past the last pixel is cut there.
    uint16_t end = static_cast<uint16_t>(p + count);
    uint16_t stop = end < kPageBytes ? end : static_cast<uint16_t>(kPageBytes);
    for (uint16_t o = p; o < stop; ++o) dest[o] = v;
    stats.last_run_cut = end > kPageBytes;
    p = end;
  }
  stats.bytes_read = src.BytesRead();
  stats.past_end_reads = src.PastEndReads();
  return stats;
}

// Bytes in memory as a source.
class DpfMemorySource {
 public:
  DpfMemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Next() {
    if (pos_ < size_) return data_[pos_++];
    ++pos_;
    ++past_end_;
    return kDpfPastEnd;
  }
  size_t BytesRead() const { return pos_; }
  size_t PastEndReads() const { return past_end_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  size_t past_end_ = 0;
};

struct DpfPicture {
  std::array<uint8_t, kDpfPaletteBytes> palette{};  // r, g, b per entry as read
  Page pixels{};
  DpfStats stats;
};

// The whole picture from bytes in memory (tools, tests, fuzzing). Inline, so that the
// tools read pictures without linking the demo.
inline DpfPicture DecodeDpf(const uint8_t* data, size_t size) {
  DpfPicture pic;
  DpfMemorySource src(data, size);
  pic.stats = DecodeDpfStream(
      src,
      [&pic](uint8_t i, uint8_t r, uint8_t g, uint8_t b) {
        pic.palette[3 * i] = r;
        pic.palette[3 * i + 1] = g;
        pic.palette[3 * i + 2] = b;
      },
      pic.pixels.data());
  return pic;
}

}  // namespace frame
