// SPDX-License-Identifier: GPL-3.0-or-later
// The set-1 scan codes the demo reads from the keyboard data port, and the bit that
// marks a release. The scenes, the key script and the live key port share these.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint8_t kKeyEsc = 0x01;
inline constexpr uint8_t kKeyOne = 0x02;
// A key the demo does not ask for; what the live port gives for keys without a code.
inline constexpr uint8_t kKeyOther = 0x39;
inline constexpr uint8_t kBreak = 0x80;

}  // namespace platform
