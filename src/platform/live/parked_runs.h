// SPDX-License-Identifier: GPL-3.0-or-later
// Runs of the demo waiting at the start of a scene, for jumps without a wait. Beside
// the run in the window, a run for the scene before it and one for the scene after it
// each fast-forward, unseen, on a thread of their own to the first frame of their scene
// and park there; a jump puts the parked run on the live machine, which goes on from
// that very state (picture, colour registers, music). As the window's run passes into
// the next scene, the parked runs go on unseen to the new neighbours and park again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/live/machine.h"
#include "platform/machine.h"
#include "platform/machine_core.h"
#include "platform/virtual_machine.h"

namespace platform::live {

// What the live machine offers a run that is put on it.
class LiveSide : public Machine {
 public:
  // The display the window shows from now on: the run's own, with its mode.
  virtual void Adopt(MachineCore& display) = 0;
  // Goes on live from where a fast-forward stopped, in the adopted display's mode: the
  // music player carries on from the sample the virtual clock reached.
  virtual void TakeOver(VirtualMachine::MusicHandOver m) = 0;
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
  // `scenes` scenes. Our own lines of a run that failed unseen go to `err` when that run
  // is played.
  ParkedRuns(LiveSide& live, const Demo& demo, size_t scenes, std::ostream& err);
  ~ParkedRuns();
  ParkedRuns(const ParkedRuns&) = delete;
  ParkedRuns& operator=(const ParkedRuns&) = delete;

  // Plays a run from scene `first` (0: the whole run, from the top) on the live machine
  // until it ends or jumps.
  RunEnd Play(size_t first);

  class Run;

 private:
  friend class Run;
  // From the run in the window: scene `index` begins; the run ended.
  void Note(size_t index);
  void Ended();
  // The run that reaches `scene` soonest: parked there, or the nearest one before it sent
  // on, or a new one. Out of runs_.
  std::unique_ptr<Run> Take(size_t scene);
  // Runs parked at the neighbours of scene `now`; the others are given up.
  void Park(size_t now);

  LiveSide& live_;
  const Demo& demo_;
  const size_t scenes_;
  std::ostream& err_;
  std::vector<std::unique_ptr<Run>> runs_;  // parked or on their way

  std::mutex mu_;
  std::condition_variable cv_;
  size_t now_ = 0;          // the scene of the run in the window
  bool moved_ = false;      // since the last Park
  bool ended_ = false;      // the run in the window ended
};

}  // namespace platform::live
