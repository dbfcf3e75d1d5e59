// SPDX-License-Identifier: GPL-3.0-or-later
// The instruments, synthesized from nothing but a seed each.
#pragma once

#include <vector>

#include "s3m.h"

namespace compose {

// Each instrument is tuned so that S3M note (MIDI `root`) sounds at its concert pitch:
// the score converts MIDI notes to S3M notes by `48 + midi - root`.
struct Instrument {
  Sample sample;
  int root = 60;     // MIDI note heard when the S3M note is C-4
  int max_up = 0;    // highest interval above the root the score may use (alias-free)
};

enum InstrumentId : int {
  kKick = 1,
  kSnare,
  kHatClosed,
  kHatOpen,
  kCrash,
  kSwell,
  kBodhran,
  kBass,
  kDriveBass,
  kPad,
  kChoir,
  kWhistle,
  kHarp,
  kBell,
  kBoom,
  kInstrumentCount = kBoom
};

// All instruments in slot order (slot 1 first).
std::vector<Instrument> MakeInstruments();

}  // namespace compose
