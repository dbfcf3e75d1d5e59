#include "platform/keyboard_port.h"

namespace platform {

namespace {

constexpr uint8_t kEscMake = 0x01;
constexpr uint8_t kBreakBit = 0x80;

}  // namespace

void KeyboardPort::Press(uint8_t make_code, bool repeat) {
  if (repeat) return;
  level_.store(make_code, std::memory_order_release);
  if (make_code == kEscMake && !exact_) esc_unread_.store(true, std::memory_order_release);
}

void KeyboardPort::Release(uint8_t make_code) {
  level_.store(static_cast<uint8_t>(make_code | kBreakBit), std::memory_order_release);
}

void KeyboardPort::FocusLost() {
  uint8_t v = level_.load(std::memory_order_acquire);
  if (v != 0 && (v & kBreakBit) == 0) level_.store(static_cast<uint8_t>(v | kBreakBit), std::memory_order_release);
}

uint8_t KeyboardPort::Read() {
  if (esc_unread_.exchange(false, std::memory_order_acq_rel)) return kEscMake;
  return level_.load(std::memory_order_acquire);
}

}  // namespace platform
