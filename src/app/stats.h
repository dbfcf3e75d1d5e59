// SPDX-License-Identifier: GPL-3.0-or-later
// --stats: how long the demo's own work takes. A machine in front of the real one
// times everything outside the retrace waits and the music polls; the frames the
// machine takes split that work into frames, the scene starts into scenes.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/virtual_machine.h"

namespace app {

struct SceneStats {
  std::string name;
  int64_t frames = 0;
  double work_ms = 0;       // all the scene's work, in frames or not
  double frame_sum_ms = 0;  // work that led up to each of its frames
  double frame_max_ms = 0;
  int64_t frame_max_at = 0;  // which of the scene's frames (from 1) was the heaviest
  double later_max_ms = 0;   // the heaviest after the first, which carries the set-up
  double MeanMs() const { return frames ? frame_sum_ms / static_cast<double>(frames) : 0; }
};

// Forwards every call to `inner` and keeps the time spent outside WaitRetrace and
// PollMusic. Add it as a frame sink of the virtual machine so that it sees the frames,
// and call SceneStarted from the demo's scene observer.
class WorkTimer : public platform::Machine, public platform::FrameSink {
 public:
  using Clock = std::chrono::steady_clock;
  using ClockFn = Clock::time_point (*)();
  // `now` reads the clock; tests hand in one of their own.
  explicit WorkTimer(platform::Machine& inner, ClockFn now = &ThreadCpuNow);
  // The CPU time of the calling thread, as a time point: work, without the time the
  // thread waited for a core on a busy machine.
  static Clock::time_point ThreadCpuNow();

  void SceneStarted(const char* name);
  // Closes the last scene; call once the run is over.
  void Stop();
  const std::vector<SceneStats>& Scenes() const { return scenes_; }

  void OnFrame(int64_t k, const platform::DisplayMemory&, const platform::DacRegisters&) override;

  platform::DisplayMemory& Screen() override { return inner_.Screen(); }
  void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) override {
    inner_.WriteDac(index, r, g, b);
  }
  void SetMode(uint8_t mode) override { inner_.SetMode(mode); }
  void WaitRetrace() override;
  uint8_t ReadKeyboardPort() override { return inner_.ReadKeyboardPort(); }
  void StartMusic(const std::string& path) override { inner_.StartMusic(path); }
  platform::MusicStatus PollMusic() override;
  void StopMusic() override { inner_.StopMusic(); }
  bool MusicPlaying() const override { return inner_.MusicPlaying(); }
  void ConsoleWrite(std::string_view text) override {
    if (!text.empty()) console_line_open_ = text.back() != '\n';
    inner_.ConsoleWrite(text);
  }
  // The console's last line has no newline yet (the table then starts on a new one).
  bool ConsoleLineOpen() const { return console_line_open_; }

 private:
  // Work since the last frame, up to now.
  void Pause();
  void Resume() { resumed_ = now_(); }
  // The scene the work since the last frame belongs to (the first one when none).
  SceneStats& Current();

  platform::Machine& inner_;
  ClockFn now_;
  std::vector<SceneStats> scenes_;
  Clock::time_point resumed_;
  Clock::duration pending_{};  // work since the last frame
  bool console_line_open_ = false;
};

// The table: per scene the frames shown and the mean and largest work per frame, then
// the whole run's wall and CPU time against the demo time it covered.
void WriteStatsTable(std::ostream& out, const std::vector<SceneStats>& scenes, double demo_seconds,
                     double wall_seconds, double cpu_seconds, double child_cpu_seconds);

// This process's CPU time so far, and that of its children that have ended.
double ProcessCpuSeconds();
double ChildrenCpuSeconds();

}  // namespace app
