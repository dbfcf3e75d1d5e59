/*
 * Holds the last key event's byte and, unless exact, a one-shot Esc flag that a release leaves
 * alone; a read spends the flag first, so an Esc tapped between two reads is still returned once.
 */
#include "platform/keyboard_port.h"

#include "platform/keys.h"

namespace platform {

void KeyboardPort::Press(uint8_t make_code, bool repeat) {
  if (repeat) return;
  level_.store(make_code, std::memory_order_release);
  if (make_code == kKeyEsc && !exact_) esc_unread_.store(true, std::memory_order_release);
}

void KeyboardPort::Release(uint8_t make_code) {
  level_.store(static_cast<uint8_t>(make_code | kBreak), std::memory_order_release);
}

void KeyboardPort::FocusLost() {
  uint8_t v = level_.load(std::memory_order_acquire);
  // Zero means no event yet; a set break bit means already released.
  if (v != 0 && (v & kBreak) == 0) level_.store(static_cast<uint8_t>(v | kBreak), std::memory_order_release);
}

uint8_t KeyboardPort::Read() {
  if (esc_unread_.exchange(false, std::memory_order_acq_rel)) return kKeyEsc;
  return level_.load(std::memory_order_acquire);
}

}  // namespace platform
