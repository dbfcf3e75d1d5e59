// SPDX-License-Identifier: GPL-3.0-or-later
// The whole demo on the virtual machine, over other music timings and key scripts.
// Run in the sanitizer build too: none of these may report an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "frame/demo.h"
#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "platform/exit_codes.h"
#include "platform/virtual_machine.h"
#include "scenes/scenes.h"

namespace fs = std::filesystem;
using testing_support::S3mSpec;

namespace {

struct Press {
  uint8_t code;
  int64_t at, hold;
};

struct Result {
  int code = -1;
  bool music_playing = true;
  uint8_t mode = 0;
  std::vector<uint64_t> hashes;
  std::vector<int64_t> scene_start;  // virtual time at which each scene began
  int64_t end_time = 0;              // virtual time at the end
};

Result RunWhole(const std::string& dir, const std::vector<Press>& presses = {},
                const std::vector<frame::Scene>& list = scenes::DemoScenes()) {
  std::ostringstream console;
  platform::VirtualMachine vm(console);
  testing_support::FrameLog frames;
  vm.AddFrameSink(&frames);
  for (const Press& p : presses) vm.AddKeyPress(p.code, p.at, p.hold);
  frame::DemoConfig config;
  config.data_dir = dir;
  Result r;
  try {
    r.code = frame::RunDemo(vm, config, list,
                            [&](size_t, const char*) { r.scene_start.push_back(vm.Time()); });
  } catch (const platform::MachineExit& e) {
    r.code = e.code;
  }
  r.music_playing = vm.MusicPlaying();
  r.mode = vm.Mode();
  r.end_time = vm.Time();
  r.hashes = std::move(frames.hashes);
  return r;
}

std::string DataWithModule(const std::string& name, const S3mSpec* spec) {
  std::string dir = testing_support::TempDir("whole_" + name);
  for (const auto& e : fs::directory_iterator(FC_DATA_DIR)) {
    fs::copy_file(e.path(), dir + "/" + e.path().filename().string());
  }
  if (spec) {
    fs::remove(dir + "/cfire.s3m");
    testing_support::WriteS3m(dir, *spec);
  }
  return dir;
}

const Result& Baseline() {
  static const Result r = RunWhole(FC_DATA_DIR);
  return r;
}

}  // namespace

TEST(WholeDemo, ShippedDataRunsToTheEnd) {
  const Result& r = Baseline();
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(r.music_playing);
  EXPECT_EQ(r.mode, platform::kTextMode);
  EXPECT_EQ(r.scene_start.size(), 12u);
  // About 168 s of music: 70 frames a second.
  EXPECT_GT(r.hashes.size(), 150u * 70u);
  EXPECT_EQ(r.hashes, RunWhole(FC_DATA_DIR).hashes);  // bit for bit the same again
}

struct Timing {
  const char* name;
  S3mSpec spec;
  int exit;  // expected exit code
};

void PrintTo(const Timing& t, std::ostream* os) { *os << t.name; }

class OtherTimings : public ::testing::TestWithParam<Timing> {};

TEST_P(OtherTimings, EndsCleanly) {
  const Timing& t = GetParam();
  Result r = RunWhole(DataWithModule(t.name, &t.spec));
  // Cues that pass during a fade are waited for again when the song comes round; a run
  // that cannot end gives up after a whole pass of the song.
  EXPECT_EQ(r.code, t.exit);
  EXPECT_FALSE(r.music_playing);
  EXPECT_EQ(r.mode, platform::kTextMode);
  if (t.exit == platform::kExitOk) {
    // Every scene ran, and a frame was taken at every retrace up to the text mode.
    EXPECT_EQ(r.scene_start.size(), 12u);
    EXPECT_EQ(static_cast<int64_t>(r.hashes.size()), r.end_time / platform::kSamplesPerRetrace);
  }
}

// "fast" plays more than eight passes of its 22 orders (speed 1, tempo 255: 14 s a pass):
// far past twice the length of the song and a minute.
INSTANTIATE_TEST_SUITE_P(
    Modules, OtherTimings,
    // Fast: a row is shorter than a frame, and some cue goes by unseen on many rounds.
    // Short: four patterns, the later scenes' positions never come.
    ::testing::Values(Timing{"fast", S3mSpec{22, 1, 255, {}}, platform::kExitOk},
                      Timing{"slow", S3mSpec{22, 15, 33, {}}, platform::kExitOk},
                      Timing{"reordered",
                             S3mSpec{0, 6, 125, {3, 1, 2, 0, 5, 4, 254, 7, 6, 8, 9, 10, 12, 11,
                                                 13, 14, 16, 15, 17, 18, 20, 19, 21, 3, 3}},
                             platform::kExitOk},
                      Timing{"short", S3mSpec{4, 6, 125, {}}, platform::kExitEndless}),
    [](const ::testing::TestParamInfo<Timing>& timing) { return std::string(timing.param.name); });

// Every frame loop names the cues that end it or move it on: on a song that never
// comes to them it gives up after one pass of the song and a row, as a cue wait does.
TEST(WholeDemo, FrameLoopsGiveUpAfterOnePassOfASongWithoutTheirCues) {
  const S3mSpec three{3, 6, 125, {}};  // positions 0..2 only: 192 rows of 5292 samples
  const int64_t pass = 192 * 5292;
  const std::string dir = DataWithModule("three_orders", &three);
  const struct {
    const char* name;
    void (*run)(frame::Demo&);
  } loops[] = {
      {"block landscape", scenes::BlockLandscape}, {"first chronicle", scenes::FirstChronicle},
      {"balls", scenes::Balls},                    {"rolling picture", scenes::RollingPicture},
      {"war picture", scenes::WarPicture},         {"second chronicle", scenes::SecondChronicle},
      {"vortex landscape", scenes::VortexLandscape},
  };
  for (const auto& l : loops) {
    Result r = RunWhole(dir, {}, {{"title", [](frame::Demo&) {}, true}, {l.name, l.run}});
    EXPECT_EQ(r.code, platform::kExitEndless) << l.name;
    EXPECT_FALSE(r.music_playing) << l.name;
    EXPECT_GT(r.end_time, pass) << l.name;
    EXPECT_LT(r.end_time, pass + pass / 2) << l.name;
  }
}

class EscAt : public ::testing::TestWithParam<int> {};

TEST_P(EscAt, EndsWithExit1MusicStoppedTextMode) {
  Result r = RunWhole(FC_DATA_DIR, {{platform::kKeyEsc, GetParam() * 44100LL, 44100}});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(r.music_playing);
  EXPECT_EQ(r.mode, platform::kTextMode);
  EXPECT_LT(r.hashes.size(), Baseline().hashes.size());
}

INSTANTIATE_TEST_SUITE_P(Seconds, EscAt, ::testing::Values(1, 8, 25, 45, 70, 95, 120, 140, 160));

TEST(WholeDemo, OneKeyHeldThroughTheWarPicture) {
  const Result& base = Baseline();
  ASSERT_EQ(base.scene_start.size(), 12u);
  const int64_t war = base.scene_start[8], after = base.scene_start[9];
  Result r = RunWhole(FC_DATA_DIR, {{platform::kKeyOne, war, after - war + 44100 * 5}});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.hashes, base.hashes);  // the scene was stepped on
}

TEST(WholeDemo, OneKeyTappedInEveryOtherSceneChangesNothing) {
  const Result& base = Baseline();
  ASSERT_EQ(base.scene_start.size(), 12u);
  std::vector<Press> taps;
  for (size_t i = 1; i + 1 < base.scene_start.size(); ++i) {
    if (i == 8) continue;  // the war picture, where 1 steps the scene on
    taps.push_back({platform::kKeyOne, (base.scene_start[i] + base.scene_start[i + 1]) / 2, 4410});
  }
  taps.push_back({platform::kKeyOther, base.scene_start[8] + 44100, 4410});
  Result r = RunWhole(FC_DATA_DIR, taps);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.hashes, base.hashes);
}
