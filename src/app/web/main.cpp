// SPDX-License-Identifier: GPL-3.0-or-later
// The web program: the demo on the web machine, started by the page (page.js) once it
// has its click, with the work per frame timed as --stats times it.
#include <emscripten.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "app/stats.h"
#include "frame/demo.h"
#include "output/frame_hashes.h"
#include "platform/interrupt.h"
#include "platform/web/machine.h"
#include "scenes/scenes.h"

namespace {

EM_JS(void, js_scene, (const char* name), { FcPage.scene(UTF8ToString(name)); });
EM_JS(void, js_stats, (const char* table), { FcPage.statsTable(UTF8ToString(table)); });
// index.html?hashes: the run's --frame-hashes lines in FcPage.stats.hashes, to compare
// the page's frames with a native run's.
EM_JS(int, js_hashes_wanted, (), { return new URLSearchParams(location.search).has('hashes') ? 1 : 0; });
EM_JS(void, js_hashes, (const char* lines), { FcPage.stats.hashes = UTF8ToString(lines); });

class HashLines : public platform::FrameSink {
 public:
  void OnFrame(int64_t k, const platform::DisplayMemory& screen, const platform::DacRegisters& dac) override {
    char line[40];
    std::snprintf(line, sizeof line, "%lld %016llx\n", static_cast<long long>(k),
                  static_cast<unsigned long long>(chain_.Next(screen, dac)));
    lines += line;
  }
  std::string lines;

 private:
  platform::FrameHashChain chain_;
};

}  // namespace

// Runs the whole demo on the files in `data_dir` and returns its exit code.
extern "C" EMSCRIPTEN_KEEPALIVE int fc_run(const char* data_dir, int exact_keys) {
  const auto wall_start = std::chrono::steady_clock::now();
  platform::WebMachine web(exact_keys != 0);
  // A page has no CPU clock of its own thread: the wall clock, between the waits.
  app::WorkTimer timer(web, &std::chrono::steady_clock::now);
  web.AddFrameSink(&timer);
  HashLines hashes;
  const bool want_hashes = js_hashes_wanted() != 0;
  if (want_hashes) web.AddFrameSink(&hashes);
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
  if (want_hashes) js_hashes(hashes.lines.c_str());
  return code;
}
