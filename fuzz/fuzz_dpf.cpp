// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a picture file, with each palette handling, into a page.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "frame/demo.h"
#include "platform/virtual_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::ostringstream console;
  static platform::VirtualMachine vm(console);
  static frame::MemoryPool pool(1 << 20);
  static frame::DemoBuffers buffers = frame::DemoBuffers::Allocate(pool);
  static frame::Demo demo(vm, buffers, pool, frame::DemoConfig{});
  if (size == 0) return 0;
  // The first byte picks the handling and the destination.
  auto handling = static_cast<frame::PaletteHandling>(data[0] % 7);
  frame::Page* pages[] = {&demo.Screen, &demo.PageA, &demo.PageB, &demo.PageC};
  demo.LoadDpfBytes(data + 1, size - 1, *pages[(data[0] >> 3) % 4], handling);
  return 0;
}
