// SPDX-License-Identifier: GPL-3.0-or-later
#include "helpers/s3m_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

// Builds S3M modules byte by byte in memory and does the file and folder work that tests need
// around them. MakeS3m lays a module out from front to back, leaves room for pointers and sizes,
// and fills them in once the blocks they describe have a place. Places are stored in units of 16
// bytes, so a block is padded to such a boundary before its address is taken.
bool MakeFifo(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  return mkfifo(path.c_str(), 0644) == 0;
#endif
}

namespace {

// Overwrites two bytes in place, low byte first, so the vector must already reach past `at + 1`.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = x & 0xFF;
  v[at + 1] = (x >> 8) & 0xFF;
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  Put16(v, at, x & 0xFFFF);
  Put16(v, at + 2, x >> 16);
}
void Pad16(std::vector<uint8_t>& v) {
  while (v.size() % 16) v.push_back(0);
}

}  // namespace

std::vector<uint8_t> MakeS3m(const S3mSpec& spec) {
  std::vector<uint8_t> orders = spec.order_list;
  if (orders.empty()) {
    for (int i = 0; i < spec.orders; ++i) orders.push_back(static_cast<uint8_t>(i));
  }
  int patterns = 0;
  for (uint8_t o : orders) {
    // Markers from 254 up name no pattern. The highest number decides the count, so the list 0,
    // 254, 5 gives six patterns, with 1 to 4 written but not played.
    if (o < 254) patterns = std::max(patterns, o + 1);
  }
  orders.push_back(255);
  if (orders.size() % 2) orders.push_back(255);

  std::vector<uint8_t> f(0x60, 0);
  std::snprintf(reinterpret_cast<char*>(f.data()), 28, "test module");
  f[0x1C] = 0x1A;
  f[0x1D] = 0x10;
  Put16(f, 0x20, static_cast<uint32_t>(orders.size()));
  Put16(f, 0x22, 1);
  Put16(f, 0x24, static_cast<uint32_t>(patterns));
  Put16(f, 0x28, 0x1320);
  Put16(f, 0x2A, 2);
  f[0x2C] = 'S', f[0x2D] = 'C', f[0x2E] = 'R', f[0x2F] = 'M';
  f[0x30] = 64;
  f[0x31] = static_cast<uint8_t>(spec.speed);
  f[0x32] = static_cast<uint8_t>(spec.tempo);
  f[0x33] = 0xB0;
  f[0x34] = 16;
  for (int c = 0; c < 32; ++c) f[0x40 + c] = c < 4 ? static_cast<uint8_t>(c % 2 ? 8 + c : c) : 255;
  f.insert(f.end(), orders.begin(), orders.end());
  size_t ins_ptr = f.size();
  // Room for one instrument pointer and the pattern pointers. With the default 22 orders they
  // start at 120 and end at 166, and the instrument header follows at 176.
  f.resize(f.size() + 2 + 2 * patterns);
  size_t pat_ptr = ins_ptr + 2;
  Pad16(f);

  size_t ins_at = f.size();
  Put16(f, ins_ptr, static_cast<uint32_t>(ins_at / 16));
  f.resize(f.size() + 80, 0);

  for (int p = 0; p < patterns; ++p) {
    Pad16(f);
    size_t start = f.size();
    Put16(f, pat_ptr + 2 * p, static_cast<uint32_t>(start / 16));
    std::vector<uint8_t> body = {0, 0};
    for (int row = 0; row < 64; ++row) {
      // A row without a note is just its end byte. Eight rows carry three bytes more, so the body
      // is 2 + 64 + 24 = 90 bytes, and its first word counts itself.
      if (row % 8 == 0) {
        body.push_back(0x20 | 0);
        body.push_back(static_cast<uint8_t>(0x40 + (p % 12)));  // C-4 upward
        body.push_back(1);
      }
      body.push_back(0);
    }
    Put16(body, 0, static_cast<uint32_t>(body.size()));
    f.insert(f.end(), body.begin(), body.end());
  }
  Pad16(f);

  const int len = 2000;
  size_t sample_at = f.size();
  for (int i = 0; i < len; ++i) {
    double env = 1.0 - static_cast<double>(i) / len;
    // Unsigned samples rest at 128, and the swing of at most 60 fades out, so values stay within
    // 68 and 188.
    f.push_back(static_cast<uint8_t>(128 + std::lround(60 * env * std::sin(i * 0.2))));
  }
  f[ins_at] = 1;
  std::snprintf(reinterpret_cast<char*>(&f[ins_at + 1]), 12, "beep.raw");
  f[ins_at + 0x0D] = static_cast<uint8_t>((sample_at / 16) >> 16);
  Put16(f, ins_at + 0x0E, static_cast<uint32_t>((sample_at / 16) & 0xFFFF));
  Put32(f, ins_at + 0x10, len);
  f[ins_at + 0x1C] = 64;
  Put32(f, ins_at + 0x20, 8363);
  Put16(f, ins_at + 0x28, 1);
  f[ins_at + 0x4C] = 'S', f[ins_at + 0x4D] = 'C', f[ins_at + 0x4E] = 'R', f[ins_at + 0x4F] = 'S';
  Pad16(f);
  return f;
}

std::vector<uint8_t> EmptyTicksModule() {
  std::vector<uint8_t> m(122, 0);
  const uint8_t head[] = {'t', 'e', 's', 't', ' ', 'm', 'k', 'k', 'k', 'k', 'k', 'k', 'k', 'k'};
  std::copy(std::begin(head), std::end(head), m.begin());
  const struct { size_t at; std::vector<uint8_t> bytes; } parts[] = {
      {0x14, {0x10}},
      {0x1C, {0x1A, 0x10}},
      {0x20, {0x18, 0, 0, 0, 0x01, 0, 0, 0x1F, 0x20, 0x13, 0x02, 0, 'S', 'C', 'R', 'M', 0xF4, 0x40}},
      {0x60, {0xD6, 0, 0, 0, 0, 0x08, 0, 0, 0, 0x01}},
  };
  for (const auto& p : parts) std::copy(p.bytes.begin(), p.bytes.end(), m.begin() + p.at);
  // Starts right after the 18 bytes placed at 0x20 and runs over the channel table at 0x40, so
  // that no channel is in use.
  for (size_t i = 0x32; i < 0x60; ++i) m[i] = 0xFF;
  return m;
}

std::string TempDir(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("fc_test_" + name + "_" + std::to_string(::getpid()));
  // Clears what an earlier call with this name left, so a second call in the same process also
  // wipes the first caller's files.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string WriteS3m(const std::string& dir, const S3mSpec& spec) {
  std::string path = dir + "/cfire.s3m";
  WriteFile(path, MakeS3m(spec));
  return path;
}

}  // namespace testing_support
