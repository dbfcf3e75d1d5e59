// SPDX-License-Identifier: GPL-3.0-or-later
// --frame-hashes is a file format: the values of FNV-1a 64 over screen and registers,
// the same however the frames are hashed, kept in a chain or spread over threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "helpers/s3m_fixture.h"
#include "output/frame_hashes.h"

using platform::DacRegisters;
using platform::DisplayMemory;
using output::FrameHash;

namespace {

struct Shot {
  DisplayMemory screen;
  DacRegisters dac;
};

Shot Ramp() {
  Shot s;
  for (int i = 0; i < platform::kScreenBytes; ++i) s.screen[i] = static_cast<uint8_t>(i * 7 + 3);
  for (int i = 0; i < 768; ++i) s.dac[i] = static_cast<uint8_t>((i * 5) & 63);
  return s;
}

// Frames that change in the places a chain could get wrong: nowhere, only the
// registers, the first and the last byte, a span's first and last byte, everything.
std::vector<Shot> Film() {
  std::vector<Shot> film;
  Shot s = Ramp();
  auto add = [&](auto change) {
    change(s);
    film.push_back(s);
  };
  add([](Shot&) {});
  add([](Shot&) {});                                // the same again
  add([](Shot& f) { f.dac[767] ^= 1; });            // only a register
  add([](Shot& f) { f.screen[0] ^= 0x80; });        // the first byte
  add([](Shot& f) { f.screen[63999] ^= 1; });       // the last byte
  add([](Shot& f) { f.screen[640] ^= 1; });         // a span's first byte
  add([](Shot& f) { f.screen[639] ^= 1; });         // the span before's last byte
  add([](Shot& f) { f.screen[32000] = 0; });        // the middle
  add([](Shot& f) { f.screen.fill(9); });           // everything
  add([](Shot& f) { f.screen[100] = 1, f.screen[63000] = 2; });
  add([](Shot& f) { f.screen[100] = 9; });          // back to what the frame before had
  for (int i = 0; i < 70; ++i) {                    // more than the ring holds
    add([i](Shot& f) { f.screen[(i * 4919) % 64000] = static_cast<uint8_t>(i); });
  }
  return film;
}

}  // namespace

TEST(FrameHash, IsFnv1a64OverTheScreenThenTheRegisters) {
  // Worked out apart from this code.
  Shot zero{};
  EXPECT_EQ(FrameHash(zero.screen, zero.dac), 0x98cde53605b96725ull);
  Shot ramp = Ramp();
  EXPECT_EQ(FrameHash(ramp.screen, ramp.dac), 0xb4e76864104acc25ull);
}

TEST(FrameHashChain, GivesEachFrameItsOwnHash) {
  output::FrameHashChain chain;
  const std::vector<Shot> film = Film();
  for (size_t i = 0; i < film.size(); ++i) {
    EXPECT_EQ(chain.Next(film[i].screen, film[i].dac), FrameHash(film[i].screen, film[i].dac)) << "frame " << i;
  }
  // The frames that changed no pixel cost no span: the chain did save work.
  EXPECT_LT(chain.SpansHashed(), static_cast<int64_t>(film.size() - 2) * output::FrameHashChain::kSpans);
}

TEST(FrameHashWriter, WritesEveryFrameInOrderWithAnyNumberOfThreads) {
  const std::string dir = testing_support::TempDir("frame_hashes");
  const std::vector<Shot> film = Film();
  std::ostringstream expected;
  for (size_t i = 0; i < film.size(); ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%zu %016llx\n", 5 + i,
                  static_cast<unsigned long long>(FrameHash(film[i].screen, film[i].dac)));
    expected << line;
  }
  for (int threads : {1, 2, 3}) {
    const std::string path = dir + "/h" + std::to_string(threads) + ".txt";
    {
      output::FrameHashWriter writer(path, threads);
      for (size_t i = 0; i < film.size(); ++i) writer.OnFrame(static_cast<int64_t>(5 + i), film[i].screen, film[i].dac);
      writer.Finish();
    }
    std::ifstream in(path);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), expected.str()) << threads << " threads";
  }
}

TEST(FrameHashWriter, ALeftWriterLeavesNoFile) {
  const std::string path = testing_support::TempDir("frame_hashes_left") + "/h.txt";
  const Shot s = Ramp();
  {
    output::FrameHashWriter writer(path, 2);
    for (int k = 1; k <= 3; ++k) writer.OnFrame(k, s.screen, s.dac);
    EXPECT_TRUE(std::filesystem::exists(path + ".part"));
  }  // no Finish: a run that failed on the way leaves no half file under either name
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}
