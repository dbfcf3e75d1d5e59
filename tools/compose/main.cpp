// SPDX-License-Identifier: GPL-3.0-or-later
// compose-music: writes the demo's module. Usage: compose-music OUTPUT.s3m
#include <cstdio>
#include <exception>
#include <fstream>

#include "score.h"

// Builds the whole module in memory, then writes it to the one path given; wrong usage exits with
// 2, a failure with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.s3m\n", argv[0]);
    return 2;
  }
  try {
    // Composing comes before the file is opened, so an exception here leaves an existing output
    // untouched by the truncation.
    const std::vector<uint8_t> bytes = compose::ComposeFile();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "compose-music: cannot write %s\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "compose-music: %s\n", e.what());
    return 1;
  }
  return 0;
}
