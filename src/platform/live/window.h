// SPDX-License-Identifier: GPL-3.0-or-later
// The live machine's window and renderer host: the main thread's side. It opens and
// closes the window when the demo thread asks, feeds the key port from the events and
// shows the newest frame the demo thread published.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

#include "platform/live/key_port.h"
#include "platform/live/sound.h"
#include "platform/live/machine.h"
#include "platform/machine.h"

namespace platform::live {

// What the demo thread and the main thread share. The frame is copied in and out under
// the lock; nobody draws while holding it.
struct Shared {
  enum class Request { kNone, kOpen, kClose };

  std::mutex mu;
  std::condition_variable cv;
  Request request = Request::kNone;
  bool request_done = false;
  std::string request_error;
  bool demo_done = false;
  std::string title_words;  // for the title of the window the request opens

  DisplayMemory screen{};
  DacRegisters dac{};
  uint64_t seq = 0;
  int64_t frame = 0;  // the retrace instant of the newest frame, as the virtual machine numbers it
  std::string note;  // a note for the window to show, new when note_seq moves
  uint64_t note_seq = 0;
  LiveSound* sound = nullptr;  // paused, turned down or muted by the player's keys

  KeyPort port;
  std::atomic<bool> closed{false};  // the window was closed
  std::atomic<int> jump{0};         // PageDown +1, PageUp -1, not yet taken by the demo thread
  std::atomic<int64_t> jump_key_ns{0};  // when the last of them came (SteadyNowNs)
  std::atomic<bool> window_open{false};
  std::atomic<bool> wake_pending{false};
  uint32_t wake_event = 0;

  // Wakes the main thread: from its condition wait without a window, from its event
  // wait with one.
  void Wake();
};

// Serves the window until the demo is done; the window is closed on return.
// Notes for the user (a window cut to fit the screen) go to `err`.
void ServeWindow(Shared& shared, const LiveConfig& config, std::ostream& err);

}  // namespace platform::live
