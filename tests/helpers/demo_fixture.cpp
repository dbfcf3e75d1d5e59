// SPDX-License-Identifier: GPL-3.0-or-later
#include "helpers/demo_fixture.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "helpers/s3m_fixture.h"

namespace testing_support {

DemoFixture::DemoFixture(const std::string& data_dir, bool start_music, bool keep_pixels)
    : frames(keep_pixels) {
  // Attached before anything else so that the log also gets frames produced during the setup
  // below.
  vm.AddFrameSink(&frames);
  buffers = frame::DemoBuffers::Allocate(pool);
  frame::DemoConfig config;
  config.data_dir = data_dir;
  demo = std::make_unique<frame::Demo>(vm, buffers, pool, config);
  if (start_music) {
    // Without start_music the mode is left alone too, so such a test begins in the machine's
    // initial mode.
    demo->SetVideoMode(platform::kGraphicsMode);
    demo->StartMusic("cfire.s3m");
  }
}

std::vector<uint8_t> EncodeTestDpf(const frame::Page& pixels,
                                   const std::array<uint8_t, 768>& palette) {
  // Written into place: GCC 12 at -O3 sees a false overflow in inserting after the header.
  std::vector<uint8_t> out(4 + palette.size());
  const uint8_t header[] = {'D', 'P', 'F', 0};
  std::copy(std::begin(header), std::end(header), out.begin());
  std::copy(palette.begin(), palette.end(), out.begin() + 4);
  size_t i = 0;
  while (i < pixels.size()) {
    size_t j = i;
    while (j < pixels.size() && pixels[j] == pixels[i] && j - i < 259) ++j;
    // A run stops at 259 pixels because its length is stored as n - 4 in one byte. 300 equal
    // pixels become 259 (count byte 255) and 41 (count byte 37); three equal pixels stay three
    // literal bytes.
    size_t n = j - i;
    if (n >= 4) {
      out.insert(out.end(), {254, static_cast<uint8_t>(n - 4), pixels[i]});
    } else if (pixels[i] == 254) {
      // A literal 254 would read as the start of a run. This can also hit the tail of a long run:
      // 260 pixels of 254 leave one over after the first 259.
      throw std::invalid_argument("a run of colour 254 shorter than 4 has no form");
    } else {
      out.insert(out.end(), n, pixels[i]);
    }
    i = j;
  }
  return out;
}

void WriteTestDpf(const std::string& path, const frame::Page& pixels,
                  const std::array<uint8_t, 768>& palette) {
  WriteFile(path, EncodeTestDpf(pixels, palette));
}

std::vector<frame::Scene> TwoSecondScenes() {
  return {
      {"title", [](frame::Demo& d) { d.ConsoleWrite("Title"); }, true},
      {"frames", [](frame::Demo& d) {
         // 140 retraces at the 70 Hz of the VGA mode make the two seconds. Each pass writes a
         // different pixel before waiting, so the picture keeps changing from frame to frame.
         for (int i = 0; i < 140; ++i) {
           d.Screen[i] = static_cast<uint8_t>(i);
           d.WaitRetrace();
         }
         d.StopMusic();
         // One more retrace after StopMusic, so the scene also covers a frame without music.
         d.WaitRetrace();
       }},
  };
}

}  // namespace testing_support
