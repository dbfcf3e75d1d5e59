// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the desktop icon from the demo's closing picture: a square from its middle,
// reduced by averaging to SIZE x SIZE, written as an RGBA PNG.
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/dpf.h"
#include "output/capture.h"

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
  const int side = 200, x0 = (320 - side) / 2;
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int sx0 = x * side / size, sx1 = (x + 1) * side / size;
      int sy0 = y * side / size, sy1 = (y + 1) * side / size;
      int sum[3] = {}, n = 0;
      for (int sy = sy0; sy < std::max(sy1, sy0 + 1); ++sy) {
        for (int sx = sx0; sx < std::max(sx1, sx0 + 1); ++sx) {
          uint8_t c = pic.pixels[sy * 320 + x0 + sx];
          for (int k = 0; k < 3; ++k) sum[k] += platform::Expand6(pic.palette[3 * c + k] & 63);
          ++n;
        }
      }
      uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(sum[k] / n);
      p[3] = 255;
    }
  }
  FILE* f = std::fopen(argv[3], "wb");
  if (!f) {
    std::fprintf(stderr, "make-icon: cannot write %s\n", argv[3]);
    return 1;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    std::fclose(f);
    return 1;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) png_write_row(png, &rgba[static_cast<size_t>(y) * size * 4]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 ? 0 : 1;
}
