// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for ffmpeg: reads its two inputs (the names after -i: "pipe:N" for a
// descriptor, else a file or named pipe) at once, as ffmpeg does, and writes to its
// last argument (ffmpeg's "file:" taken off) "<bytes> <hash>" per input.
// STAND_IN_MODE=fail exits 3 with a message; =quit stops reading at once and exits 1;
// =empty reads all and writes nothing; =hang reads all, then never ends; =busy says a
// line and computes for three seconds before it reads; =stuck says a line and sleeps.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Count {
  uint64_t bytes = 0;
  uint64_t hash = 0xcbf29ce484222325ull;
};

FILE* OpenInput(const std::string& name) {
  if (name.rfind("pipe:", 0) == 0) return fdopen(std::atoi(name.c_str() + 5), "rb");
  return std::fopen(name.c_str(), "rb");
}

void ReadAll(FILE* f, Count* c) {
  std::vector<unsigned char> buf(1 << 16);
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) {
    for (size_t i = 0; i < n; ++i) c->hash = (c->hash ^ buf[i]) * 0x100000001b3ull;
    c->bytes += n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> inputs;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-i") == 0) inputs.push_back(argv[++i]);
  }
  const char* mode = std::getenv("STAND_IN_MODE");
  if (mode && std::strcmp(mode, "fail") == 0) {
    std::fprintf(stderr, "first line\nstand-in: told to fail\n");
    return 3;
  }
  if (inputs.size() != 2 || argc < 2) {
    std::fprintf(stderr, "stand-in: want two inputs and an output\n");
    return 2;
  }
  FILE* in[2] = {OpenInput(inputs[0]), OpenInput(inputs[1])};
  if (!in[0] || !in[1]) {
    std::fprintf(stderr, "stand-in: cannot open an input\n");
    return 2;
  }
  const std::string m = mode ? mode : "";
  if (m == "quit") return 1;
  if (m == "busy" || m == "stuck") {
    // Some work first, as ffmpeg's start is, so its CPU time is seen to move.
    const auto warm = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    for (volatile uint64_t y = 1; std::chrono::steady_clock::now() < warm;) y = y * 3 + 1;
    std::fprintf(stderr, "stand-in: a warning\n");
    std::fflush(stderr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    volatile uint64_t x = 1;
    while (std::chrono::steady_clock::now() < until) {
      if (m == "stuck") std::this_thread::sleep_for(std::chrono::milliseconds(50));
      else for (int i = 0; i < 100000; ++i) x = x * 3 + 1;
    }
    if (m == "stuck") std::this_thread::sleep_for(std::chrono::hours(1));
  }
  Count counts[2];
  std::thread audio(ReadAll, in[1], &counts[1]);
  ReadAll(in[0], &counts[0]);
  audio.join();
  if (m == "empty") return 0;
  if (m == "hang") std::this_thread::sleep_for(std::chrono::hours(1));
  std::string name = argv[argc - 1];
  if (name.rfind("file:", 0) == 0) name.erase(0, 5);
  FILE* out = std::fopen(name.c_str(), "wb");
  if (!out) return 4;
  for (const Count& c : counts) {
    std::fprintf(out, "%llu %016llx\n", static_cast<unsigned long long>(c.bytes),
                 static_cast<unsigned long long>(c.hash));
  }
  return std::fclose(out) == 0 ? 0 : 4;
}
