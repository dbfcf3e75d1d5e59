// SPDX-License-Identifier: GPL-3.0-or-later
// A whole run on the virtual machine as fast as it goes, with --stats' table, the work
// timed by the wall clock as the page times it; built natively (target paced_run) and
// with the page's flags for node (the web build's target web_paced_run), so the web
// build's code can be set against the native one without a browser.
//   usage: paced_run DATA [MS]        node web_paced_run.js DATA [MS]
// MS: sleep that long after every retrace, as the page sleeps until the next one (a
// thread that slept comes back to a processor that did other work meanwhile).
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <thread>
#endif

#include "app/stats.h"
#include "frame/demo.h"
#include "platform/interrupt.h"
#include "platform/virtual_machine.h"
#include "scenes/scenes.h"

namespace {

#ifdef __EMSCRIPTEN__
// The page's wait, so that the build's Asyncify has the same import to plan around.
EM_ASYNC_JS(void, js_turn, (), { await null; });
EM_JS(void, js_nap, (double ms), {
  if (!globalThis.fcNap) globalThis.fcNap = new Int32Array(new SharedArrayBuffer(4));
  Atomics.wait(globalThis.fcNap, 0, 0, ms);
});
// As the page's: performance.now() itself (steady_clock::now() costs a trampoline here).
app::WorkTimer::Clock::time_point Now() {
  return app::WorkTimer::Clock::time_point(std::chrono::duration_cast<app::WorkTimer::Clock::duration>(
      std::chrono::duration<double, std::milli>(emscripten_get_now())));
}
#else
void js_turn() {}
void js_nap(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }
app::WorkTimer::Clock::time_point Now() { return app::WorkTimer::Clock::now(); }
#endif

// Counts the demo's waits and polls (each crosses the same layers on the page) and
// sleeps after a retrace when asked to; outside the timed work.
class Pacer : public platform::Machine {
 public:
  Pacer(platform::Machine& inner, double nap_ms) : inner_(inner), nap_ms_(nap_ms) {}
  platform::DisplayMemory& Screen() override { return inner_.Screen(); }
  void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) override { inner_.WriteDac(index, r, g, b); }
  void SetMode(uint8_t mode) override { inner_.SetMode(mode); }
  void WaitRetrace() override {
    ++waits;
    inner_.WaitRetrace();
    if (nap_ms_ > 0) js_nap(nap_ms_);
  }
  uint8_t ReadKeyboardPort() override { return inner_.ReadKeyboardPort(); }
  void StartMusic(const std::string& path) override { inner_.StartMusic(path); }
  platform::MusicStatus PollMusic() override {
    ++polls;
    return inner_.PollMusic();
  }
  void StopMusic() override { inner_.StopMusic(); }
  bool MusicPlaying() const override { return inner_.MusicPlaying(); }
  void ConsoleWrite(std::string_view text) override { inner_.ConsoleWrite(text); }
  long waits = 0, polls = 0;

 private:
  platform::Machine& inner_;
  const double nap_ms_;
};

}  // namespace

int main(int argc, char** argv) {
  js_turn();
  const auto wall_start = std::chrono::steady_clock::now();
  std::ostringstream console;
  platform::VirtualMachine vm(console);
  Pacer pacer(vm, argc > 2 ? std::atof(argv[2]) : 0);
  app::WorkTimer timer(pacer, &Now);
  vm.AddFrameSink(&timer);
  frame::DemoConfig config;
  config.data_dir = argc > 1 ? argv[1] : "data";
  int code;
  try {
    code = frame::RunDemo(timer, config, scenes::DemoScenes(),
                          [&](size_t, const char* name) { timer.SceneStarted(name); });
  } catch (const platform::MachineExit& e) {
    code = e.code;
  }
  timer.Stop();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  app::WriteStatsTable(std::cerr, timer.Scenes(), static_cast<double>(vm.Time()) / platform::kSampleRate,
                       wall, wall, 0);
  std::cerr << "waits " << pacer.waits << ", polls " << pacer.polls << "\n";
  return code;
}
