// SPDX-License-Identifier: GPL-3.0-or-later
// The shared types of the demo: pages, tables, palettes, the player's status.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "platform/machine.h"

namespace frame {

inline constexpr int kScreenWidth = platform::kScreenWidth;  // a row of a page
inline constexpr int kScreenHeight = platform::kScreenHeight;
inline constexpr int kPageBytes = platform::kScreenBytes;  // 320 x 200
inline constexpr int kTableBytes = 10000;

using Page = platform::DisplayMemory;
using Table = std::array<uint8_t, kTableBytes>;

// 256 entries held as three planes; components are 6-bit register values.
struct Palette {
  std::array<uint8_t, 256> r{}, g{}, b{};
};

// A part of a page, columns left..right-1 of rows top..bottom-1.
struct Rect {
  int left, top, right, bottom;
};

struct PlayInfo {
  uint16_t position = 0;
  uint16_t row = 0;
};

// Rounds to the nearest integer, halves away from zero, the same on every C library
// (mingw-w64's round gives 1 for the largest double below 0.5). For any x an int64_t
// holds the truncation is exact and so is x minus it, which says where the half lies.
constexpr int64_t Round(double x) {
  int64_t t = static_cast<int64_t>(x);
  const double rest = x - static_cast<double>(t);
  if (rest >= 0.5) ++t;
  if (rest <= -0.5) --t;
  return t;
}

}  // namespace frame
