// SPDX-License-Identifier: GPL-3.0-or-later
// For tests that run the program through a script (an X server, a browser) and read
// back the files the script left.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>

namespace testing_support {

// The whole file, or "" when it cannot be read.
inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Whether the shell finds `tool`.
inline bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A new folder of its own under the temporary folder, so that runs of a test from
// other build folders at the same time do not write into each other's files; "" when
// none can be made.
inline std::string FreshDir(const std::string& stem) {
  std::string path = (std::filesystem::temp_directory_path() / (stem + "_XXXXXX")).string();
  return mkdtemp(path.data()) ? path : "";
}

// A screenshot as ImageMagick's `import` writes it: binary PPM, 8 bits a component.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  // The pixel as 0xRRGGBB.
  uint32_t At(int x, int y) const {
    const uint8_t* p = rgb.data() + 3 * (static_cast<size_t>(y) * w + x);
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  // The sum of its three components.
  int Light(int x, int y) const {
    const uint8_t* p = rgb.data() + 3 * (static_cast<size_t>(y) * w + x);
    return p[0] + p[1] + p[2];
  }
  bool Same(int x0, int y0, int x1, int y1) const { return At(x0, y0) == At(x1, y1); }
};

// The PPM file, or an empty shot (w 0) when it is none.
inline Shot ReadPpm(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  f >> magic;
  auto number = [&f] {
    int c;
    while ((c = f.peek()) == '#' || std::isspace(c)) {
      if (c == '#') {
        std::string line;
        std::getline(f, line);
      } else {
        f.get();
      }
    }
    int v = 0;
    f >> v;
    return v;
  };
  if (magic != "P6") return {};
  Shot s;
  s.w = number();
  s.h = number();
  const int max = number();
  f.get();
  if (max != 255 || s.w <= 0 || s.h <= 0) return {};
  s.rgb.resize(static_cast<size_t>(s.w) * s.h * 3);
  f.read(reinterpret_cast<char*>(s.rgb.data()), static_cast<std::streamsize>(s.rgb.size()));
  return f ? s : Shot{};
}

// The number after `field` in xwininfo's output ("Width:", "Absolute upper-left X:"),
// or -1 when it is not there.
inline int WindowField(const std::string& xwininfo, const std::string& field) {
  const size_t at = xwininfo.find(field);
  return at == std::string::npos ? -1 : std::atoi(xwininfo.c_str() + at + field.size());
}

}  // namespace testing_support
