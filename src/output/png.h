// SPDX-License-Identifier: GPL-3.0-or-later
// PNG files, read and written in one place. libpng's own complaints never reach the
// console: its errors become PngError or OutputError with the file's name, and its
// warnings are dropped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/output_error.h"
#include "platform/machine.h"

namespace output {

struct PngImage {
  enum class Kind { Indexed, Grey, Rgb, Rgba };
  Kind kind = Kind::Rgb;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;   // rows top to bottom: 1, 1, 3 or 4 bytes a pixel
  std::vector<uint8_t> palette;  // Indexed: r, g, b per entry, 8-bit
  // Written as pHYs: the shape of one pixel, width to height (5:6 for a 320x200
  // picture shown at 4:3); 0 writes none.
  int aspect_x = 0, aspect_y = 0;
  int compression = -1;  // zlib level; -1: libpng's default

  static int Channels(Kind kind) { return kind == Kind::Rgb ? 3 : kind == Kind::Rgba ? 4 : 1; }
};

// A PNG that cannot be read; `what` names the file and says why. A picture refused
// for its size gives that size.
struct PngError {
  std::string what;
  int width = 0, height = 0;
};

// Reads a PNG as 8 bits a sample: a palette picture keeps its indexes and palette, a
// grey one its levels, a colour one comes as RGB. Transparency is dropped. Pictures of
// more than `max_pixels` are refused before any memory is taken for them.
PngImage ReadPng(const std::string& path, size_t max_pixels = 4096 * 4096);  // throws PngError

// Throws OutputError. The FILE form writes to an open file and leaves it open;
// `name` is the file's name for the message.
void WritePng(const std::string& path, const PngImage& image);
void WritePng(FILE* f, const std::string& name, const PngImage& image);

// A 320x200 frame as an 8-bit indexed PNG: its 256 registers, expanded to 8 bits, as
// PLTE, and the pixel aspect of the 4:3 display (5:6) as pHYs.
void WriteIndexedPng(const std::string& path, const uint8_t* pixels, const platform::DacRegisters& dac);

}  // namespace output
