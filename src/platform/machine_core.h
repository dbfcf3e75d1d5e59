// SPDX-License-Identifier: GPL-3.0-or-later
// What every machine has alike: display memory, the colour registers and the mode, and
// for a machine that shows its picture, the once-per-retrace publish of it.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace platform {

class MachineCore {
 public:
  DisplayMemory& Screen() { return screen_; }
  const DisplayMemory& Screen() const { return screen_; }
  const DacRegisters& Dac() const { return dac_; }
  uint8_t Mode() const { return mode_; }

  // The DAC keeps the low 6 bits.
  void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    dac_[3 * index] = r & 63;
    dac_[3 * index + 1] = g & 63;
    dac_[3 * index + 2] = b & 63;
  }
  // The BIOS mode set: a cleared screen and the default colour registers.
  void SetMode(uint8_t mode) {
    mode_ = mode;
    screen_.fill(0);
    dac_ = DefaultDac();
  }

  // What differs from the picture shown last. A fade changes only the registers, a
  // flight only the screen.
  struct Changed {
    bool screen = false;
    bool dac = false;
    explicit operator bool() const { return screen || dac; }
  };

  // Retrace `k` reached: in graphics mode, once per retrace, `show(k, changed)` with
  // what differs from the picture shown last (a copy is kept only of that).
  template <class Show>
  void PublishDue(int64_t k, Show&& show) {
    if (mode_ != kGraphicsMode || k <= last_k_) return;
    last_k_ = k;
    Changed changed{!published_ || screen_ != shown_screen_, !published_ || dac_ != shown_dac_};
    published_ = true;
    if (changed.screen) shown_screen_ = screen_;
    if (changed.dac) shown_dac_ = dac_;
    show(k, changed);
  }
  // The retraces count on from `k` (a new clock); `afresh`: the next one is shown
  // whether or not the picture changed.
  void RestartRetraces(int64_t k, bool afresh = false) {
    last_k_ = k;
    if (afresh) ShowAfresh();
  }
  // The next retrace is shown whole, whether or not the picture changed.
  void ShowAfresh() { published_ = false; }

 private:
  DisplayMemory screen_{};
  DacRegisters dac_{};
  uint8_t mode_ = kTextMode;

  int64_t last_k_ = 0;
  bool published_ = false;
  DisplayMemory shown_screen_{};
  DacRegisters shown_dac_{};
};

// Sleeps until the clock reaches `sample`: `now()` reads the clock (and may throw to
// end the wait), `sleep(left)` rests for about the `left` samples to go.
template <class Now, class Sleep>
void SleepUntil(int64_t sample, Now&& now, Sleep&& sleep) {
  for (;;) {
    const int64_t t = now();
    if (t >= sample) return;
    sleep(sample - t);
  }
}

}  // namespace platform
