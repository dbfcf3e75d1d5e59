// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon, for the desktop entry and the window: a 320x200 picture reduced
// by averaging to its 4:3 shape, size wide, in a size x size RGBA square whose rows
// above and below are transparent.
#pragma once

#include <cstdint>
#include <vector>

namespace output {

// `pixels`: 64000 colour indexes; `palette`: 768 six-bit components.
std::vector<uint8_t> IconRgba(const uint8_t* pixels, const uint8_t* palette, int size);

}  // namespace output
