// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the desktop icon from the demo's closing picture (see output/icon.h), written
// as an RGBA PNG.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/dpf.h"
#include "output/icon.h"
#include "output/png.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make-icon PICTURE.dpf SIZE OUT.png\n");
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "make-icon: cannot read %s\n", argv[1]);
    return 1;
  }
  const int size = std::stoi(argv[2]);
  frame::DpfPicture pic = frame::DecodeDpf(bytes.data(), bytes.size());
  platform::PngImage icon;
  icon.kind = platform::PngImage::Kind::Rgba;
  icon.width = icon.height = size;
  icon.pixels = platform::IconRgba(pic.pixels.data(), pic.palette.data(), size);
  try {
    platform::WritePng(argv[3], icon);
  } catch (const platform::OutputError& e) {
    std::fprintf(stderr, "make-icon: %s\n", e.what.c_str());
    return 1;
  }
  return 0;
}
