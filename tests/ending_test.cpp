// SPDX-License-Identifier: GPL-3.0-or-later
// The ending: its phases in order, the music stopped before the silent fade, Esc not
// looked at during the flash nor after the music stopped, and the run's clean end.
#include <gtest/gtest.h>

#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "scenes/scenes.h"

namespace {

constexpr int64_t kRow = 5292, kPosition = 64 * kRow;  // speed 6, tempo 125

// Notes each frame's registers, whether the music played and the last poll's answer.
struct EndingLog : platform::FrameSink {
  platform::VirtualMachine* vm = nullptr;
  frame::Demo* d = nullptr;
  struct Seen {
    platform::DacRegisters dac;
    bool playing;
    frame::PlayInfo info;
  };
  std::vector<Seen> seen;
  void OnFrame(int64_t, const platform::DisplayMemory&, const platform::DacRegisters& dac) override {
    seen.push_back({dac, vm->MusicPlaying(), d ? d->Info : frame::PlayInfo{}});
  }
};

// The demo run with the ending as its only graphic scene.
struct EndingRun {
  std::string dir = testing_support::TempDir("ending");
  std::ostringstream console;
  platform::VirtualMachine vm{console};
  EndingLog log;
  std::array<uint8_t, 768> palette{};

  EndingRun() {
    testing_support::WriteS3m(dir);
    frame::Page picture;
    for (int o = 0; o < frame::kPageBytes; ++o) picture[o] = static_cast<uint8_t>(o % 251);
    for (int i = 0; i < 256; ++i) {
      palette[3 * i] = static_cast<uint8_t>(i % 64);
      palette[3 * i + 1] = static_cast<uint8_t>((i * 3) % 64);
      palette[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
    }
    testing_support::WriteTestDpf(dir + "/resume.dpf", picture, palette);
    log.vm = &vm;
    vm.AddFrameSink(&log);
  }
  int Run() {
    static EndingLog* current;
    current = &log;
    std::vector<frame::Scene> list = {
        {"title", [](frame::Demo&) {}, true},
        {"ending", [](frame::Demo& d) {
           current->d = &d;
           scenes::Ending(d);
           current->d = nullptr;
         }},
    };
    frame::DemoConfig config;
    config.data_dir = dir;
    return frame::RunDemo(vm, config, list);
  }
  // Every register (c, c, c).
  static bool Grey(const platform::DacRegisters& dac, int c) {
    return std::all_of(dac.begin(), dac.end(), [c](uint8_t v) { return v == c; });
  }
  // Each component of the picture's palette raised to `floor`, or lowered by `down`.
  platform::DacRegisters Above(int floor) const {
    platform::DacRegisters r;
    for (int i = 0; i < 768; ++i) r[i] = static_cast<uint8_t>(std::max<int>(palette[i], floor));
    return r;
  }
  platform::DacRegisters Below(int down) const {
    platform::DacRegisters r;
    for (int i = 0; i < 768; ++i) r[i] = static_cast<uint8_t>(std::max<int>(palette[i] - down, 0));
    return r;
  }
};

}  // namespace

TEST(Ending, PhasesInOrderMusicStoppedBeforeTheSilentFadeEscThenUnseen) {
  EndingRun run;
  // Held from the moment the music has stopped (row 50 of position 21) to long after.
  run.vm.AddKeyPress(platform::kKeyEsc, 21 * kPosition + 50 * kRow + 630 * 20, 44100 * 30);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.vm.Mode(), platform::kTextMode);
  const auto& seen = run.log.seen;

  // Black until the flash: the picture builds up unseen.
  size_t flash = 0;
  while (flash < seen.size() && EndingRun::Grey(seen[flash].dac, 0)) ++flash;
  ASSERT_GT(flash, 0u);
  --flash;  // the flash's first step is black too
  EXPECT_EQ(seen[flash].info.position, 21);
  EXPECT_EQ(seen[flash].info.row, 24);
  EXPECT_LT(seen[flash - 1].info.row, 24);
  for (int k = 0; k < 64; ++k) ASSERT_TRUE(EndingRun::Grey(seen[flash + k].dac, k)) << k;

  // White until the row after 31, then 64 steps down to the picture's palette.
  size_t fade = flash + 64;
  while (seen[fade].info.row <= 31) ASSERT_TRUE(EndingRun::Grey(seen[fade++].dac, 63));
  EXPECT_EQ(seen[fade].info.position, 21);
  EXPECT_EQ(seen[fade].info.row, 32);
  for (int j = 0; j < 64; ++j) ASSERT_EQ(seen[fade + j].dac, run.Above(63 - j)) << j;

  // The picture until row 50; the music stops and the fade runs 256 frames in silence.
  size_t stop = fade + 64;
  while (seen[stop].playing) ASSERT_EQ(seen[stop++].dac, run.Above(0));
  EXPECT_EQ(seen[stop].info.row, 50);
  ASSERT_EQ(seen.size(), stop + 256);
  for (int j = 0; j < 256; ++j) {
    ASSERT_FALSE(seen[stop + j].playing);
    ASSERT_EQ(seen[stop + j].dac, run.Below(j / 4)) << j;
  }
  EXPECT_TRUE(EndingRun::Grey(seen.back().dac, 0));
}

TEST(Ending, EscDuringTheFlashIsSeenAtTheNextCueWait) {
  EndingRun run;
  run.vm.AddKeyPress(platform::kKeyEsc, 21 * kPosition + 24 * kRow + 630 * 10, 44100 * 5);
  EXPECT_EQ(run.Run(), 1);
  EXPECT_FALSE(run.vm.MusicPlaying());
  const auto& seen = run.log.seen;
  // The whole flash ran; the wait after it looked at Esc before its first poll.
  ASSERT_GE(seen.size(), 64u);
  for (int k = 0; k < 64; ++k) EXPECT_TRUE(EndingRun::Grey(seen[seen.size() - 64 + k].dac, k)) << k;
}
