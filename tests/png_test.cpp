// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG module: every kind written and read back, the pixel aspect of frames, the
// icon's shape, and libpng's failures as our messages with nothing on stderr.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "helpers/s3m_fixture.h"
#include "output/capture.h"
#include "output/icon.h"
#include "output/png.h"

namespace {

using output::PngImage;

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void PutBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

PngImage Pattern(PngImage::Kind kind, int w, int h) {
  PngImage im;
  im.kind = kind;
  im.width = w;
  im.height = h;
  im.pixels.resize(static_cast<size_t>(w * h * PngImage::Channels(kind)));
  for (size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<uint8_t>(i * 7 + i / 13);
  if (kind == PngImage::Kind::Indexed) {
    for (int i = 0; i < 256; ++i) im.palette.insert(im.palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
  }
  return im;
}

// The pHYs chunk as libpng reads it: x and y pixels per unit, and the unit.
struct Phys {
  png_uint_32 x = 0, y = 0;
  int unit = -1;
};
Phys ReadPhys(const std::string& path) {
  Phys p;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return p;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    if (!png_get_pHYs(png, info, &p.x, &p.y, &p.unit)) p.unit = -2;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return p;
}

TEST(Png, EveryKindReadsBackAsWritten) {
  const std::string dir = testing_support::TempDir("png_kinds");
  const struct {
    PngImage::Kind written, read;
    int w, h;
  } cases[] = {
      {PngImage::Kind::Indexed, PngImage::Kind::Indexed, 320, 200},
      {PngImage::Kind::Grey, PngImage::Kind::Grey, 17, 5},
      {PngImage::Kind::Rgb, PngImage::Kind::Rgb, 33, 9},
      {PngImage::Kind::Rgba, PngImage::Kind::Rgb, 8, 8},  // transparency is dropped
  };
  for (const auto& c : cases) {
    const int kind = static_cast<int>(c.written);
    const std::string path = dir + "/k" + std::to_string(kind) + ".png";
    const PngImage out = Pattern(c.written, c.w, c.h);
    output::WritePng(path, out);
    const PngImage in = output::ReadPng(path);
    EXPECT_EQ(static_cast<int>(in.kind), static_cast<int>(c.read)) << kind;
    EXPECT_EQ(in.width, c.w) << kind;
    EXPECT_EQ(in.height, c.h) << kind;
    EXPECT_EQ(in.palette, out.palette) << kind;
    if (c.written == PngImage::Kind::Rgba) {
      ASSERT_EQ(in.pixels.size(), out.pixels.size() / 4 * 3);
      for (size_t p = 0; p < in.pixels.size() / 3; ++p) {
        for (size_t k = 0; k < 3; ++k) ASSERT_EQ(in.pixels[3 * p + k], out.pixels[4 * p + k]) << p;
      }
    } else {
      EXPECT_EQ(in.pixels, out.pixels) << kind;
    }
  }
}

TEST(Png, FramesCarryThePixelAspectOfTheDisplay) {
  const std::string dir = testing_support::TempDir("png_phys");
  output::PngFrameWriter frames(dir + "/frames");
  platform::DisplayMemory screen{};
  platform::DacRegisters dac{};
  for (size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<uint8_t>(i);  // high bits set on purpose
  screen[1] = 255;
  frames.OnFrame(1, screen, dac);
  const std::string path = dir + "/frames/frame_000001.png";
  // A pixel 5 wide and 6 tall: 6 pixels per unit across for every 5 down.
  const Phys p = ReadPhys(path);
  EXPECT_EQ(p.x, 6u);
  EXPECT_EQ(p.y, 5u);
  EXPECT_EQ(p.unit, PNG_RESOLUTION_UNKNOWN);
  const PngImage in = output::ReadPng(path);
  ASSERT_EQ(in.palette.size(), 768u);
  EXPECT_EQ(in.pixels[1], 255);
  EXPECT_EQ(in.palette[3 * 255], platform::Expand6(dac[3 * 255] & 63));
  // A plain picture says nothing of its pixels' shape.
  output::WritePng(dir + "/plain.png", Pattern(PngImage::Kind::Rgb, 4, 4));
  EXPECT_EQ(ReadPhys(dir + "/plain.png").unit, -2);
}

TEST(Png, FailuresAreOurMessagesAndLibpngSaysNothing) {
  const std::string dir = testing_support::TempDir("png_errors");
  const std::string good = dir + "/good.png";
  output::WritePng(good, Pattern(PngImage::Kind::Rgb, 64, 64));
  const std::vector<uint8_t> bytes = FileBytes(good);

  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
  PutBytes(dir + "/cut.png", cut);
  std::vector<uint8_t> bad_crc = bytes;
  bad_crc[29] ^= 0xFF;  // IHDR's CRC
  PutBytes(dir + "/crc.png", bad_crc);
  PutBytes(dir + "/text.png", {'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0});

  const struct {
    std::string path, says;
  } cases[] = {
      {dir + "/missing.png", "cannot read " + dir + "/missing.png: No such file or directory"},
      {dir + "/text.png", dir + "/text.png is not a PNG file"},
      {dir + "/cut.png", "cannot read " + dir + "/cut.png: the file ends early"},
      {dir + "/crc.png", "cannot read " + dir + "/crc.png: IHDR: CRC error"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    try {
      output::ReadPng(c.path);
      ADD_FAILURE() << c.path << " was read";
    } catch (const output::PngError& e) {
      EXPECT_EQ(e.what, c.says);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.path;
  }

  // Too large for the caller: refused before its pixels are read, with its size.
  try {
    output::ReadPng(good, 64 * 63);
    ADD_FAILURE() << "a 64x64 picture passed a limit of 64x63";
  } catch (const output::PngError& e) {
    EXPECT_EQ(e.width, 64);
    EXPECT_EQ(e.height, 64);
  }

  // A device that takes nothing: the write fails with the system's reason.
  if (std::filesystem::exists("/dev/full")) {
    testing::internal::CaptureStderr();
    try {
      output::WritePng("/dev/full", Pattern(PngImage::Kind::Rgb, 256, 256));
      ADD_FAILURE() << "/dev/full took a picture";
    } catch (const output::OutputError& e) {
      EXPECT_EQ(e.what, "cannot write /dev/full: No space left on device");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(Icon, TheWholePictureAt4To3BetweenClearRows) {
  // Left half colour 1 (red), right half colour 2 (blue), the top row colour 3 (green).
  std::vector<uint8_t> pixels(64000);
  for (int o = 0; o < 64000; ++o) pixels[static_cast<size_t>(o)] = o % 320 < 160 ? 1 : 2;
  for (int x = 0; x < 320; ++x) pixels[static_cast<size_t>(x)] = 3;
  uint8_t palette[768] = {};
  palette[3 * 1] = 63;
  palette[3 * 2 + 2] = 63;
  palette[3 * 3 + 1] = 63;
  const int size = 128;
  const std::vector<uint8_t> icon = output::IconRgba(pixels.data(), palette, size);
  ASSERT_EQ(icon.size(), 128u * 128u * 4u);
  auto at = [&](int x, int y) { return &icon[(static_cast<size_t>(y) * size + static_cast<size_t>(x)) * 4]; };
  // 128 x 96 of picture, 16 clear rows above and below.
  for (int y = 0; y < size; ++y) EXPECT_EQ(at(0, y)[3], y >= 16 && y < 112 ? 255 : 0) << y;
  EXPECT_EQ(at(0, 60)[0], 255);    // the left edge of the picture, not a square cut
  EXPECT_EQ(at(127, 60)[2], 255);  // from its middle
  EXPECT_GT(at(64, 16)[1], 0);     // its top row is in the first picture row
  EXPECT_EQ(at(64, 17)[1], 0);
}

}  // namespace
