// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/frame_hashes.h"

#include <cerrno>
#include <cstring>

#include "output/capture.h"

namespace output {

using platform::DacRegisters;
using platform::DisplayMemory;
using platform::kScreenBytes;

namespace {

constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kPrime = 0x100000001b3ull;

uint64_t Fnv(uint64_t h, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * kPrime;
  return h;
}

}  // namespace

uint64_t FrameHash(const DisplayMemory& screen, const DacRegisters& dac) {
  return Fnv(Fnv(kOffsetBasis, screen.data(), screen.size()), dac.data(), dac.size());
}

uint64_t FrameHashChain::Next(const DisplayMemory& screen, const DacRegisters& dac) {
  int first = 0;  // the first span that differs from the last frame's
  if (have_last_) {
    while (first < kSpans && std::memcmp(screen.data() + first * kSpanBytes,
                                         last_.data() + first * kSpanBytes, kSpanBytes) == 0) {
      ++first;
    }
  } else {
    states_[0] = kOffsetBasis;
    have_last_ = true;
  }
  for (int i = first; i < kSpans; ++i) {
    states_[i + 1] = Fnv(states_[i], screen.data() + i * kSpanBytes, kSpanBytes);
  }
  const int from = first * kSpanBytes;
  std::memcpy(last_.data() + from, screen.data() + from, kScreenBytes - from);
  spans_hashed_ += kSpans - first;
  return Fnv(states_[kSpans], dac.data(), dac.size());
}

FrameHashWriter::FrameHashWriter(const std::string& path, int threads)
    : file_(path), ring_(new Frame[kRing]) {
  // One chain takes about twice as long as the demo's own work: two threads keep up,
  // and leave a core to the demo on a small machine.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  threads_ = threads > 0 ? threads : cores >= 3 ? 2 : 1;
  done_ = std::make_unique<int64_t[]>(threads_);
  for (int t = 0; t < threads_; ++t) pool_.emplace_back(&FrameHashWriter::HashFrames, this, t);
}

FrameHashWriter::~FrameHashWriter() { StopThreads(); }

void FrameHashWriter::StopThreads() {
  {
    std::lock_guard lock(mu_);
    finishing_ = true;
    cv_.notify_all();
  }
  for (std::thread& t : pool_) t.join();
  pool_.clear();
}

void FrameHashWriter::OnFrame(int64_t k, const DisplayMemory& screen, const DacRegisters& dac) {
  // Full: write out half of the ring at once, so that the threads are not woken for
  // every frame.
  if (taken_ - written_ == kRing) WriteLines(written_ + kRing / 2);
  // No thread reads this slot until taken_ counts it.
  Frame& f = ring_[taken_ % kRing];
  f.k = k;
  f.screen = screen;
  f.dac = dac;
  std::lock_guard lock(mu_);
  ++taken_;
  cv_.notify_all();
}

bool FrameHashWriter::HashedBefore(int64_t until) const {
  for (int t = 0; t < threads_; ++t) {
    if (done_[t] < (until - t + threads_ - 1) / threads_) return false;  // its frames t, t + n, ...
  }
  return true;
}

void FrameHashWriter::WriteLines(int64_t until) {
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return HashedBefore(until); });
  }
  for (; written_ < until; ++written_) {
    const Frame& f = ring_[written_ % kRing];
    std::fprintf(file_.Stream(), "%lld %016llx\n", static_cast<long long>(f.k),
                 static_cast<unsigned long long>(f.hash));
  }
  file_.Check();
}

void FrameHashWriter::HashFrames(int t) {
  FrameHashChain chain;
  for (int64_t i = t;; i += threads_) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return i < taken_ || finishing_; });
      if (i >= taken_) return;  // finishing, and all hashed
    }
    Frame& f = ring_[i % kRing];
    f.hash = chain.Next(f.screen, f.dac);
    std::lock_guard lock(mu_);
    ++done_[t];
    cv_.notify_all();
  }
}

void FrameHashWriter::Finish() {
  if (!file_.Stream()) return;
  {
    std::lock_guard lock(mu_);
    finishing_ = true;
    cv_.notify_all();
  }
  if (taken_ > written_) WriteLines(taken_);
  StopThreads();
  file_.Commit();
}

}  // namespace output
