// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as the module, for the heard player and the unheard one of headless
// runs: the start path either plays or fails with one of the kit's errors; then a few
// seconds of it are rendered and polled, or the player fails with a kit error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/module_player.h"

namespace {

void Play(const std::vector<uint8_t>& bytes, platform::ModulePlayer::Sound sound) {
  platform::ModulePlayer player(sound);
  try {
    player.LoadFromMemory(bytes);
  } catch (const platform::MusicError& e) {
    if (e.code < 0 || e.code > 37) __builtin_trap();
    return;
  }
  platform::RowTimeline timeline;
  try {
    while (player.Rendered() < 3 * platform::kSampleRate) {
      platform::ModulePlayer::Tick tick = player.RenderTick();
      if (tick.samples <= 0) __builtin_trap();  // time must always move on
      if (tick.row_start) timeline.Add({tick.start, tick.position, tick.row});
    }
  } catch (const platform::MusicError& e) {
    // A player that stops moving time on is a kit error, never a tick of nothing.
    if (e.code < 0 || e.code > 37) __builtin_trap();
  }
  timeline.At(player.Rendered());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  Play(bytes, platform::ModulePlayer::Sound::Heard);
  Play(bytes, platform::ModulePlayer::Sound::Unheard);
  return 0;
}
