// SPDX-License-Identifier: GPL-3.0-or-later
// paint: paints the six pictures and writes them as picture files; with a second
// folder, also PNG previews of each and a line of every character at steps 1, 2, 3.
#include <cstdio>
#include <filesystem>
#include <string>

#include "paint.h"
#include "output/png.h"
#include "text/font.h"

namespace {

// Draws straight from the sheet's unencoded pixels onto a zeroed page and saves it with the
// sheet's own palette, so the PNG shows the glyphs in their painted colours.
void WriteTextPreview(const std::string& path, const dpf::IndexedPicture& sheet) {
  frame::Page page{};
  const char* lines[] = {"abcdefgh", "ijklmnop", "qrstuvwx", "yz0123", "456789", "-/.,?!"};
  int y = 2;
  // The cast wraps the negative start modulo 65536, so -37 is passed as 65499. Lines sit 23 rows
  // apart at y = 2, 25, 48, 71, 94 and 117, which leaves 140 as the first row for step 2.
  for (int k = 0; k < 6; ++k, y += 23) text::DrawText(uint16_t(-39 + 2), uint16_t(y), lines[k], page, sheet.pixels, 1);
  text::DrawText(uint16_t(-19 + 2), 140, "abcdefghijklmnop", page, sheet.pixels, 2);
  text::DrawText(uint16_t(-19 + 2), 153, "qrstuvwxyz012345", page, sheet.pixels, 2);
  text::DrawText(uint16_t(-19 + 2), 166, "6789-/.,?!", page, sheet.pixels, 2);
  text::DrawText(uint16_t(-13 + 2), 182, "abcdefghijklmnopqrstuvw", page, sheet.pixels, 3);
  text::DrawText(uint16_t(-13 + 2), 191, "xyz0123456789-/.,?!", page, sheet.pixels, 3);
  output::WriteIndexedPng(path, page.data(), sheet.palette);
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first, so argv[1] is read only when it exists.
  if (argc < 2 || argc > 3 || std::string(argv[1]) == "--help") {
    std::fputs("usage: paint DATA_DIR [PREVIEW_DIR]\n"
               "paints borealis, kirja, war, kuulat, war2 and resume as DATA_DIR/*.dpf;\n"
               "PREVIEW_DIR gets a PNG of each and kirja_text.png, every character at steps 1..3\n",
               argc == 2 ? stdout : stderr);
    // Two arguments get here only as a lone --help, which succeeds; a wrong count, or --help with
    // a second folder, returns 2.
    return argc == 2 ? 0 : 2;
  }
  try {
    const std::string data = argv[1];
    const std::string previews = argc == 3 ? argv[2] : "";
    std::filesystem::create_directories(data);
    if (!previews.empty()) std::filesystem::create_directories(previews);
    for (const paint::Painting& p : paint::PaintAll()) {
      dpf::EncodeReport rep;
      std::vector<uint8_t> bytes = dpf::EncodeDpf(p.picture, &rep);
      // Checked before the write, so a refused picture leaves no new file, though those earlier in
      // the order are already on disk.
      if (rep.moved_254_to >= 0 || rep.nearest_pixels > 0) {
        std::fprintf(stderr, "paint: %s needed colour 254 moved; the painter should have settled it\n",
                     p.file.c_str());
        return 1;
      }
      dpf::WriteFileBytes(data + "/" + p.file, bytes);
      std::printf("%-13s %6zu bytes\n", p.file.c_str(), bytes.size());
      if (!previews.empty()) {
        // Drops the four characters of the extension: "borealis.dpf" has 12, so 8 remain. Names
        // must be at least four long, as the subtraction is unsigned.
        std::string stem = p.file.substr(0, p.file.size() - 4);
        output::WriteIndexedPng(previews + "/" + stem + ".png", p.picture.pixels.data(), p.picture.palette);
        if (stem == "kirja") WriteTextPreview(previews + "/kirja_text.png", p.picture);
      }
    }
  } catch (const dpf::PictureError& e) {
    // Here what is a data member, not the std::exception function.
    std::fprintf(stderr, "paint: %s\n", e.what.c_str());
    return 1;
  } catch (const output::OutputError& e) {
    std::fprintf(stderr, "paint: %s\n", e.what.c_str());
    return 1;
  }
  return 0;
}
