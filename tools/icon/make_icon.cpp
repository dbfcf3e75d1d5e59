// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the desktop icon from the demo's closing picture (see output/icon.h), written
// as an RGBA PNG; or, for OUT.ico, the Windows icon holding one PNG per size of
// SIZE,SIZE,... (as Windows Vista on reads them).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frame/dpf.h"
#include "output/icon.h"
#include "output/png.h"

namespace {

output::PngImage Icon(const frame::DpfPicture& pic, int size) {
  output::PngImage icon;
  icon.kind = output::PngImage::Kind::Rgba;
  icon.width = icon.height = size;
  icon.pixels = output::IconRgba(pic.pixels.data(), pic.palette.data(), size);
  return icon;
}

// The PNG file's bytes, through a temporary file: the PNG module writes to files.
std::vector<uint8_t> PngBytes(const output::PngImage& image) {
  FILE* f = std::tmpfile();
  if (!f) throw output::OutputError{"no temporary file"};
  output::WritePng(f, "icon", image);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(f)));
  std::rewind(f);
  const bool ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  if (!ok) throw output::OutputError{"cannot read the temporary file back"};
  return bytes;
}

void Put(std::vector<uint8_t>& v, uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// ICONDIR, one ICONDIRENTRY per size (0 stands for 256), then the PNGs.
std::vector<uint8_t> IcoFile(const std::vector<int>& sizes, const std::vector<std::vector<uint8_t>>& pngs) {
  std::vector<uint8_t> file;
  Put(file, 0, 2);
  Put(file, 1, 2);
  Put(file, static_cast<uint32_t>(sizes.size()), 2);
  uint32_t offset = static_cast<uint32_t>(6 + 16 * sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    Put(file, static_cast<uint32_t>(sizes[i] & 255), 1);
    Put(file, static_cast<uint32_t>(sizes[i] & 255), 1);
    Put(file, 0, 2);   // no palette, reserved
    Put(file, 1, 2);   // planes
    Put(file, 32, 2);  // bits a pixel
    Put(file, static_cast<uint32_t>(pngs[i].size()), 4);
    Put(file, offset, 4);
    offset += static_cast<uint32_t>(pngs[i].size());
  }
  for (const auto& p : pngs) file.insert(file.end(), p.begin(), p.end());
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make-icon PICTURE.dpf SIZE[,SIZE...] OUT.png|OUT.ico\n");
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "make-icon: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<int> sizes;
  std::stringstream list(argv[2]);
  for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::stoi(item));
  const std::string out = argv[3];
  const bool ico = out.size() > 4 && out.compare(out.size() - 4, 4, ".ico") == 0;
  if (sizes.empty() || (!ico && sizes.size() != 1)) {
    std::fprintf(stderr, "make-icon: one size for a PNG, one or more for an icon\n");
    return 64;
  }
  frame::DpfPicture pic = frame::DecodeDpf(bytes.data(), bytes.size());
  try {
    if (!ico) {
      output::WritePng(out, Icon(pic, sizes.front()));
      return 0;
    }
    std::vector<std::vector<uint8_t>> pngs;
    for (int size : sizes) pngs.push_back(PngBytes(Icon(pic, size)));
    const std::vector<uint8_t> file = IcoFile(sizes, pngs);
    std::ofstream o(out, std::ios::binary);
    o.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!o.flush()) throw output::OutputError{"cannot write " + out};
  } catch (const output::OutputError& e) {
    std::fprintf(stderr, "make-icon: %s\n", e.what.c_str());
    return 1;
  }
  return 0;
}
