// SPDX-License-Identifier: GPL-3.0-or-later
#include "helpers/virtual_frames.h"

#include <sstream>

#include "frame/demo.h"
#include "platform/virtual_machine.h"
#include "scenes/scenes.h"

namespace testing_support {

// Runs the demo on a virtual machine and keeps the frames from k0 to k1, both included. The sink
// throws Done at the first frame past k1, which ends the run early; a run that finishes sooner
// returns what it reached.
std::vector<VirtualFrame> VirtualFrames(const std::string& data, int64_t k0, int64_t k1) {
  struct Done {};
  struct Keep : platform::FrameSink {
    int64_t k0 = 0, k1 = 0;
    std::vector<VirtualFrame> frames;
    void OnFrame(int64_t k, const platform::DisplayMemory& s, const platform::DacRegisters& d) override {
      if (k > k1) throw Done{};  // the rest of the run is not needed
      if (k >= k0) frames.push_back({k, s, d});
    }
  } keep;
  keep.k0 = k0;
  keep.k1 = k1;
  std::ostringstream console;
  platform::VirtualMachine vm(console);
  vm.AddFrameSink(&keep);
  frame::DemoConfig config;
  config.data_dir = data;
  try {
    frame::RunDemo(vm, config, scenes::DemoScenes());
  } catch (const Done&) {
  }
  // A member is not moved implicitly; without this the kept screens would be copied.
  return std::move(keep.frames);
}

}  // namespace testing_support
