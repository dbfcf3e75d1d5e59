// The shared types of the demo: pages, tables, palettes, the player's status.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "platform/machine.h"

namespace frame {

inline constexpr int kPageBytes = platform::kScreenBytes;  // 320 x 200
inline constexpr int kTableBytes = 10000;

using Page = platform::DisplayMemory;
using Table = std::array<uint8_t, kTableBytes>;

// 256 entries held as three planes; components are 6-bit register values.
struct Palette {
  std::array<uint8_t, 256> r{}, g{}, b{};
};

struct PlayInfo {
  uint16_t position = 0;
  uint16_t row = 0;
};

// Rounds to the nearest integer, halves away from zero.
inline long Round(double x) { return static_cast<long>(std::round(x)); }

}  // namespace frame
