// SPDX-License-Identifier: GPL-3.0-or-later
// Where the 320x200 picture goes in a window: 4:3 (pixels 5:6), centred, letterboxed,
// and the per-axis taps that scale it with sharp, integer or nearest pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace platform {

enum class Scaling {
  kSharp,    // nearest to a whole multiple, then linear to the viewport
  kInteger,  // the largest whole multiple of the rows that fits, nearest
  kNearest,  // nearest straight to the viewport
  kCrt,      // a VGA monitor's look through a shader, placed as sharp is (crt_gl.h)
};

// Throws std::invalid_argument for a name other than sharp, integer, nearest, crt.
Scaling ParseScaling(const std::string& name);

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct Viewport {
  Rect dst;            // where the picture lands in the output; the rest is black
  int prescale_x = 1;  // sharp: the whole multiple that nearest scales to first, at or
                       // just above the viewport
  int prescale_y = 1;
};

// For an output of out_w x out_h physical pixels.
Viewport ComputeViewport(int out_w, int out_h, Scaling scaling);

struct WindowSize {
  int w = 0, h = 0;
};

// The window for a wanted 4:3 size where avail_w x avail_h is free on the display: the
// wanted size when it fits (or the space is unknown, 0), else the largest 4:3 that does.
WindowSize FitWindow(WindowSize want, int avail_w, int avail_h);

// One output pixel along an axis: a blend of source pixels a and b, `w` of 256 from b.
struct Tap {
  uint16_t a;
  uint16_t b;
  uint16_t w;
};

// The taps of `dst` output pixels from `src` source pixels. prescale 0: nearest;
// k >= 1: nearest to src*k, then linear to dst (with src*k >= dst only the pixels at
// source edges blend, at most one per edge).
std::vector<Tap> AxisTaps(int src, int dst, int prescale);

// 6-bit DAC registers to 0xFFRRGGBB, expanded as the PNG frames are.
void PaletteToArgb(const DacRegisters& dac, uint32_t out[256]);

// Scales one frame into `out` (dst_w x dst_h pixels, `pitch` bytes a row) through the
// taps; `row` is scratch of at least 200 * dst_w pixels.
void ScaleFrame(const DisplayMemory& screen, const uint32_t argb[256], const std::vector<Tap>& taps_x,
                const std::vector<Tap>& taps_y, uint32_t* out, int pitch, std::vector<uint32_t>& row);

}  // namespace platform
