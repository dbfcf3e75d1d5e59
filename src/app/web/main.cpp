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
#include "platform/virtual_machine.h"
#include "platform/web/machine.h"
#include "scenes/scenes.h"

namespace {

EM_JS(void, js_scene, (const char* name), { FcPage.scene(UTF8ToString(name)); });
EM_JS(void, js_stats, (const char* table), { FcPage.statsTable(UTF8ToString(table)); });
// index.html?hashes: the run's --frame-hashes lines in FcPage.stats.hashes, to compare
// the page's frames with a native run's.
EM_JS(int, js_hashes_wanted, (), { return new URLSearchParams(location.search).has('hashes') ? 1 : 0; });
EM_JS(void, js_hashes, (const char* lines), { FcPage.stats.hashes = UTF8ToString(lines); });
EM_JS(double, js_now_ms, (), { return performance.now(); });
EM_ASYNC_JS(void, js_turn, (), { await FcPage.sleep(0); });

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

class NoSound : public platform::AudioSink {
 public:
  void OnAudio(const int16_t*, size_t) override {}
};

// A later start, as the window makes one: the run begins at the top on a virtual
// machine, unseen, as fast as it goes, and the web machine takes over, music and all,
// as the chosen scene begins. The demo draws into the web machine's screen throughout.
class LaterStart : public platform::Machine {
 public:
  LaterStart(platform::WebMachine& web, bool forward) : web_(web) {
    if (!forward) return;
    ff_ = std::make_unique<platform::VirtualMachine>(no_console_);
    ff_->SetAudioSink(&no_sound_);  // so that what it rendered ahead is kept for the page
  }
  void HandOver() {
    if (!ff_) return;
    platform::VirtualMachine::MusicHandOver m = ff_->TakeMusic();
    ff_.reset();
    web_.Resume(std::move(m.player), m.at, std::move(m.ahead), std::move(m.rows));
  }

  platform::DisplayMemory& Screen() override { return web_.Screen(); }
  void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) override { web_.WriteDac(index, r, g, b); }
  void SetMode(uint8_t mode) override {
    if (ff_) ff_->SetMode(mode);
    web_.SetMode(mode);
  }
  void WaitRetrace() override {
    if (!ff_) return web_.WaitRetrace();
    ff_->WaitRetrace();
    // A fast-forward takes a second or so: the page keeps its turns meanwhile.
    if (double now = js_now_ms(); now - last_turn_ms_ > 50) {
      js_turn();
      last_turn_ms_ = js_now_ms();
    }
  }
  uint8_t ReadKeyboardPort() override { return ff_ ? ff_->ReadKeyboardPort() : web_.ReadKeyboardPort(); }
  void StartMusic(const std::string& path) override { ff_ ? ff_->StartMusic(path) : web_.StartMusic(path); }
  platform::MusicStatus PollMusic() override { return ff_ ? ff_->PollMusic() : web_.PollMusic(); }
  void StopMusic() override { ff_ ? ff_->StopMusic() : web_.StopMusic(); }
  bool MusicPlaying() const override { return ff_ ? ff_->MusicPlaying() : web_.MusicPlaying(); }
  void ConsoleWrite(std::string_view text) override { web_.ConsoleWrite(text); }

 private:
  platform::WebMachine& web_;
  std::ostringstream no_console_;
  NoSound no_sound_;
  std::unique_ptr<platform::VirtualMachine> ff_;
  double last_turn_ms_ = 0;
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

// Runs the demo on the files in `data_dir` from scene `first_scene` (0: the whole run)
// and returns its exit code.
extern "C" EMSCRIPTEN_KEEPALIVE int fc_run(const char* data_dir, int exact_keys, int first_scene) {
  const auto wall_start = std::chrono::steady_clock::now();
  platform::WebMachine web(exact_keys != 0);
  LaterStart later(web, first_scene > 0);
  // A page has no CPU clock of its own thread: the wall clock, between the waits.
  app::WorkTimer timer(later, &PageNow);
  web.AddFrameSink(&timer);
  HashLines hashes;
  const bool want_hashes = js_hashes_wanted() != 0;
  if (want_hashes) web.AddFrameSink(&hashes);
  frame::DemoConfig config;
  config.data_dir = data_dir;
  config.first_scene = first_scene > 0 ? static_cast<size_t>(first_scene) : 0;
  int code;
  try {
    code = frame::RunDemo(timer, config, scenes::DemoScenes(), [&](size_t index, const char* name) {
      if (index == config.first_scene) later.HandOver();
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
