// SPDX-License-Identifier: GPL-3.0-or-later
// A demo on the virtual machine for tests: the six buffers, a Demo, frames kept in
// memory, and picture files written from pages.
#pragma once

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/demo.h"
#include "output/capture.h"
#include "platform/virtual_machine.h"

namespace testing_support {

// Keeps every frame's number and hash, and optionally the frames themselves.
class FrameLog : public platform::FrameSink {
 public:
  explicit FrameLog(bool keep_pixels = false) : keep_(keep_pixels) {}
  void OnFrame(int64_t k, const platform::DisplayMemory& screen,
               const platform::DacRegisters& dac) override {
    numbers.push_back(k);
    hashes.push_back(output::FrameHash(screen, dac));
    if (keep_) {
      screens.push_back(screen);
      dacs.push_back(dac);
    }
  }
  std::vector<int64_t> numbers;
  std::vector<uint64_t> hashes;
  std::vector<platform::DisplayMemory> screens;
  std::vector<platform::DacRegisters> dacs;

 private:
  bool keep_;
};

// A Demo ready for a scene: graphics mode on, the module of `data_dir` started (when
// `start_music`), frames logged.
struct DemoFixture {
  explicit DemoFixture(const std::string& data_dir, bool start_music = true,
                       bool keep_pixels = false);
  std::ostringstream console;
  platform::VirtualMachine vm{console};
  FrameLog frames;
  frame::MemoryPool pool{16 << 20};
  frame::DemoBuffers buffers;
  std::unique_ptr<frame::Demo> demo;
  frame::Demo& d() { return *demo; }
};

// A picture file: the palette as given, the pixels as literals and runs. Colour 254
// has no literal form: a stretch of fewer than four 254s throws.
std::vector<uint8_t> EncodeTestDpf(const frame::Page& pixels,
                                   const std::array<uint8_t, 768>& palette);
void WriteTestDpf(const std::string& path, const frame::Page& pixels,
                  const std::array<uint8_t, 768>& palette);

// A short run for the outputs: a title card that writes "Title", then 140 changing
// frames (two seconds) and the end, the music stopped before the last.
std::vector<frame::Scene> TwoSecondScenes();

}  // namespace testing_support
