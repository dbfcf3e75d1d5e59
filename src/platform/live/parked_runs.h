// SPDX-License-Identifier: GPL-3.0-or-later
// Runs of the demo waiting at the start of their scene, for jumps without a wait. At
// launch one run per scene fast-forwards, unseen, on a thread of its own to the first
// frame of its scene and parks there; a jump puts the parked run of its scene on the
// live machine, which goes on from that very state (picture, colour registers, music),
// and a fresh run for that scene starts parking in the background.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/live/machine.h"
#include "platform/machine.h"
#include "platform/virtual_machine.h"

namespace platform::live {

// What the live machine offers a run that is put on it.
class LiveSide : public Machine {
 public:
  // The display the window shows from now on: the run's own.
  virtual void Adopt(DisplayMemory& screen, DacRegisters& dac) = 0;
  // Goes on live from where a fast-forward stopped, in `mode`: the music player carries
  // on from the sample the virtual clock reached.
  virtual void TakeOver(uint8_t mode, VirtualMachine::MusicHandOver m) = 0;
  // Scene `index` of `count` begins (the jump keys go from there).
  virtual void SceneStarted(size_t index, size_t count) = 0;
};

// How a run put on the live machine ended.
struct RunEnd {
  bool jump = false;
  size_t target = 0;  // the scene to go on from, when jump
  int code = 0;
  std::string reason;  // a MachineExit's, for standard error
  std::exception_ptr failure;
};

class ParkedRuns {
 public:
  using Demo = std::function<int(Machine&, LiveStart&)>;
  // `scenes` scenes; the runs for 1..scenes-1 start parking now. Our own lines of a run
  // that failed unseen go to `err` when that run is played.
  ParkedRuns(LiveSide& live, const Demo& demo, size_t scenes, std::ostream& err);
  ~ParkedRuns();
  ParkedRuns(const ParkedRuns&) = delete;
  ParkedRuns& operator=(const ParkedRuns&) = delete;

  // Plays the run of scene `first` (0: the whole run, from the top) on the live machine
  // until it ends or jumps.
  RunEnd Play(size_t first);

  class Run;

 private:
  std::unique_ptr<Run> Start(size_t first);

  LiveSide& live_;
  const Demo& demo_;
  std::ostream& err_;
  std::vector<std::unique_ptr<Run>> parked_;  // by scene; [0] stays empty
};

}  // namespace platform::live
