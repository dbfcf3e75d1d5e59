// SPDX-License-Identifier: GPL-3.0-or-later
// The web build's code on the virtual machine, under node: a whole run as fast as it
// goes, with --stats' table, so the page's own work can be set against the native
// build's without a browser and in a few seconds. Built with the page's flags
// (cmake/web.cmake, target web_headless); `node web_headless.js DATA`.
#include <emscripten.h>

#include <chrono>
#include <iostream>
#include <sstream>

#include "app/stats.h"
#include "frame/demo.h"
#include "platform/interrupt.h"
#include "platform/virtual_machine.h"
#include "scenes/scenes.h"

namespace {
// The page's wait, so that the build's Asyncify has the same import to plan around.
EM_ASYNC_JS(void, js_turn, (), { await null; });
// As the page's: performance.now() itself (steady_clock::now() costs a trampoline here).
app::WorkTimer::Clock::time_point Now() {
  return app::WorkTimer::Clock::time_point(std::chrono::duration_cast<app::WorkTimer::Clock::duration>(
      std::chrono::duration<double, std::milli>(emscripten_get_now())));
}

// How often the demo calls the machine's waits: each call crosses the same layers on
// the page, where a wait may also give the browser its turn.
class Counter : public platform::Machine {
 public:
  explicit Counter(platform::Machine& inner) : inner_(inner) {}
  platform::DisplayMemory& Screen() override { return inner_.Screen(); }
  void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) override { inner_.WriteDac(index, r, g, b); }
  void SetMode(uint8_t mode) override { inner_.SetMode(mode); }
  void WaitRetrace() override {
    ++waits;
    inner_.WaitRetrace();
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
};
}  // namespace

int main(int argc, char** argv) {
  js_turn();
  const auto wall_start = std::chrono::steady_clock::now();
  std::ostringstream console;
  platform::VirtualMachine vm(console);
  Counter counter(vm);
  app::WorkTimer timer(counter, &Now);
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
  std::cerr << "waits " << counter.waits << ", polls " << counter.polls << "\n";
  return code;
}
