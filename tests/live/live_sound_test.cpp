// SPDX-License-Identifier: GPL-3.0-or-later
// The live sound when its device stops pulling for a while and then pulls again: the
// clock goes on steadily meanwhile, and the sound comes back in step with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "helpers/s3m_fixture.h"
#include "platform/live/sound.h"

namespace {

constexpr int kBuffer = 1024;

std::unique_ptr<platform::ModulePlayer> Player() {
  auto p = std::make_unique<platform::ModulePlayer>();
  p->LoadFromMemory(testing_support::MakeS3m());
  return p;
}

// The module's own sound from its start, for comparison.
std::vector<int16_t> Reference(int64_t samples) {
  platform::ModulePlayer p;
  p.LoadFromMemory(testing_support::MakeS3m());
  std::vector<int16_t> pcm;
  while (static_cast<int64_t>(pcm.size()) < 2 * samples) {
    platform::ModulePlayer::Tick t = p.RenderTick();
    pcm.insert(pcm.end(), t.pcm, t.pcm + 2 * t.samples);
  }
  return pcm;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(LiveSound, SoundComesBackInStepAfterTheDeviceStalls) {
  auto sound = platform::LiveSound::WithoutSdl(kBuffer);
  sound->Start(Player());
  std::vector<int16_t> buf(2 * kBuffer);
  // A device pulling in time for half a second.
  for (int i = 0; i < 20; ++i) {
    sound->Pull(buf.data(), kBuffer);
    Sleep(23);
  }
  EXPECT_EQ(sound->Describe().find("stopped pulling"), std::string::npos);
  // Then nothing for well over the 250 ms that mean a stall: once it is seen, the clock
  // goes on steadily.
  const int64_t before = sound->Played();
  Sleep(700);
  const int64_t during = sound->Played();
  EXPECT_GT(during - before, 44100 * 35 / 100);
  EXPECT_NE(sound->Describe().find("stopped pulling samples 1 time"), std::string::npos) << sound->Describe();

  // The device pulls again: the clock does not jump, and the module sounds from where
  // the clock is; what would have sounded meanwhile is lost, as in an underrun.
  const int64_t at = sound->Played();
  sound->Pull(buf.data(), kBuffer);
  const int64_t after = sound->Played();
  EXPECT_GE(after, at);
  EXPECT_LT(after - at, 44100 / 20) << "the clock jumped on the device's return";
  // A little over a second heard from then on holds a beep of the module.
  std::vector<int16_t> heard(buf);
  for (int i = 0; i < 47; ++i) {
    sound->Pull(buf.data(), kBuffer);
    heard.insert(heard.end(), buf.begin(), buf.end());
  }
  ASSERT_NE(std::count(heard.begin(), heard.end(), 0), static_cast<std::ptrdiff_t>(heard.size()))
      << "no sound came back";
  // Heard sample i is module sample s + i for an s within a few samples of `at` (the
  // clock moved on while we looked at it).
  const std::vector<int16_t> ref = Reference(at + 2 * 44100);
  int64_t start = -1;
  for (int64_t s = at - 200; s <= at + 200 && start < 0; ++s) {
    if (std::equal(heard.begin(), heard.end(), ref.begin() + 2 * s)) start = s;
  }
  EXPECT_GE(start, 0) << "the sound after the stall is not the module's at the clock";
  for (int i = 0; i < 10; ++i) {
    sound->Pull(buf.data(), kBuffer);
    Sleep(23);
  }
  EXPECT_NE(sound->Describe().find("back in step each time"), std::string::npos) << sound->Describe();
  sound->Stop();
}

// A sound server that takes a first buffer at once and the next only a second later (as
// PulseAudio does) is slow to start, not stalled: the clock holds at the start, and the
// device then gets the song from its first sample.
TEST(LiveSound, ADeviceSlowToStartHearsTheSongFromItsFirstSample) {
  auto sound = platform::LiveSound::WithoutSdl(kBuffer);
  sound->Start(Player());
  std::vector<int16_t> buf(2 * kBuffer), heard;
  sound->Pull(buf.data(), kBuffer);
  heard.insert(heard.end(), buf.begin(), buf.end());
  Sleep(1000);
  EXPECT_EQ(sound->Played(), 0) << "the clock ran before the device pulled steadily";
  for (int i = 0; i < 60; ++i) {
    sound->Pull(buf.data(), kBuffer);
    heard.insert(heard.end(), buf.begin(), buf.end());
    Sleep(20);
  }
  EXPECT_EQ(sound->Describe().find("stopped pulling"), std::string::npos) << sound->Describe();
  EXPECT_GT(sound->Played(), 0);
  // Whole buffers of silence, then the module's sound from sample 0.
  const std::vector<int16_t> ref = Reference(static_cast<int64_t>(heard.size() / 2));
  ASSERT_NE(std::count(ref.begin(), ref.begin() + 2 * 44100, 0), 2 * 44100) << "the fixture is silent";
  int silent = -1;
  for (int k = 0; k < 10 && silent < 0; ++k) {
    const size_t at = 2 * static_cast<size_t>(k) * kBuffer;
    if (std::all_of(heard.begin(), heard.begin() + at, [](int16_t v) { return v == 0; }) &&
        std::equal(heard.begin() + at, heard.end(), ref.begin())) {
      silent = k;
    }
  }
  EXPECT_GE(silent, 0) << "what the device got is not silence and then the module from its start";
}

// SDL hands a buffer over while the device still plays the one before, so a callback
// that the scheduler makes late is no dry device: the clock goes on at the device's pace
// past the buffer's length. A clock that stood there held the demo's polls back by as
// long as the callback was late.
TEST(LiveSound, TheClockGoesOnThroughALateCallback) {
  auto sound = platform::LiveSound::WithoutSdl(kBuffer);
  sound->Start(Player());
  std::vector<int16_t> buf(2 * kBuffer);
  // Pulls a little earlier than the device's pace: each is on time.
  for (int i = 0; i < 20; ++i) {
    sound->Pull(buf.data(), kBuffer);
    Sleep(20);
  }
  sound->Pull(buf.data(), kBuffer);
  const int64_t p0 = sound->Played();
  const int64_t m0 = platform::SteadyNowNs();
  Sleep(35);  // the next pull is 12 ms late
  const int64_t m1 = platform::SteadyNowNs();
  const int64_t p1 = sound->Played();
  ASSERT_GT(p0, 0) << "the device never pulled steadily";
  EXPECT_GE(p1 - p0, std::min<int64_t>((m1 - m0) * 44100 / 1'000'000'000, kBuffer * 3 / 2))
      << "the clock stood while the callback was late";
  // The late pull comes: the clock does not fall back to it.
  sound->Pull(buf.data(), kBuffer);
  EXPECT_GE(sound->Played(), p1);
  sound->Stop();
}
