// SPDX-License-Identifier: GPL-3.0-or-later
// Runs of the demo waiting at the start of a scene, for jumps without a wait on the
// page, as the window has them on threads. The page has one thread, so each run is a
// fiber of its own (emscripten's fibers, on Asyncify): the run on show, and beside it a
// run for the scene before it and one for the scene after it, each on a virtual
// machine of its own, fast-forwarded in short slices of the time the run on show
// sleeps, until it parks at the first frame of its scene. A jump puts the parked run
// on the web machine, which goes on from that very state (picture, colour registers,
// music); a jump to a scene with no run parked there takes the nearest run before it
// and fast-forwards it, giving the page its turns, as a later start does.
//
// Once the neighbours stand parked, the page's idle time parks a run at every other
// scene too, one at a time, the nearest ahead first: each is a run from the top of its
// own, so it stays valid whatever the run on show does, and runs at scenes passed stay
// for jumps back. A jump drops only the run that was on show.
//
// Every asynchronous wait of the page (FcPage.sleep) is made by the scheduler, on the
// program's own stack; a run only swaps back to it. Asyncify must therefore instrument
// the path from each run's entry to emscripten_fiber_swap as it does the path to the
// sleep: the demo's virtual Machine calls, the observer's std::function, the web
// machine's turn (a std::function), and dynCall_vi, through which the page enters a
// fiber the first time and rewinds it after. A build that restricts Asyncify
// (-sASYNCIFY_IGNORE_INDIRECT with an ASYNCIFY_ADD list) has to list those too.
#pragma once

#include <emscripten/fiber.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "frame/demo.h"
#include "platform/machine.h"
#include "platform/web/machine.h"

namespace app::web {

// What parking cost and did, for the page's statistics.
struct ParkingStats {
  int parked_jumps = 0;     // jumps that found their run parked at the scene
  int forwarded_jumps = 0;  // jumps that had to fast-forward a run there
  int runs = 0;             // runs started for parking
  int slices = 0;           // turns the parked runs were given
  double ms = 0;            // page time the parked runs took in all
  double longest_ms = 0;    // the longest of their turns
  int most_runs = 0;        // runs parked or on their way at once, at most
};

class ParkedRuns {
 public:
  // Called as the run on show begins a scene.
  using SceneShown = std::function<void(size_t index, const char* name)>;
  // The run on show calls `shown` (the web machine, perhaps through a wrapper that
  // times its work); jumps and the end of each run come through `web`.
  ParkedRuns(platform::WebMachine& web, platform::Machine& shown, const frame::DemoConfig& config,
             const std::vector<frame::Scene>& scenes, SceneShown on_scene);
  ~ParkedRuns();
  ParkedRuns(const ParkedRuns&) = delete;
  ParkedRuns& operator=(const ParkedRuns&) = delete;

  // Plays from scene `first` (0: the whole run), through any jumps, until a run ends;
  // its exit code (a MachineExit's, for Q).
  int Play(size_t first);
  const ParkingStats& Stats() const { return stats_; }

  class Run;

 private:
  friend class Run;
  // The run for `scene`: the one parked or on its way there, else the nearest before
  // it sent on (not `spare`'s), else one from the top.
  std::unique_ptr<Run> Take(size_t scene, size_t spare = 0);
  void Park(size_t now);
  // The scenes' runs are wanted in this order after the neighbours'.
  bool Neighbour(size_t scene) const;
  // The run the idle time goes on with (a neighbour's first), or null for none.
  Run* NextToWork();
  // Every scene but the one on show has its run parked.
  bool AllParked() const;
  // The parked runs' turn, until `until_ms` (page time).
  void WorkParked(double until_ms);

  platform::WebMachine& web_;
  platform::Machine& shown_;
  const frame::DemoConfig config_;
  const std::vector<frame::Scene>& scenes_;
  SceneShown on_scene_;
  std::vector<std::unique_ptr<Run>> runs_;  // parked or on their way
  size_t now_ = 0;                          // the scene on show
  bool moved_ = false;                      // since the last Park
  bool park_due_ = false;                   // at the next turn
  bool all_parked_told_ = false;            // since the last Park
  ParkingStats stats_;
  double credit_ms_ = 0;      // the parked runs' next turn
  double credit_at_ms_ = -1;  // page time it was last worked out

  emscripten_fiber_t main_;  // the scheduler: Play's own stack
  std::vector<char> main_async_stack_;
};

}  // namespace app::web
