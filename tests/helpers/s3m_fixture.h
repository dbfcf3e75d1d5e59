// SPDX-License-Identifier: GPL-3.0-or-later
// A tiny S3M module for tests, laid out by the composer's writer (tools/compose): one
// short beep instrument, one pattern per order with a note on channel 0 at row 0 and
// every 8th row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct S3mSpec {
  int orders = 22;
  int speed = 6;
  int tempo = 125;
  // Order list as written (pattern numbers, 254 markers); empty: 0, 1, 2, ... orders-1.
  std::vector<uint8_t> order_list;
};

std::vector<uint8_t> MakeS3m(const S3mSpec& spec = {});
// 122 bytes found by fuzzing: no channels, so libxmp's ticks hold no samples and time
// would stand still.
std::vector<uint8_t> EmptyTicksModule();
// Writes the module into `dir`/cfire.s3m and returns its path.
std::string WriteS3m(const std::string& dir, const S3mSpec& spec = {});

// A fresh empty folder under the test temp folder.
std::string TempDir(const std::string& name);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// A FIFO at `path`; false where the system has none (Windows).
bool MakeFifo(const std::string& path);
std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace testing_support
