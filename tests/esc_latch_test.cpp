// SPDX-License-Identifier: GPL-3.0-or-later
// Esc held for the demo from its key-down until the demo has acted on it (live play),
// against the exact level reading of the virtual machine.
#include <gtest/gtest.h>

#include <sstream>

#include "frame/demo.h"
#include "helpers/demo_fixture.h"
#include "platform/esc_latch.h"
#include "platform/virtual_machine.h"
#include "scenes/scenes.h"

namespace {

TEST(EscLatch, OnlyEscIsHeldAndReleaseGivesTheRealStateBack) {
  // Each row: the events in order, then what the port shows.
  const struct {
    std::vector<uint8_t> events;
    uint8_t level, shown;
  } cases[] = {
      {{}, 0x00, 0x00},
      {{0x01}, 0x01, 0x01},
      {{0x01, 0x81}, 0x81, 0x01},              // released before any test: still Esc
      {{0x01, 0x81, 0x02, 0x82}, 0x82, 0x01},  // and after other keys
      {{0x02}, 0x02, 0x02},                    // the 1 key is a level
      {{0x02, 0x82}, 0x82, 0x82},
      {{0x39, 0xB9}, 0xB9, 0xB9},
      {{0x81}, 0x81, 0x81},  // a release with no press holds nothing
  };
  for (const auto& c : cases) {
    platform::EscLatch latch;
    for (uint8_t e : c.events) latch.Event(e);
    EXPECT_EQ(latch.Read(c.level), c.shown) << testing::PrintToString(c.events);
    latch.Release();
    EXPECT_EQ(latch.Read(c.level), c.level);
  }
}

// The virtual machine with the live port's latch in front of its keyboard port: the
// script's events reach the latch in order as time passes them.
class LatchedPort : public platform::Machine {
 public:
  explicit LatchedPort(platform::VirtualMachine& vm) : vm_(vm) {}
  void Press(uint8_t code, int64_t t, int64_t hold) {
    vm_.AddKeyPress(code, t, hold);
    events_.push_back({t, code});
    events_.push_back({t + hold, static_cast<uint8_t>(code | platform::kBreak)});
  }
  platform::DisplayMemory& Screen() override { return vm_.Screen(); }
  void WriteDac(uint8_t i, uint8_t r, uint8_t g, uint8_t b) override { vm_.WriteDac(i, r, g, b); }
  void SetMode(uint8_t mode) override { vm_.SetMode(mode); }
  void WaitRetrace() override { vm_.WaitRetrace(); }
  uint8_t ReadKeyboardPort() override {
    while (next_ < events_.size() && events_[next_].t <= vm_.Time()) latch_.Event(events_[next_++].code);
    return latch_.Read(vm_.ReadKeyboardPort());
  }
  void StartMusic(const std::string& path) override { vm_.StartMusic(path); }
  platform::MusicStatus PollMusic() override { return vm_.PollMusic(); }
  void StopMusic() override {
    vm_.StopMusic();
    latch_.Release();
  }
  bool MusicPlaying() const override { return vm_.MusicPlaying(); }
  void ConsoleWrite(std::string_view text) override { vm_.ConsoleWrite(text); }

 private:
  platform::VirtualMachine& vm_;
  platform::EscLatch latch_;
  std::vector<platform::KeyEvent> events_;  // in time order, as the tests give them
  size_t next_ = 0;
};

struct Outcome {
  int code = -1;
  std::vector<uint64_t> hashes;
};

Outcome RunWithEsc(double at, double hold, bool latched) {
  std::ostringstream console;
  platform::VirtualMachine vm(console);
  testing_support::FrameLog frames;
  vm.AddFrameSink(&frames);
  LatchedPort port(vm);
  const int64_t t = std::llround(at * platform::kSampleRate);
  const int64_t d = std::llround(hold * platform::kSampleRate);
  if (latched) port.Press(platform::kKeyEsc, t, d);
  else vm.AddKeyPress(platform::kKeyEsc, t, d);
  frame::DemoConfig config;
  config.data_dir = FC_DATA_DIR;
  Outcome r;
  r.code = frame::RunDemo(port, config, scenes::DemoScenes());
  r.hashes = std::move(frames.hashes);
  return r;
}

struct Tap {
  const char* name;
  double at, hold;
};

void PrintTo(const Tap& t, std::ostream* os) { *os << t.name; }

class ShortEsc : public testing::TestWithParam<Tap> {};

// A tap ends the run where holding Esc until the demo saw it ends it on the exact
// port: the same frames, bit for bit, then exit 1. On the exact port the tap is lost.
TEST_P(ShortEsc, EndsTheRunAtTheNextEscTestAsAHeldKeyDoes) {
  const Tap& tap = GetParam();
  Outcome latched = RunWithEsc(tap.at, tap.hold, true);
  Outcome held = RunWithEsc(tap.at, 30.0, false);
  Outcome exact = RunWithEsc(tap.at, tap.hold, false);
  EXPECT_EQ(latched.code, 1);
  EXPECT_EQ(held.code, 1);
  EXPECT_EQ(latched.hashes, held.hashes);
  EXPECT_EQ(exact.code, 0) << "the exact port should miss this tap";
  EXPECT_GT(exact.hashes.size(), latched.hashes.size());
}

INSTANTIATE_TEST_SUITE_P(Presses, ShortEsc,
                         // Moments when the shipped demo runs a fade or a loop that does not test Esc.
                         testing::Values(Tap{"InTheOpening", 5.0, 0.1}, Tap{"At35s", 35.0, 0.1},
                                         Tap{"At113s", 113.0, 0.1}, Tap{"XdotoolTapAt86s", 86.0, 0.006}),
                         [](const testing::TestParamInfo<Tap>& i) { return std::string(i.param.name); });

}  // namespace
