// SPDX-License-Identifier: GPL-3.0-or-later
#include "helpers/s3m_fixture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "compose/s3m.h"

namespace testing_support {

bool MakeFifo(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  // mkfifo fails when something already stands at the path, so a caller replacing a file must
  // remove it first.
  return mkfifo(path.c_str(), 0644) == 0;
#endif
}

std::vector<uint8_t> MakeS3m(const S3mSpec& spec) {
  compose::Module m;
  m.name = "test module";
  m.speed = static_cast<uint8_t>(spec.speed);
  m.tempo = static_cast<uint8_t>(spec.tempo);
  m.pans = {3, 12, 3, 12};  // only channel 0 plays
  m.orders = spec.order_list;
  if (m.orders.empty()) {
    for (int i = 0; i < spec.orders; ++i) m.orders.push_back(static_cast<uint8_t>(i));
  }
  // One more than the highest pattern number named, since orders index the patterns; 254 and 255
  // are markers and name none. Orders {0, 254, 2} give three patterns, with pattern 1 written
  // though no order plays it.
  int patterns = 0;
  for (uint8_t o : m.orders) {
    if (o < 254) patterns = std::max(patterns, o + 1);
  }
  for (int p = 0; p < patterns; ++p) {
    compose::Pattern& pattern = m.patterns.emplace_back(static_cast<int>(m.pans.size()));
    for (int row = 0; row < compose::kRows; row += 8) {
      compose::Cell& cell = pattern.At(row, 0);
      // The pitch tells patterns apart: pattern 1 is a semitone above pattern 0, and pattern 12
      // sounds like pattern 0 again.
      cell.note = compose::S3mNote(4, p % 12);  // C-4 upward
      cell.instrument = 1;
    }
  }
  compose::Sample& beep = m.samples.emplace_back();
  beep.filename = "beep.raw";
  const int len = 2000;
  for (int i = 0; i < len; ++i) {
    const double env = 1.0 - static_cast<double>(i) / len;
    // Rounded before scaling, so each value is a multiple of 256 and at most 60 * 256 = 15360 in
    // size, well inside 16 bits.
    beep.pcm.push_back(static_cast<int16_t>(256 * std::lround(60 * env * std::sin(i * 0.2))));
  }
  return compose::WriteS3m(m);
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
  // Fills from the end of the 18-byte part (0x20 + 18 = 0x32) up to the part at 0x60, overwriting
  // neither.
  for (size_t i = 0x32; i < 0x60; ++i) m[i] = 0xFF;
  return m;
}

std::string TempDir(const std::string& name) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running side by side apart; within one process, a second
  // call with the same name empties the first folder.
  fs::path dir = fs::temp_directory_path() / ("fc_test_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed too, so this one check covers both.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty vector, the same as an empty file, where WriteFile
// throws.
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
