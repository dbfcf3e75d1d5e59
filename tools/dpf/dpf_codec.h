// SPDX-License-Identifier: GPL-3.0-or-later
// Writing picture files and reading PNG pictures for them: the shortest token stream,
// the moves that colour 254 needs, and the reduction of truecolour PNGs to 256 colours.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/types.h"

namespace dpf {

using Palette768 = std::array<uint8_t, 768>;  // r, g, b per entry, 6-bit

struct IndexedPicture {
  Palette768 palette{};
  frame::Page pixels{};
};

// What the encoder had to change so that the picture can be written.
struct EncodeReport {
  int moved_254_to = -1;       // colour 254 swapped with this index (palette and pixels)
  size_t nearest_pixels = 0;   // pixels of 254 given the nearest other colour instead
};

// The header our files carry; readers ignore it.
inline constexpr uint8_t kHeader[4] = {'D', 'P', 'F', 0x1A};

// The shortest stream the token rules allow. A stretch of fewer than four 254s has no
// form (except at the very end, where a run may be cut), so colour 254 is first moved
// to an index that is unused or only occurs in runs of four or more; only when there
// is none are those pixels mapped to the nearest colour.
std::vector<uint8_t> EncodeDpf(const IndexedPicture& picture, EncodeReport* report = nullptr);

// 8-bit component to the 6-bit register value, rounded: round(c * 63 / 255).
inline uint8_t To6(uint8_t c) { return static_cast<uint8_t>((c * 63 + 127) / 255); }

// A file or a PNG that cannot be used; `what` names it and says why.
struct PictureError {
  std::string what;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);                  // throws
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);  // throws

// A 320x200 PNG as read: an indexed one keeps its indexes and palette, a grey one its
// levels, anything else comes as RGB.
struct PngPicture {
  enum class Kind { Indexed, Grey, Rgb } kind = Kind::Rgb;
  std::vector<uint8_t> samples;        // one byte a pixel (Indexed, Grey) or three (Rgb)
  std::array<uint8_t, 768> plte8{};    // Indexed: the PLTE, 8-bit, zero past its end
  int plte_entries = 0;
};
PngPicture ReadPng(const std::string& path);  // throws PictureError

struct ConvertOptions {
  bool dither = false;  // error diffusion in the quantizer (costs bytes: fewer runs)
};
struct ConvertReport {
  bool quantized = false;  // truecolour with more than 256 colours went through the quantizer
  int colours = 0;         // colours in the palette made
};

// An indexed PNG keeps its indexes; a grey one uses the level as index over a grey
// ramp; a truecolour one keeps its colours when 256 are enough (6-bit, darkest first)
// and is reduced by the quantizer otherwise.
IndexedPicture PictureFromPng(const PngPicture& png, const ConvertOptions& options,
                              ConvertReport* report = nullptr);

}  // namespace dpf
