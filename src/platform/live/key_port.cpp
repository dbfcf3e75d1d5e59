// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/live/key_port.h"

#include <SDL_scancode.h>

#include "platform/key_table.h"
#include "platform/keys.h"

namespace platform {

// SDL's scancodes are the keys' USB usages.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_ESCAPE == 0x29 && SDL_SCANCODE_KP_0 == 0x62 &&
              SDL_SCANCODE_INTERNATIONAL3 == 0x89 && SDL_SCANCODE_LCTRL == 0xE0 && SDL_SCANCODE_RGUI == 0xE7);

uint8_t Set1Code(int sdl_scancode) { return Set1CodeOfUsbUsage(sdl_scancode); }

void KeyPort::Press(int sdl_scancode, bool repeat) {
  // A repeat let through would set the Esc latch again after ReleaseEsc while the key is still
  // down.
  if (repeat) return;
  const uint8_t code = Set1Code(sdl_scancode);
  esc_.Event(code);
  level_.store(code, std::memory_order_release);
}

void KeyPort::Release(int sdl_scancode) {
  // The latch is left alone: a short Esc tap ends with level 0x01 | 0x80 = 0x81, yet with latching
  // on Read gives 0x01 until ReleaseEsc.
  level_.store(static_cast<uint8_t>(Set1Code(sdl_scancode) | kBreak), std::memory_order_release);
}

void KeyPort::FocusLost() {
  uint8_t v = level_.load(std::memory_order_acquire);
  // 0 means no event yet; marking it would store 0x80, the release of no key.
  if (v != 0 && (v & kBreak) == 0) level_.store(static_cast<uint8_t>(v | kBreak), std::memory_order_release);
}

}  // namespace platform
