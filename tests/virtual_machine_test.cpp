// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual machine's model: time in samples, frames at retrace instants, the key
// script, and the module's row starts.
#include <gtest/gtest.h>

#include <sstream>

#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "platform/virtual_machine.h"

using platform::VirtualMachine;
using testing_support::FrameLog;

namespace {

// Start() wires the sink, switches to graphics mode and only then starts the module, because the
// clock stands still until music plays. Tests that script keys add them before Start(), so event
// times count from sample 0.
struct VmFixture : ::testing::Test {
  std::string dir = testing_support::TempDir("vm");
  std::ostringstream console;
  // Takes the console by reference, so console must be declared above it.
  VirtualMachine vm{console};
  FrameLog frames;
  void Start(testing_support::S3mSpec spec = {}) {
    vm.AddFrameSink(&frames);
    vm.SetMode(platform::kGraphicsMode);
    vm.StartMusic(testing_support::WriteS3m(dir, spec));
  }
};

}  // namespace

TEST_F(VmFixture, NoTimePassesBeforeTheModuleStarts) {
  vm.AddFrameSink(&frames);
  vm.SetMode(platform::kGraphicsMode);
  vm.WaitRetrace();
  vm.PollMusic();
  EXPECT_EQ(vm.Time(), 0);
  EXPECT_TRUE(frames.numbers.empty());
}

TEST_F(VmFixture, RetraceWaitGoesToTheNextInstantStrictlyAfter) {
  Start();
  vm.WaitRetrace();
  EXPECT_EQ(vm.Time(), 630);
  vm.WaitRetrace();
  EXPECT_EQ(vm.Time(), 1260);
  // This poll moves the clock to 1323, off the retrace grid. The next wait must land on 1890 = 3 *
  // 630, not 1323 + 630 = 1953.
  vm.PollMusic();
  vm.WaitRetrace();
  EXPECT_EQ(vm.Time(), 1890);
  EXPECT_EQ(frames.numbers, (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(VmFixture, TenPollsMakeOneRetracePeriodAndTheFrameIsTakenInsideThePoll) {
  Start();
  vm.Screen()[0] = 9;
  // Each poll adds 63 samples, so nine give 567, one poll short of 630.
  for (int i = 0; i < 9; ++i) vm.PollMusic();
  EXPECT_EQ(vm.Time(), 567);
  EXPECT_TRUE(frames.numbers.empty());
  vm.PollMusic();  // t = 630: frame 1 is taken here, with the screen as it stands
  EXPECT_EQ(vm.Time(), 630);
  ASSERT_EQ(frames.numbers, std::vector<int64_t>{1});
  vm.Screen()[0] = 10;
  vm.WaitRetrace();  // the instant 630 is taken already: the next is 1260
  EXPECT_EQ(vm.Time(), 1260);
  ASSERT_EQ(frames.numbers.size(), 2u);
  EXPECT_NE(frames.hashes[0], frames.hashes[1]);
}

TEST_F(VmFixture, PollAnswersTheLastRowStartedAtOrBeforeT) {
  Start();  // speed 6, tempo 125: a row is 5292 samples
  // 5292 is 84 * 63, so the loop stops at 5229 and the next poll lands exactly on the row start,
  // which must already count as row 1.
  platform::MusicStatus s{};
  while (vm.Time() < 5292 - 63) s = vm.PollMusic();
  EXPECT_EQ(s.row, 0);
  s = vm.PollMusic();  // first poll at or past 5292
  EXPECT_GE(vm.Time(), 5292);
  EXPECT_EQ(s.row, 1);
  EXPECT_EQ(s.position, 0);
}

TEST_F(VmFixture, KeyScriptIsALevelOfTheLastEvent) {
  vm.AddKeyPress(platform::kKeyEsc, 1000, 500);
  vm.AddKeyPress(platform::kKeyOther, 1200, 100);
  Start();
  // Releases set bit 7: 0x39 goes up at 1300 as 0xB9, and 0x01 at 1500 as 0x81. From 1300 the port
  // shows 0xB9 although the first key is still down, since only the latest event counts.
  const struct { int64_t until; uint8_t code; } expected[] = {
      {999, 0}, {1199, 0x01}, {1299, 0x39}, {1499, 0xB9}, {3000, 0x81}};
  for (const auto& e : expected) {
    while (vm.Time() + 63 <= e.until) {
      vm.PollMusic();
      EXPECT_EQ(vm.ReadKeyboardPort(), e.code) << "t=" << vm.Time();
    }
  }
}

TEST_F(VmFixture, TextModeEndsTheFramesAndMusicStopKeepsTheClock) {
  Start();
  vm.WaitRetrace();
  vm.StopMusic();
  EXPECT_FALSE(vm.MusicPlaying());
  vm.WaitRetrace();
  EXPECT_EQ(vm.Time(), 1260);
  vm.SetMode(platform::kTextMode);
  // Without the mode change this wait would add frame 3.
  vm.WaitRetrace();
  EXPECT_EQ(frames.numbers, (std::vector<int64_t>{1, 2}));
}

TEST(ModeSwitch, ClearsTheScreenAndLoadsTheBiosColours) {
  std::ostringstream out;
  VirtualMachine vm(out);
  // A nonzero fill, so the count of zeros below proves that SetMode cleared the page.
  vm.Screen().fill(5);
  vm.SetMode(platform::kGraphicsMode);
  EXPECT_EQ(std::count(vm.Screen().begin(), vm.Screen().end(), 0), platform::kScreenBytes);
  EXPECT_EQ(vm.Dac(), platform::DefaultDac());
  const uint8_t white[3] = {63, 63, 63};
  EXPECT_TRUE(std::equal(white, white + 3, &platform::DefaultDac()[3 * 15]));
}
