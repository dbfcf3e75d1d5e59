// SPDX-License-Identifier: GPL-3.0-or-later
// Esc as a person presses it. The demo reads the key port only at its Esc tests (the
// cue waits and a few frame loops), so a short press between two tests, or during a
// fade, is lost on the exact port: the original wanted Esc held. In live play the port
// shows Esc from its key-down until the demo has acted on it, whatever the key does
// meanwhile; every Esc test that sees it ends the run, which stops the music, and the
// machine then calls Release. Only Esc is held: the 1 key and the rest stay levels.
// The virtual machine and its key script keep the exact reading.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/keys.h"

namespace platform {

class EscLatch {
 public:
  // A key event as the port takes it: a make code, or make | 0x80 for a release.
  // Called by the thread that owns the events.
  void Event(uint8_t code) {
    if (code == kKeyEsc) held_.store(true, std::memory_order_release);
  }
  // What the port shows, given the last event's code `level`. Called by the demo.
  uint8_t Read(uint8_t level) const { return held_.load(std::memory_order_acquire) ? kKeyEsc : level; }
  // The demo has acted on the press: the port shows the key's real state again.
  void Release() { held_.store(false, std::memory_order_release); }
  bool Held() const { return held_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> held_{false};
};

}  // namespace platform
