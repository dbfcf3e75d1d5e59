// SPDX-License-Identifier: GPL-3.0-or-later
// Where a machine's frames and sound go: the outputs, the tests' logs. The machines
// hand them over; the program picks which.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

namespace platform {

// Receives every frame the virtual machine takes.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void OnFrame(int64_t k, const DisplayMemory& screen, const DacRegisters& dac) = 0;
};

// Receives the sound, in order, sample-exact with the frames (interleaved stereo).
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void OnAudio(const int16_t* frames, size_t count) = 0;
};

}  // namespace platform
