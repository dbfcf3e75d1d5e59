// SPDX-License-Identifier: GPL-3.0-or-later
// The precalculations' quick ways, each the same to the bit as the plain one: specks
// scattered four draws at a time, and several passes of an in-place forward blur in one
// sweep.
//
// A blur pass sets page[o] := Next(page[o - 1], page[o + a], page[o + b], page[o + c]) for
// o = 0, 1, ..., 63999, reading 0 outside the page: the left neighbour is already this
// pass's value, the three ahead (0 <= a, b, c <= 321) the last pass's. Done one pass
// after another, each is a single chain through the left neighbour, 64000 steps long.
//
// Here pass k runs kLag offsets behind pass k - 1, so that all it reads of pass k - 1 is
// already written, and all the chains advance together, one step of each at a time, in
// the lanes of one vector. Step t holds pass k's value at offset t - k·kLag in lane k,
// and lane 0 holds the page as it was; lane k reads lane k - 1 of earlier steps, which
// is one load shifted by one lane. Only the last few hundred steps are kept, in a ring.
//
// The lanes are GCC's vector types (Clang has them too). Without them, or with
// FC_PLAIN_PASSES defined, a sweep is its passes run one after another.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/demo.h"

namespace scenes {

// The shared generator's rule on a seed of its own: for work made ahead of its scene
// from the generator's state the scene will start from.
struct SeedAhead {
  uint32_t RandSeed = 0;
  uint16_t Random(uint16_t n) {
    RandSeed = RandSeed * frame::kRandMultiplier + frame::kRandIncrement;
    return static_cast<uint16_t>((static_cast<uint64_t>(RandSeed) * n) >> 32);
  }
};

// The same as `count` draws of d.Random(n), the i-th handed to use(i, value) in order;
// four at a time, as the generator steps four ahead as cheaply as one. `d` is the Demo
// or a SeedAhead.
template <class Generator, class Use>
inline void DrawRandoms(Generator& d, int count, uint16_t n, Use use) {
  // Four steps of the generator at once: seed·A^k + C·(A^(k-1) + ... + 1).
  constexpr uint32_t kA = frame::kRandMultiplier, kC = frame::kRandIncrement;
  constexpr uint32_t kA2 = kA * kA, kA3 = kA2 * kA, kA4 = kA3 * kA;
  constexpr uint32_t kC2 = kA * kC + kC, kC3 = kA2 * kC + kC2, kC4 = kA3 * kC + kC3;
  auto value = [n](uint32_t seed) { return static_cast<uint16_t>((static_cast<uint64_t>(seed) * n) >> 32); };
  uint32_t seed = d.RandSeed;
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    use(i, value(seed * kA + kC));
    use(i + 1, value(seed * kA2 + kC2));
    use(i + 2, value(seed * kA3 + kC3));
    seed = seed * kA4 + kC4;
    use(i + 3, value(seed));
  }
  d.RandSeed = seed;
  for (; i < count; ++i) use(i, d.Random(n));
}

// The same as `count` times page[d.Random(64000)] := value.
template <class Generator>
inline void ScatterSpecks(Generator& d, frame::Page& page, int count, uint8_t value) {
  DrawRandoms(d, count, frame::kPageBytes, [&page, value](int, uint16_t o) { page[o] = value; });
}

}  // namespace scenes

#if !defined(FC_PLAIN_PASSES) && defined(__GNUC__)
#define FC_SWEEP_VECTORS 1
#else
#define FC_SWEEP_VECTORS 0
#endif

namespace scenes::wavefront {

// Rule: static constexpr int kAhead[3], `static void Pass(frame::Page&)`, the plain pass,
// and `template <class L> static L Next(L left, L x, L y, L z)` on lanes that each hold
// a byte (a byte's wrap is the rule's to do).
template <class Rule, int kPasses>
void PlainPasses(frame::Page& page) {
  for (int i = 0; i < kPasses; ++i) Rule::Pass(page);
}

#if FC_SWEEP_VECTORS
inline namespace vectors {

// The farthest neighbour ahead is 321, so 322 would do; but then a pass reads the step
// just written and waits for that store. With some room the reads find the stores done.
inline constexpr int kLag = 352;
inline constexpr int kKeptSteps = 512;  // more than kLag, a power of two

// Eight lanes of 16 bits, one SSE register; a step is one or two of them.
typedef uint16_t Lanes __attribute__((vector_size(16)));
inline constexpr int kLanesPerVector = 8;

// Steps from..to-1 of the sweep. Inside: every pass's offset lies in the page, and lanes
// past the last pass may hold anything, as no lower lane reads them. Elsewhere the lanes
// not in `keep` are set to 0.
template <class Rule, int kPasses, bool kInside, int kVectors>
void RunSteps(frame::Page& page, uint16_t* steps, int from, int to, const Lanes (&keep)[kVectors],
              Lanes (&left)[kVectors]) {
  constexpr int kLanes = kVectors * kLanesPerVector;
  constexpr int kRead[3] = {Rule::kAhead[0] - kLag, Rule::kAhead[1] - kLag, Rule::kAhead[2] - kLag};
  constexpr int kMask = kKeptSteps - 1;
  uint8_t* const bytes = page.data();
  Lanes l[kVectors], k[kVectors];
#pragma GCC unroll 2
  for (int i = 0; i < kVectors; ++i) l[i] = left[i], k[i] = keep[i];
  for (int t = from; t < to;) {
    // As far as none of the four steps wraps round the kept ones.
    int n = std::min(to - t, kKeptSteps - (t & kMask));
    for (int r : kRead) n = std::min(n, kKeptSteps - ((t + r) & kMask));
    // Lane m of x, y, z: lane m - 1 of an earlier step.
    const uint16_t* x = steps + ((t + kRead[0]) & kMask) * kLanes - 1;
    const uint16_t* y = steps + ((t + kRead[1]) & kMask) * kLanes - 1;
    const uint16_t* z = steps + ((t + kRead[2]) & kMask) * kLanes - 1;
    uint16_t* s = steps + (t & kMask) * kLanes;
    for (const int end = t + n; t < end; ++t, x += kLanes, y += kLanes, z += kLanes, s += kLanes) {
#pragma GCC unroll 2
      for (int i = 0; i < kVectors; ++i) {
        Lanes xi, yi, zi;
        std::memcpy(&xi, x + i * kLanesPerVector, sizeof xi);
        std::memcpy(&yi, y + i * kLanesPerVector, sizeof yi);
        std::memcpy(&zi, z + i * kLanesPerVector, sizeof zi);
        l[i] = Rule::Next(l[i], xi, yi, zi);
        if (!kInside) l[i] &= k[i];
        std::memcpy(s + i * kLanesPerVector, &l[i], sizeof l[i]);
      }
      s[0] = kInside || t < frame::kPageBytes ? bytes[t] : 0;  // the last pass writes behind
      const int done = t - kPasses * kLag;
      if (kInside || done >= 0) {
        bytes[done] = static_cast<uint8_t>(l[kPasses / kLanesPerVector][kPasses % kLanesPerVector]);
      }
    }
  }
#pragma GCC unroll 2
  for (int i = 0; i < kVectors; ++i) left[i] = l[i];
}

// PlainPasses<Rule, kPasses> as a sweep that may be run in pieces: Run(page, to) goes
// on to step `to` of kSteps; once there, the page holds the passes. Between pieces
// nothing else may write the page.
template <class Rule, int kPasses>
class Sweep {
  static constexpr int kVectors = kPasses < kLanesPerVector ? 1 : 2;
  static constexpr int kLanes = kVectors * kLanesPerVector;
  static_assert(kPasses >= 1 && kPasses < kLanes);
  static_assert(kLag * kPasses < frame::kPageBytes);
  static_assert([] {
    for (int a : Rule::kAhead) {
      if (a < 0 || a >= kLag) return false;
    }
    return true;
  }());
  static constexpr int kEnd = frame::kPageBytes;

 public:
  static constexpr int kSteps = kEnd + kPasses * kLag;

  void Run(frame::Page& page, int to) {
    to = std::min(to, kSteps);
    uint16_t* const steps = kept_ + kLanes;
    while (t_ < to) {
      // Lanes outside the page are kept at 0: they are what a pass reads there. While
      // the passes enter, passes 1..n are in it; once they leave, passes n+1.. are.
      Lanes keep[kVectors] = {};
      auto lanes = [&keep](int from, int last) {
        for (int n = from; n <= last; ++n) keep[n / kLanesPerVector][n % kLanesPerVector] = 0xFFFF;
      };
      if (t_ < kPasses * kLag) {
        const int n = t_ / kLag;
        lanes(1, n);
        const int end = std::min(to, (n + 1) * kLag);
        RunSteps<Rule, kPasses, false>(page, steps, t_, end, keep, left_);
        t_ = end;
      } else if (t_ < kEnd) {
        const int end = std::min(to, kEnd);
        RunSteps<Rule, kPasses, true>(page, steps, t_, end, keep, left_);
        t_ = end;
      } else {
        const int n = (t_ - kEnd) / kLag;
        lanes(n + 1, kPasses);
        const int end = std::min(to, kEnd + (n + 1) * kLag);
        RunSteps<Rule, kPasses, false>(page, steps, t_, end, keep, left_);
        t_ = end;
      }
    }
  }

 private:
  // One step before the first kept one, so that the shifted read of slot 0 stays in.
  alignas(64) uint16_t kept_[(kKeptSteps + 1) * kLanes] = {};
  Lanes left_[kVectors] = {};
  int t_ = 0;
};

// The same as PlainPasses<Rule, kPasses>.
template <class Rule, int kPasses>
void SweepPasses(frame::Page& page) {
  Sweep<Rule, kPasses> sweep;
  sweep.Run(page, Sweep<Rule, kPasses>::kSteps);
}

}  // namespace vectors
#else
inline namespace plain {

// The passes one after another, each in the piece that reaches its share of kSteps.
template <class Rule, int kPasses>
class Sweep {
 public:
  static constexpr int kSteps = frame::kPageBytes + kPasses * 352;

  void Run(frame::Page& page, int to) {
    to = std::min(to, kSteps);
    for (; done_ < kPasses && (done_ + 1) * int64_t{kSteps} <= int64_t{to} * kPasses; ++done_) Rule::Pass(page);
  }

 private:
  int done_ = 0;
};

template <class Rule, int kPasses>
void SweepPasses(frame::Page& page) {
  PlainPasses<Rule, kPasses>(page);
}

}  // namespace plain
#endif

}  // namespace scenes::wavefront
