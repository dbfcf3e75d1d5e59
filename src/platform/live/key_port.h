// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard data port of the live machine: SDL key events become the byte the
// controller would hold, set-1 make codes on press and make | 0x80 on release.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/esc_latch.h"

namespace platform {

// The set-1 make code of an SDL scancode. Extended keys (E0 xx) give their last byte,
// as the port reads after the pair; a key with no set-1 code gives 0x39 ("other").
uint8_t Set1Code(int sdl_scancode);

// A level, not a queue: reading never takes anything away. Written by the thread that
// owns the events, read by the demo.
class KeyPort {
 public:
  // Typematic repeats change nothing: the byte already holds the key's make code.
  void Press(int sdl_scancode, bool repeat);
  void Release(int sdl_scancode);
  // A window that loses the keyboard will not see the releases: a held key reads as
  // released, so no Esc is left standing.
  void FocusLost();
  uint8_t Read() const {
    uint8_t level = level_.load(std::memory_order_acquire);
    return latch_on_ ? esc_.Read(level) : level;
  }

  // Live play holds an Esc press until the demo has acted on it (see EscLatch); set
  // before the demo starts. Off, the port is the exact level.
  void LatchEsc(bool on) { latch_on_ = on; }
  // The demo has acted on Esc (the music stopped).
  void ReleaseEsc() { esc_.Release(); }

 private:
  std::atomic<uint8_t> level_{0};
  bool latch_on_ = false;
  EscLatch esc_;
};

}  // namespace platform
