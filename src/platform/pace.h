// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual machine's time, kept on a live clock. Retrace waits end on retrace
// instants and polls are 63 samples apart, as there; the live machine sleeps until its
// clock reaches each one. A wait or poll that comes late (the demo thread woke late on
// a busy machine) is made up: the next ones end at once, on the instants that were
// missed, until the time has caught up with the clock. So a frame loop runs as many
// passes between two cues as on the virtual machine, and its random draws and its
// picture stay the same. Further behind than a second, the time jumps to the clock and
// the frames in between are dropped.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace platform {

class VirtualPace {
 public:
  static constexpr int64_t kCatchUpFrames = 70;

  int64_t Time() const { return tv_; }
  void Set(int64_t t) { tv_ = t; }

  // The instant the next retrace wait ends at, the clock standing at `now`; the wait
  // sleeps until the clock reaches it, then calls Reach with it.
  int64_t NextRetrace(int64_t now) {
    Resync(now);
    return (tv_ / kSamplesPerRetrace + 1) * kSamplesPerRetrace;
  }
  // The instant the next music poll answers for.
  int64_t NextPoll(int64_t now) {
    Resync(now);
    return tv_ + kSamplesPerPoll;
  }
  void Reach(int64_t t) { tv_ = t; }

  // How often the time fell too far behind, and the retraces it skipped then.
  int Resyncs() const { return resyncs_; }
  int64_t DroppedFrames() const { return dropped_; }

 private:
  void Resync(int64_t now) {
    if (now - tv_ <= kCatchUpFrames * kSamplesPerRetrace) return;
    ++resyncs_;
    dropped_ += now / kSamplesPerRetrace - tv_ / kSamplesPerRetrace;
    tv_ = now;
  }

  int64_t tv_ = 0;
  int resyncs_ = 0;
  int64_t dropped_ = 0;
};

}  // namespace platform
