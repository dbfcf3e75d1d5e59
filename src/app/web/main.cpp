// SPDX-License-Identifier: GPL-3.0-or-later
// The web program: the demo on the web machine, started by the page (page.js) once it
// has its click, with the work per frame timed as --stats times it.
#include <emscripten.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "app/stats.h"
#include "app/web/parked_runs.h"
#include "frame/demo.h"
#include "output/frame_hashes.h"
#include "platform/interrupt.h"
#include "platform/web/machine.h"
#include "scenes/scenes.h"

namespace {

EM_JS(void, js_scene, (const char* name, int index), { FcPage.scene(UTF8ToString(name), index); });
EM_JS(void, js_stats, (const char* table), { FcPage.statsTable(UTF8ToString(table)); });
// index.html?hashes: the run's --frame-hashes lines in FcPage.stats.hashes, to compare
// the page's frames with a native run's.
EM_JS(int, js_hashes_wanted, (), { return new URLSearchParams(location.search).has('hashes') ? 1 : 0; });
EM_JS(void, js_hashes, (const char* lines), { FcPage.stats.hashes = UTF8ToString(lines); });
// The run's exit code: the runs' fibers leave fc_run's own return value to the last
// of them to finish, so the page reads it here.
EM_JS(void, js_exit_code, (int code), { FcPage.exitCode = code; });
EM_JS(void, js_parking,
      (int parked, int forwarded, int runs, int most_runs, int slices, double ms, double longest_ms), {
  FcPage.stats.parking = {parkedJumps: parked, forwardedJumps: forwarded, runs: runs, mostRuns: most_runs,
                          slices: slices, ms: ms, longestSliceMs: longest_ms};
});

// The work timer's clock: performance.now() itself. libc++'s steady_clock::now() reaches
// it from inside a noexcept function, through a JavaScript trampoline each time.
app::WorkTimer::Clock::time_point PageNow() {
  return app::WorkTimer::Clock::time_point(std::chrono::duration_cast<app::WorkTimer::Clock::duration>(
      std::chrono::duration<double, std::milli>(emscripten_get_now())));
}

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
  output::FrameHashChain chain_;
};

}  // namespace

// The scenes' keys, one a line, the title card's first: the page's chapters.
extern "C" EMSCRIPTEN_KEEPALIVE const char* fc_scene_keys() {
  static std::string keys;
  if (keys.empty()) {
    for (const frame::Scene& s : scenes::DemoScenes()) keys += frame::SceneKey(s.name) + "\n";
  }
  return keys.c_str();
}

// The scene a ?scene= value names (its key or number), as --scene takes it; -1 for none.
extern "C" EMSCRIPTEN_KEEPALIVE int fc_find_scene(const char* key_or_number) {
  return frame::FindScene(scenes::DemoScenes(), key_or_number ? key_or_number : "");
}

// Runs the demo on the files in `data_dir` from scene `first_scene` (0: the whole run),
// through PageDown, PageUp and chapters, and returns its exit code. Each start is a run
// of its own on a fiber (parked_runs.h); this is their scheduler, and the one that
// waits for the page.
extern "C" EMSCRIPTEN_KEEPALIVE int fc_run(const char* data_dir, int exact_keys, int first_scene) {
  const auto wall_start = std::chrono::steady_clock::now();
  platform::WebMachine web(exact_keys != 0);
  // A page has no CPU clock of its own thread: the wall clock, between the waits.
  app::WorkTimer timer(web, &PageNow);
  web.AddFrameSink(&timer);
  HashLines hashes;
  const bool want_hashes = js_hashes_wanted() != 0;
  if (want_hashes) web.AddFrameSink(&hashes);
  frame::DemoConfig config;
  config.data_dir = data_dir;
  app::web::ParkedRuns runs(web, timer, config, scenes::DemoScenes(), [&](size_t index, const char* name) {
    timer.SceneStarted(name);
    js_scene(name, static_cast<int>(index));
  });
  const int code = runs.Play(first_scene > 0 ? static_cast<size_t>(first_scene) : 0);
  timer.Stop();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  std::ostringstream table;
  app::WriteStatsTable(table, timer.Scenes(), static_cast<double>(web.Now()) / platform::kSampleRate, wall, wall, 0);
  js_stats(table.str().c_str());
  if (want_hashes) js_hashes(hashes.lines.c_str());
  const app::web::ParkingStats& p = runs.Stats();
  js_parking(p.parked_jumps, p.forwarded_jumps, p.runs, p.most_runs, p.slices, p.ms, p.longest_ms);
  js_exit_code(code);
  return code;
}
