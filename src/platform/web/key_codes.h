// SPDX-License-Identifier: GPL-3.0-or-later
// The page's key events as the keyboard port sees them: a KeyboardEvent's `code` (the
// key's place on the keyboard, whatever the layout) to its set-1 make code.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Extended keys (E0 xx) give their last byte, as the port reads after the pair; a key
// with no set-1 code, or an event without a code, gives 0x39 ("other").
uint8_t Set1CodeOfDomCode(std::string_view code);

}  // namespace platform
