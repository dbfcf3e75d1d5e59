// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/stats.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/os.h"

namespace app {

namespace {

// Times the demo's own work by leaving the retrace waits and music polls out of the clock. Pause
// adds the stretch since resumed_ to pending_; OnFrame, or Stop at a scene's end, then hands
// pending_ to the current scene and zeroes it. OnFrame relies on being called inside the wrapped
// WaitRetrace, after its Pause. WriteStatsTable prints the collected scenes, so Stop has to come
// first or the last scene lacks its closing work.
double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

WorkTimer::Clock::time_point WorkTimer::ThreadCpuNow() {
  // The CPU time only borrows steady_clock's type: differences between two such readings mean
  // something, a comparison with a real steady_clock reading does not.
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return Clock::time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

WorkTimer::WorkTimer(platform::Machine& inner, ClockFn now)
    : inner_(inner), now_(now), resumed_(now()) {}

SceneStats& WorkTimer::Current() {
  // A frame taken before any SceneStarted still needs a row. The returned reference lasts only
  // until the next push_back.
  if (scenes_.empty()) scenes_.push_back({"(before the first scene)"});
  return scenes_.back();
}

void WorkTimer::Pause() {
  Clock::time_point now = now_();
  pending_ += now - resumed_;
  // Moving resumed_ along keeps a second Pause without a Resume from counting the same stretch
  // twice.
  resumed_ = now;
}

void WorkTimer::SceneStarted(const char* name) {
  // Must precede the push, or the old scene's remaining work would go to the new one.
  Stop();
  scenes_.push_back({name});
}

void WorkTimer::Stop() {
  // Work after a scene's last frame is the scene's, but belongs to no frame of it;
  // what came before the first scene is the run's set-up.
  Pause();
  if (!scenes_.empty()) scenes_.back().work_ms += Ms(pending_);
  pending_ = {};
}

void WorkTimer::OnFrame(int64_t, const platform::DisplayMemory&, const platform::DacRegisters&) {
  // Called from inside a wait, so pending_ already holds the frame's whole work.
  double ms = Ms(pending_);
  pending_ = {};
  SceneStats& s = Current();
  ++s.frames;
  s.work_ms += ms;
  s.frame_sum_ms += ms;
  // Frames of 9, 2 and 3 ms give a maximum of 9 at frame 1 and a later maximum of 3.
  if (s.frames > 1) s.later_max_ms = std::max(s.later_max_ms, ms);
  // Strictly greater, so among equal frames the earliest is reported.
  if (ms > s.frame_max_ms) {
    s.frame_max_ms = ms;
    s.frame_max_at = s.frames;
  }
}

void WorkTimer::WaitRetrace() {
  Pause();
  inner_.WaitRetrace();
  Resume();
}

platform::MusicStatus WorkTimer::PollMusic() {
  Pause();
  platform::MusicStatus s = inner_.PollMusic();
  Resume();
  return s;
}

void WriteStatsTable(std::ostream& out, const std::vector<SceneStats>& scenes, double demo_seconds,
                     double wall_seconds, double cpu_seconds, double child_cpu_seconds) {
  char line[160];
  std::snprintf(line, sizeof line, "%-22s %7s %10s %10s %7s %10s %10s\n", "scene", "frames", "mean ms",
                "max ms", "at", "max later", "work ms");
  out << line;
  int64_t frames = 0;
  double work = 0;
  for (const SceneStats& s : scenes) {
    if (s.frames > 0) {
      std::snprintf(line, sizeof line, "%-22s %7lld %10.4f %10.4f %7lld %10.4f %10.2f\n", s.name.c_str(),
                    static_cast<long long>(s.frames), s.MeanMs(), s.frame_max_ms,
                    static_cast<long long>(s.frame_max_at), s.later_max_ms, s.work_ms);
    } else {
      std::snprintf(line, sizeof line, "%-22s %7d %10s %10s %7s %10s %10.2f\n", s.name.c_str(), 0, "-", "-",
                    "-", "-", s.work_ms);
    }
    out << line;
    frames += s.frames;
    work += s.work_ms;
  }
  std::snprintf(line, sizeof line, "%-22s %7lld %10s %10s %7s %10s %10.2f\n", "all",
                static_cast<long long>(frames), "", "", "", "", work);
  out << line;
  double speed = wall_seconds > 0 ? demo_seconds / wall_seconds : 0;
  // The precision is passed as an argument: 120 s of demo in 60 s prints 2.00x, in 4 s it prints
  // 30x.
  std::snprintf(line, sizeof line,
                "run: %.2f s of demo time in %.3f s wall (%.*fx real time), %.3f s CPU", demo_seconds,
                wall_seconds, speed < 10 ? 2 : 0, speed, cpu_seconds);
  out << line;
  if (child_cpu_seconds > 0) {
    std::snprintf(line, sizeof line, ", ffmpeg %.3f s CPU", child_cpu_seconds);
    out << line;
  }
  out << "\n";
}

double ProcessCpuSeconds() { return platform::os::ProcessCpuSeconds(); }

double ChildrenCpuSeconds() { return platform::os::ChildrenCpuSeconds(); }

}  // namespace app
