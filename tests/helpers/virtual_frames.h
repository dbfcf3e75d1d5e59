// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual machine's frames of a whole run on some data, to hold a live picture
// (a window's, a web page's) against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace testing_support {

struct VirtualFrame {
  int64_t k;
  platform::DisplayMemory screen;
  platform::DacRegisters dac;
};

// Frames k0..k1 of a run of the demo on the files in `data`.
std::vector<VirtualFrame> VirtualFrames(const std::string& data, int64_t k0, int64_t k1);

}  // namespace testing_support
