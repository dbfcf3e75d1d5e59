// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as the module: the start path either plays or fails with one of the
// kit's errors; then a few seconds of it are rendered and polled.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/module_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  platform::ModulePlayer player;
  try {
    player.LoadFromMemory(bytes);
  } catch (const platform::MusicError& e) {
    if (e.code < 0 || e.code > 37) __builtin_trap();
    return 0;
  }
  platform::RowTimeline timeline;
  while (player.Rendered() < 3 * platform::kSampleRate) {
    platform::ModulePlayer::Tick tick = player.RenderTick();
    if (tick.samples <= 0) __builtin_trap();  // time must always move on
    if (tick.row_start) timeline.Add({tick.start, tick.position, tick.row});
  }
  timeline.At(player.Rendered());
  return 0;
}
