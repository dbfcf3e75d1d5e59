// SPDX-License-Identifier: GPL-3.0-or-later
// The web program: the demo on the web machine, started by the page (page.js) once it
// has its click, with the work per frame timed as --stats times it.
#include <emscripten.h>

#include <chrono>
#include <sstream>

#include "app/stats.h"
#include "frame/demo.h"
#include "platform/interrupt.h"
#include "platform/web/machine.h"
#include "scenes/scenes.h"

namespace {

EM_JS(void, js_scene, (const char* name), { FcPage.scene(UTF8ToString(name)); });
EM_JS(void, js_stats, (const char* table), { FcPage.statsTable(UTF8ToString(table)); });

}  // namespace

// Runs the whole demo on the files in `data_dir` and returns its exit code.
extern "C" EMSCRIPTEN_KEEPALIVE int fc_run(const char* data_dir, int exact_keys) {
  const auto wall_start = std::chrono::steady_clock::now();
  platform::WebMachine web(exact_keys != 0);
  // A page has no CPU clock of its own thread: the wall clock, between the waits.
  app::WorkTimer timer(web, &std::chrono::steady_clock::now);
  web.AddFrameSink(&timer);
  frame::DemoConfig config;
  config.data_dir = data_dir;
  int code;
  try {
    code = frame::RunDemo(timer, config, scenes::DemoScenes(), [&](size_t, const char* name) {
      timer.SceneStarted(name);
      js_scene(name);
    });
  } catch (const platform::MachineExit& e) {
    code = e.code;  // Q: the music is stopped and text mode is back
  }
  timer.Stop();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  std::ostringstream table;
  app::WriteStatsTable(table, timer.Scenes(), static_cast<double>(web.Now()) / platform::kSampleRate, wall, wall, 0);
  js_stats(table.str().c_str());
  return code;
}
