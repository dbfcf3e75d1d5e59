// SPDX-License-Identifier: GPL-3.0-or-later
// --sync-report: how far the demo's polls and the sound were apart. Each row change a
// waiting loop of polls saw is kept with the moment it saw it; the sound says later
// when it played that sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/live/sound.h"
#include "platform/module_player.h"
#include "platform/pace.h"

namespace platform::live {

class SyncReport {
 public:
  explicit SyncReport(bool on) : on_(on) {}

  // The music starts or resumes: the next poll is no row change seen.
  void Restart() {
    last_index_ = -1;
    last_poll_t_ = -1;
  }
  // A poll at the virtual instant `poll`, made when the clock stood at `t`, answered row
  // `index` of the timeline, which starts at `sample`.
  void Polled(int64_t index, int64_t sample, int64_t poll, int64_t t, bool playing);
  // A hand-over picked the music up at `heard`; the sound's record of when it played
  // what starts afresh.
  void Resumed(const RowStart& heard, LiveSound& sound);
  // The first frame of jumped-to scene `scene` was published `ms` after the key.
  void Jumped(size_t scene, double ms) { jumps_.push_back({scene, ms}); }

  std::string Text(const VirtualPace& pace, LiveSound& sound);

 private:
  struct Seen {
    int64_t t_ns;
    int64_t sample;
    int64_t poll;  // the virtual machine's instant of the poll that saw it
  };
  struct Jump {
    size_t scene;
    double ms;  // from the key to the first frame of the scene
  };
  // Poll minus sound of the row changes seen so far.
  void Settle(LiveSound& sound);

  const bool on_;
  int64_t last_index_ = -1;
  int64_t last_poll_t_ = -1;
  std::vector<Seen> seen_;
  std::vector<double> seen_ms_;
  std::vector<double> seen_clock_ms_;  // the same, from the poll's instant
  std::vector<RowStart> resumed_;  // where each hand-over picked the music up
  std::vector<Jump> jumps_;
};

}  // namespace platform::live
