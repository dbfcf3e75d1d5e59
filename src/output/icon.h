// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon, for the desktop entry and the window: a square from the middle
// of a 320x200 picture, reduced by averaging to size x size, RGBA.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// `pixels`: 64000 colour indexes; `palette`: 768 six-bit components.
std::vector<uint8_t> IconRgba(const uint8_t* pixels, const uint8_t* palette, int size);

}  // namespace platform
