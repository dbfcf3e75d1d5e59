// SPDX-License-Identifier: GPL-3.0-or-later
// --frame-hashes: a line "<k> <hash>" per frame. The hashing, the slow part, runs on
// threads of its own while the demo draws the next frames.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/part_file.h"
#include "platform/sinks.h"

namespace output {

// FNV-1a 64 over the screen bytes, then the 768 register bytes.
uint64_t FrameHash(const platform::DisplayMemory& screen, const platform::DacRegisters& dac);

// FrameHash of one frame after another, with the same values. The hash of the screen
// is one chain through its bytes, so the state it has after each span of rows is kept,
// and a frame goes back only to the first span that differs from the frame before: a
// frame of a fade, whose pixels stand still, costs its 768 register bytes.
class FrameHashChain {
 public:
  uint64_t Next(const platform::DisplayMemory& screen, const platform::DacRegisters& dac);
  // Spans hashed so far, of kSpans per frame: what the kept states saved.
  int64_t SpansHashed() const { return spans_hashed_; }

  static constexpr int kSpanBytes = 2 * platform::kScreenWidth;
  static constexpr int kSpans = platform::kScreenBytes / kSpanBytes;

 private:
  platform::DisplayMemory last_{};                 // the screen the states are of
  std::array<uint64_t, kSpans + 1> states_{};  // states_[i]: after spans 0..i-1
  bool have_last_ = false;
  int64_t spans_hashed_ = 0;
};

class FrameHashWriter : public platform::FrameSink {
 public:
  // `threads`: how many hash; 0 picks by the machine's cores.
  explicit FrameHashWriter(const std::string& path, int threads = 0);  // throws OutputError
  // Without Finish: the partial file is removed.
  ~FrameHashWriter() override;
  // Copies the frame into the ring for a hashing thread, and writes the lines of the
  // frames hashed by then; waits only when the ring is full.
  void OnFrame(int64_t k, const platform::DisplayMemory& screen, const platform::DacRegisters& dac) override;
  // Writes the rest and moves the file into place; throws OutputError when it could
  // not be written.
  void Finish();

 private:
  struct Frame {
    int64_t k;
    platform::DisplayMemory screen;
    platform::DacRegisters dac;
    uint64_t hash;
  };
  static constexpr int64_t kRing = 32;  // frames: 2 MB

  // Thread t hashes frames t, t + n, t + 2n, ... (n threads), each in a chain of its own.
  void HashFrames(int t);
  // Every frame before `until` is hashed; mu_ held.
  bool HashedBefore(int64_t until) const;
  // Writes the lines of frames before `until`, waiting for their hashes.
  void WriteLines(int64_t until);
  void StopThreads();

  PartFile file_;
  std::unique_ptr<Frame[]> ring_;
  int threads_;
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t taken_ = 0;    // frames put into the ring
  int64_t written_ = 0;  // frames whose line is written, and their slots free again
  std::unique_ptr<int64_t[]> done_;  // frames hashed, by thread
  bool finishing_ = false;
  std::vector<std::thread> pool_;
};

}  // namespace output
