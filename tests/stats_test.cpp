// SPDX-License-Identifier: GPL-3.0-or-later
// --stats: the work of each frame is what the scene did between two frames, without the
// time spent inside retrace waits and music polls (outputs, the mixer).
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "app/options.h"
#include "app/run.h"
#include "app/stats.h"
#include "helpers/s3m_fixture.h"

namespace {

// A clock of the test's own: work "takes" exactly the time the scenes say.
std::chrono::steady_clock::time_point g_now;
std::chrono::steady_clock::time_point FakeNow() { return g_now; }
void Spin(std::chrono::microseconds d) { g_now += d; }

// Slow to take a frame: time that must not count as the scene's work.
struct SlowSink : platform::FrameSink {
  void OnFrame(int64_t, const platform::DisplayMemory&, const platform::DacRegisters&) override {
    g_now += std::chrono::milliseconds(3);
  }
};

std::vector<frame::Scene> TimedScenes() {
  return {
      {"title", [](frame::Demo& d) {
         d.ConsoleWrite("Title");
         Spin(std::chrono::microseconds(4000));
       }, true},
      {"idle", [](frame::Demo& d) {
         for (int i = 0; i < 10; ++i) d.WaitRetrace();
       }},
      {"busy", [](frame::Demo& d) {
         for (int i = 0; i < 5; ++i) {
           Spin(std::chrono::microseconds(i == 2 ? 6000 : 2000));
           // Polls count as waiting too.
           for (int p = 0; p < 3; ++p) d.PollMusic();
           d.WaitRetrace();
         }
         Spin(std::chrono::microseconds(3000));  // after the last frame: the scene's, no frame's
         d.StopMusic();
       }},
  };
}

TEST(Stats, WorkIsSplitIntoFramesAndScenesWithoutTheWaits) {
  std::string dir = testing_support::TempDir("stats_timer");
  testing_support::WriteS3m(dir);
  std::ostringstream console;
  platform::VirtualMachine vm(console);
  app::WorkTimer timer(vm, &FakeNow);
  SlowSink slow;
  vm.AddFrameSink(&timer);
  vm.AddFrameSink(&slow);
  frame::DemoConfig config;
  config.data_dir = dir;
  ASSERT_EQ(frame::RunDemo(timer, config, TimedScenes(),
                           [&](size_t, const char* name) { timer.SceneStarted(name); }),
            0);
  timer.Stop();

  const std::vector<app::SceneStats>& s = timer.Scenes();
  ASSERT_EQ(s.size(), 3u);
  const struct {
    const char* name;
    int64_t frames;
    double min_mean, max_mean, min_max, max_max, min_work;
  } want[] = {
      // No frames: the title card's work is its own, and not the next scene's first frame's.
      {"title", 0, 0, 0, 0, 0, 4.0},
      // Three-millisecond frame sinks are inside the waits.
      {"idle", 10, 0, 0, 0, 0, 0},
      // Frames of 2, 2, 6, 2, 2 ms.
      {"busy", 5, 2.8, 2.8, 6.0, 6.0, 14.0 + 3.0},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(s[i].name, want[i].name);
    EXPECT_EQ(s[i].frames, want[i].frames);
    EXPECT_GE(s[i].MeanMs(), want[i].min_mean);
    EXPECT_LE(s[i].MeanMs(), want[i].max_mean);
    EXPECT_GE(s[i].frame_max_ms, want[i].min_max);
    EXPECT_LE(s[i].frame_max_ms, want[i].max_max);
    EXPECT_GE(s[i].work_ms, want[i].min_work);
  }
  EXPECT_DOUBLE_EQ(s[0].work_ms, 4.0);
  EXPECT_EQ(s[2].frame_max_at, 3);  // the six-millisecond frame
  EXPECT_DOUBLE_EQ(s[2].later_max_ms, 6.0);
  EXPECT_DOUBLE_EQ(s[1].later_max_ms, 0.0);
  // The busy scene's last three milliseconds belong to none of its frames.
  EXPECT_DOUBLE_EQ(s[2].work_ms - s[2].frame_sum_ms, 3.0);
}

TEST(Stats, TableOnStandardErrorAfterTheRun) {
  std::string dir = testing_support::TempDir("stats_table");
  testing_support::WriteS3m(dir);
  app::Options o = app::ParseOptions({"--stats", "--data", dir});
  EXPECT_TRUE(o.Virtual());
  std::ostringstream out, err;
  ASSERT_EQ(app::RunVirtual(o, TimedScenes(), out, err), 0) << err.str();
  std::istringstream lines(err.str());
  std::vector<std::string> l;
  for (std::string s; std::getline(lines, s);) l.push_back(s);
  // The run ended the console's open line itself, so the table starts at once.
  ASSERT_EQ(l.size(), 6u) << err.str();
  EXPECT_EQ(l[0].substr(0, 5), "scene");
  const struct {
    size_t line;
    const char* name;
    const char* frames;
  } rows[] = {{1, "title", " 0 "}, {2, "idle", " 10 "}, {3, "busy", " 5 "}, {4, "all", " 15 "}};
  for (const auto& r : rows) {
    EXPECT_EQ(l[r.line].rfind(r.name, 0), 0u) << l[r.line];
    EXPECT_NE(l[r.line].find(r.frames), std::string::npos) << l[r.line];
  }
  // The run ends at the 15th retrace: 15 · 630 samples.
  EXPECT_EQ(l[5].rfind("run: 0.21 s of demo time in ", 0), 0u) << l[5];
  EXPECT_NE(l[5].find(" s CPU"), std::string::npos);
  EXPECT_EQ(out.str(), "Title\n");
}

}  // namespace
