// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/machine.h"

namespace platform {

namespace {

// The VGA BIOS palette for mode 0x13: 16 CGA colours, a 16-step grey ramp, nine
// 24-hue wheels (three brightnesses at three saturations), eight blacks.
DacRegisters BuildDefaultDac() {
  DacRegisters dac{};
  static const uint8_t kCga[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static const uint8_t kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  static const uint8_t kWheels[9][5] = {
      {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  int i = 0;
  for (const auto& c : kCga) {
    dac[3 * i] = c[0], dac[3 * i + 1] = c[1], dac[3 * i + 2] = c[2];
    ++i;
  }
  for (uint8_t g : kGrey) {
    dac[3 * i] = dac[3 * i + 1] = dac[3 * i + 2] = g;
    ++i;
  }
  for (const auto& s : kWheels) {
    // Blue, up to magenta, red, yellow, green, cyan and back toward blue.
    for (int h = 0; h < 24; ++h) {
      int seg = h / 4, k = h % 4;
      uint8_t up = s[k], down = s[4 - k], lo = s[0], hi = s[4];
      uint8_t r = 0, g = 0, b = 0;
      switch (seg) {
        case 0: r = up, g = lo, b = hi; break;
        case 1: r = hi, g = lo, b = down; break;
        case 2: r = hi, g = up, b = lo; break;
        case 3: r = down, g = hi, b = lo; break;
        case 4: r = lo, g = hi, b = up; break;
        default: r = lo, g = down, b = hi; break;
      }
      dac[3 * i] = r, dac[3 * i + 1] = g, dac[3 * i + 2] = b;
      ++i;
    }
  }
  return dac;  // entries 248..255 stay black
}

}  // namespace

const DacRegisters& DefaultDac() {
  static const DacRegisters dac = BuildDefaultDac();
  return dac;
}

}  // namespace platform
