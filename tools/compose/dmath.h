// SPDX-License-Identifier: GPL-3.0-or-later
// Math that gives the same bits on every machine: only +, -, *, /, sqrt and floor,
// which IEEE rounds exactly, so the written module never depends on the C library.
#pragma once

#include <cmath>
#include <cstdint>

namespace compose {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kLn2 = 0.69314718055994530942;

// sin on [-pi/2, pi/2] by its series; error below 1e-15.
inline double SinCore(double x) {
  const double x2 = x * x;
  double term = x, sum = x;
  for (int k = 1; k <= 11; ++k) {
    term *= -x2 / ((2.0 * k) * (2.0 * k + 1.0));
    sum += term;
  }
  return sum;
}

inline double Sin(double x) {
  double r = x - kTwoPi * std::floor(x / kTwoPi + 0.5);  // [-pi, pi]
  if (r > kPi / 2) r = kPi - r;
  if (r < -kPi / 2) r = -kPi - r;
  return SinCore(r);
}

inline double Cos(double x) { return Sin(x + kPi / 2); }

inline double Exp(double x) {
  if (x < -700.0) return 0.0;
  if (x > 700.0) x = 700.0;
  const double k = std::floor(x / kLn2 + 0.5);
  const double r = x - k * kLn2;
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 18; ++n) {
    term *= r / n;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

inline double Tanh(double x) {
  if (x > 20.0) return 1.0;
  if (x < -20.0) return -1.0;
  const double e = Exp(2.0 * x);
  return (e - 1.0) / (e + 1.0);
}

// 2^(x) for pitch ratios.
inline double Pow2(double x) { return Exp(x * kLn2); }

// Frequency of a MIDI note (A4 = 69 = 440 Hz).
inline double NoteHz(double midi) { return 440.0 * Pow2((midi - 69.0) / 12.0); }

// Our own noise source (xorshift64*), seeded per instrument.
class Noise {
 public:
  explicit Noise(uint64_t seed) : s_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t Next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1Dull;
  }
  // Uniform in [-1, 1).
  double White() { return static_cast<double>(Next() >> 11) * (2.0 / 9007199254740992.0) - 1.0; }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  uint64_t s_;
};

}  // namespace compose
