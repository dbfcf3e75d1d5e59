// The keyboard data port as live play shows it (window and web page): the byte of the
// last key event, set-1 make codes on press and make | 0x80 on release. The demo reads
// Esc only at its cue waits, so a short press made between two of them would be lost;
// live play holds an Esc press for the demo until a read has seen it, then shows the
// key's real state again. Only Esc is held. The virtual machine keeps the exact level.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

class KeyboardPort {
 public:
  // exact: no Esc held for the demo, the plain level of the last event.
  explicit KeyboardPort(bool exact = false) : exact_(exact) {}

  // Typematic repeats change nothing: the byte already holds the key's make code.
  void Press(uint8_t make_code, bool repeat);
  void Release(uint8_t make_code);
  // A window or page that loses the keyboard will not see the releases: a held key
  // reads as released, so no Esc is left standing. A press not yet read stays held.
  void FocusLost();
  // May be called from another thread than the one that feeds the events.
  uint8_t Read();

 private:
  const bool exact_;
  std::atomic<uint8_t> level_{0};
  std::atomic<bool> esc_unread_{false};
};

}  // namespace platform
