// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "dmath.h"

namespace compose {
namespace {

// ST3 drops anything past 64000 bytes.
constexpr size_t kMaxFrames = 31990;

using Wave = std::vector<double>;

// RBJ biquad, direct form I.
struct Biquad {
  // The defaults pass the input through unchanged.
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  // The last two inputs and outputs. Copying a filter copies this memory too, so a copy starts
  // silent only if the original has not run yet.
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  // All coefficients are divided by a0 here, so that running the filter needs no division. `hz`
  // must stay below half of `rate`: beyond it sw turns negative, al with it, and the filter grows
  // without bound.
  static Biquad Make(int kind, double hz, double q, double rate) {
    const double w = kTwoPi * hz / rate, cw = Cos(w), sw = Sin(w), al = sw / (2 * q);
    Biquad f;
    double b0, b1, b2;
    const double a0 = 1 + al;
    if (kind == 0) {  // lowpass
      b0 = (1 - cw) / 2; b1 = 1 - cw; b2 = (1 - cw) / 2;
    } else if (kind == 1) {  // highpass
      b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = (1 + cw) / 2;
    } else {  // bandpass, 0 dB peak
      b0 = al; b1 = 0; b2 = -al;
    }
    f.b0 = b0 / a0; f.b1 = b1 / a0; f.b2 = b2 / a0;
    f.a1 = -2 * cw / a0; f.a2 = (1 - al) / a0;
    return f;
  }
  // Feed samples in time order, one call per frame. The older values must be shifted before the
  // newer ones overwrite them.
  double operator()(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1; x1 = x; y2 = y1; y1 = y;
    return y;
  }
};
// A q of 0.7071 gives the flattest passband, with no bump at the cutoff.
Biquad Lowpass(double hz, double rate, double q = 0.7071) { return Biquad::Make(0, hz, q, rate); }
Biquad Highpass(double hz, double rate, double q = 0.7071) { return Biquad::Make(1, hz, q, rate); }
Biquad Bandpass(double hz, double rate, double q) { return Biquad::Make(2, hz, q, rate); }

// Noise that repeats exactly every `len` frames: the filters run round the loop until
// their start-up has died away, and the last turn is kept.
Wave PeriodicNoise(size_t len, uint64_t seed, std::vector<Biquad> filters) {
  Noise rng(seed);
  Wave white(len), out(len);
  for (double& v : white) v = rng.White();
  // The filters keep their state from one turn to the next while the white noise repeats, so the
  // output settles into a loop whose end runs into its start. Each turn overwrites `out`.
  for (int turn = 0; turn < 4; ++turn)
    for (size_t i = 0; i < len; ++i) {
      double v = white[i];
      for (Biquad& f : filters) v = f(v);
      out[i] = v;
    }
  // Starting just above zero keeps the division below defined when the noise is silent.
  double peak = 1e-12;
  for (double v : out) peak = std::max(peak, std::fabs(v));
  for (double& v : out) v /= peak;
  return out;
}

// One pass from silent filters, without scaling to a peak: a narrow filter gives a quiet result.
// The mixing weights of the callers count on that raw level, except in Boom, which divides by the
// peaks itself.
Wave FilteredNoise(size_t len, uint64_t seed, std::vector<Biquad> filters) {
  Noise rng(seed);
  Wave out(len);
  for (double& v : out) {
    v = rng.White();
    for (Biquad& f : filters) v = f(v);
  }
  return out;
}

// Smooth 0 -> 1 over [0, 1].
double Smooth(double u) {
  // The clamp lets callers pass a time that runs on past the ramp, as the envelopes do: the result
  // then stays at 1. Inside, 0.25 gives 0.0625 * 2.5 = 0.156.
  u = std::clamp(u, 0.0, 1.0);
  return u * u * (3 - 2 * u);
}

// Harmonic magnitudes 1..count of one cycle of `fn` (defined on [0, 1)).
template <class Fn>
std::vector<double> Analyse(Fn fn, int count) {
  // A plain Fourier sum over 4096 points. `count` has to stay well below 2048, half the points, or
  // harmonics fold onto each other; Bass asks for 60.
  constexpr int kPoints = 4096;
  Wave cycle(kPoints);
  for (int i = 0; i < kPoints; ++i) cycle[i] = fn(static_cast<double>(i) / kPoints);
  std::vector<double> amps;
  for (int k = 1; k <= count; ++k) {
    double re = 0, im = 0;
    for (int i = 0; i < kPoints; ++i) {
      // Reducing k * i modulo the cycle keeps the angle within one turn.
      const double a = kTwoPi * static_cast<double>((static_cast<long>(k) * i) % kPoints) / kPoints;
      re += cycle[i] * Cos(a);
      im += cycle[i] * Sin(a);
    }
    // The factor 2 / kPoints makes a sine of amplitude 1 come out as 1. The phases are dropped
    // here; RenderVoices draws new ones.
    amps.push_back(2.0 / kPoints * std::sqrt(re * re + im * im));
  }
  return amps;
}

// Scales the wave so that its peak lands on `peak_to` of full scale: 0.97 * 32767 rounds to 31784.
// Levels therefore matter only within one wave, and callers need not normalize. A looped sample
// repeats from `loop_start` to its last frame, so nothing may follow the loop.
Sample ToSample(const Wave& w, const char* name, const char* file, uint32_t rate, uint8_t vol,
                bool looped = false, size_t loop_start = 0, double peak_to = 0.97) {
  // Stop here rather than let the player cut the sample, which would also move a loop's end.
  if (w.size() > kMaxFrames) throw std::runtime_error(std::string("sample too long: ") + name);
  double peak = 1e-12;
  for (double v : w) peak = std::max(peak, std::fabs(v));
  Sample s;
  s.name = name;
  s.filename = file;
  s.c2spd = rate;
  s.volume = vol;
  s.pcm.resize(w.size());
  for (size_t i = 0; i < w.size(); ++i)
    s.pcm[i] = static_cast<int16_t>(std::floor(w[i] / peak * peak_to * 32767.0 + 0.5));
  if (looped) {
    s.looped = true;
    s.loop_start = static_cast<uint32_t>(loop_start);
    s.loop_end = static_cast<uint32_t>(w.size());
  }
  return s;
}

// Click-free ends for one-shot sounds.
void FadeEnds(Wave& w, double rate, double in_s, double out_s) {
  // The times are cut to whole frames: 0.0005 s at 44100 Hz is 22. The outermost frames become
  // exactly zero, and a wave shorter than a fade is only touched within its bounds.
  const size_t in = static_cast<size_t>(in_s * rate), out = static_cast<size_t>(out_s * rate);
  for (size_t i = 0; i < in && i < w.size(); ++i) w[i] *= Smooth(static_cast<double>(i) / static_cast<double>(in));
  for (size_t i = 0; i < out && i < w.size(); ++i)
    w[w.size() - 1 - i] *= Smooth(static_cast<double>(i) / static_cast<double>(out));
}

// The wave is brought to peak 1 before the curve and ends at peak 1 after it, so `drive` sets only
// how far the quieter parts rise. With drive 1.6, half the peak comes out at Tanh(0.8) /
// Tanh(1.6), about 0.72.
void SoftClip(Wave& w, double drive) {
  double peak = 1e-12;
  for (double v : w) peak = std::max(peak, std::fabs(v));
  for (double& v : w) v = Tanh(drive * v / peak) / Tanh(drive);
}

// ---- Looped tones -------------------------------------------------------------------
// A sustained tone whose loop holds a whole number of cycles of every partial, so the
// loop is seamless by construction. Pitch in cycles per loop; the rate follows from it.
struct LoopPlan {
  uint32_t rate;   // c2spd
  size_t loop;     // frames in the loop
  int cycles;      // fundamental cycles in the loop
};
// For the bass, 73.42 Hz * 11025 / 22050 is 36.7, so 36 cycles; the rate that puts 36 cycles of
// 73.42 Hz into 11025 frames is then 22484. The loop must hold at least one cycle of the root at
// the target rate, or the second division is by zero.
LoopPlan PlanLoop(double root_hz, double target_rate, size_t loop) {
  // Rounding the cycles down keeps the rate at or above the target.
  const int cycles = static_cast<int>(std::floor(root_hz * static_cast<double>(loop) / target_rate));
  const double rate = std::floor(root_hz * static_cast<double>(loop) / cycles + 0.5);
  return {static_cast<uint32_t>(rate), loop, cycles};
}

struct Voice {
  // A whole number, so a detuned voice still closes at the loop's end.
  int detune = 0;          // extra cycles per loop
  double gain = 1.0;
  // RenderVoices multiplies this by the harmonic number, which bends all partials of a voice by
  // the same interval.
  double vib_depth = 0.0;  // phase-modulation depth of the fundamental, radians
  // Also whole, so that the vibrato is back at its starting point when the loop repeats.
  int vib_cycles = 0;      // vibrato cycles per loop
  uint64_t seed = 1;       // for the harmonics' phases
  std::vector<double> amps;  // per harmonic, at the sustain
};

// Renders `frames` of a sum of voices; brightness(t_frame, harmonic_hz) scales each
// partial and must be 1 from the loop start on; env likewise.
template <class Bright, class Env>
Wave RenderVoices(const LoopPlan& plan, size_t frames, const std::vector<Voice>& voices,
                  double max_hz, Bright bright, Env env) {
  // The voices are summed without scaling; ToSample sets the level. What the loop needs from
  // `bright` and `env` is that they no longer change with time once it starts: Bass holds `env` at
  // 0.72 or 0.85 there, not at 1.
  Wave w(frames, 0.0);
  const double L = static_cast<double>(plan.loop);
  for (const Voice& v : voices) {
    Noise rng(v.seed);
    const int per_loop = plan.cycles + v.detune;
    for (size_t k = 1; k <= v.amps.size(); ++k) {
      const double hz = static_cast<double>(k) * per_loop * plan.rate / L;
      // Drawn before the test below, so leaving a harmonic out does not shift the phases of those
      // after it.
      const double phase0 = kTwoPi * rng.Unit();
      // Partials above `max_hz` are left out at the root already, because playing the sample
      // higher moves them up as well.
      if (hz > max_hz || v.amps[k - 1] == 0.0) continue;
      const uint64_t step = static_cast<uint64_t>(k) * static_cast<uint64_t>(per_loop);
      for (size_t i = 0; i < frames; ++i) {
        // The integer remainder gives frames i and i + loop the same index, whatever i is.
        const uint64_t idx = (step * i) % plan.loop;  // exact phase, no drift
        double arg = kTwoPi * static_cast<double>(idx) / L + phase0;
        if (v.vib_depth != 0.0)
          arg += static_cast<double>(k) * v.vib_depth * Sin(kTwoPi * static_cast<double>((static_cast<uint64_t>(v.vib_cycles) * i) % plan.loop) / L);
        w[i] += v.gain * v.amps[k - 1] * bright(i, hz) * Sin(arg);
      }
    }
  }
  // The envelope shapes the finished sum, so it acts on all partials alike, while `bright` acts
  // per partial.
  for (size_t i = 0; i < frames; ++i) w[i] *= env(i);
  return w;
}

// The gain of a Butterworth lowpass: 0.707 at the cutoff for any order. At twice the cutoff, order
// 2 leaves 1 / sqrt(17), about 0.24.
double LowpassGain(double hz, double cutoff, int order) {
  const double r = hz / cutoff;
  double p = 1.0;
  for (int i = 0; i < order; ++i) p *= r;
  return 1.0 / std::sqrt(1.0 + p * p);
}

// ---- Drums --------------------------------------------------------------------------
Instrument Kick() {
  const double R = 22050;
  const size_t n = static_cast<size_t>(0.55 * R);
  Wave w(n);
  Wave click = FilteredNoise(n, 11, {Lowpass(3500, R), Highpass(300, R)});
  double ph = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / R;
    // The pitch drops from 46 + 115 + 60 = 221 Hz to 46 Hz; the fast term makes the knock, the
    // slower one the audible fall.
    const double f = 46 + 115 * Exp(-t / 0.032) + 60 * Exp(-t / 0.005);
    // The phase is summed frame by frame because the frequency moves. Multiplying the current
    // frequency by t would bend the pitch wrongly.
    ph += kTwoPi * f / R;
    const double body = Sin(ph) + 0.08 * Sin(2 * ph);
    w[i] = body * Exp(-t / 0.26) + 0.35 * click[i] * Exp(-t / 0.004);
  }
  // Clip first, fade second: the clipper would lift the quiet ends of the fade and make them
  // steeper.
  SoftClip(w, 1.6);
  FadeEnds(w, R, 0.0008, 0.06);
  return {ToSample(w, "deep kick", "kick.smp", 22050, 64), 60, 0};
}

Instrument Snare() {
  const double R = 44100;
  const size_t n = static_cast<size_t>(0.38 * R);
  Wave w(n);
  Wave hiss = FilteredNoise(n, 22, {Highpass(1400, R), Lowpass(9000, R), Lowpass(12000, R)});
  Wave rattle = FilteredNoise(n, 23, {Bandpass(4200, R, 1.2)});
  double ph1 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / R;
    // The drum's skin falls from 255 to 185 Hz. The second tone stays at 331 Hz, so its phase can
    // come straight from t.
    ph1 += kTwoPi * (185 + 70 * Exp(-t / 0.012)) / R;
    const double tone = 0.55 * Sin(ph1) * Exp(-t / 0.055) +
                        0.25 * Sin(kTwoPi * 331 * t) * Exp(-t / 0.035);
    // The noise decays half as fast as the main tone, so the hit ends in the rattle of the wires.
    w[i] = tone + (0.75 * hiss[i] + 0.6 * rattle[i]) * Exp(-t / 0.11);
  }
  SoftClip(w, 1.3);
  FadeEnds(w, R, 0.0005, 0.05);
  return {ToSample(w, "snare", "snare.smp", 44100, 64), 60, 0};
}

// Noise plus eight steady tones with no common fundamental, which keeps the sound from having a
// pitch. `decay` is what tells the two hats apart, 0.022 s closed and 0.17 s open.
Wave Metal(size_t n, double R, uint64_t seed, double decay) {
  static const double kHz[] = {3140, 4235, 5620, 6245, 7470, 9110, 10330, 12420};
  Wave noise = FilteredNoise(n, seed, {Highpass(6500, R), Highpass(6500, R), Lowpass(15000, R)});
  Wave w(n);
  // A seed of its own, so that the phases do not repeat the draws behind the noise.
  Noise rng(seed + 100);
  double phase[8];
  // Random phases keep the tones from all starting at zero together.
  for (double& p : phase) p = kTwoPi * rng.Unit();
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / R;
    double m = 0;
    for (int k = 0; k < 8; ++k) m += Sin(kTwoPi * kHz[k] * t + phase[k]);
    w[i] = (0.9 * noise[i] + 0.04 * m) * Exp(-t / decay);
  }
  // The tones stay above 3 kHz: highpass the sum once more.
  Biquad hp = Highpass(4000, R);
  for (double& v : w) v = hp(v);
  return w;
}

Instrument HatClosed() {
  const double R = 44100;
  // A tenth of a second is about 4.5 decay times, so the level is near 1 percent when the sample
  // ends. The open hat gets only 3.5 of its own and so needs the longer fade.
  Wave w = Metal(static_cast<size_t>(0.10 * R), R, 31, 0.022);
  FadeEnds(w, R, 0.0003, 0.02);
  return {ToSample(w, "closed hat", "hatc.smp", 44100, 64), 60, 0};
}

Instrument HatOpen() {
  const double R = 44100;
  Wave w = Metal(static_cast<size_t>(0.60 * R), R, 41, 0.17);
  FadeEnds(w, R, 0.0003, 0.08);
  return {ToSample(w, "open hat", "hato.smp", 44100, 64), 60, 0};
}

Wave Wash(size_t n, double R, uint64_t seed) {
  Wave noise = FilteredNoise(n, seed, {Highpass(450, R), Lowpass(11000, R), Highpass(900, R, 0.5)});
  Noise rng(seed + 7);
  struct P { double hz, amp, ph, dec; };
  std::vector<P> parts;
  for (int k = 0; k < 48; ++k) {
    // Spread evenly by octaves, not by hertz: from 420 Hz up 4.6 octaves to about 10200 Hz.
    const double hz = 420 * Pow2(4.6 * rng.Unit());
    // Values in braces are evaluated from left to right, so amplitude, phase and decay take their
    // draws in a fixed order.
    parts.push_back({hz, 0.2 + rng.Unit(), kTwoPi * rng.Unit(), 0.3 + 0.9 * rng.Unit()});
  }
  Wave w(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / R;
    double m = 0;
    for (const P& p : parts) m += p.amp * Sin(kTwoPi * p.hz * t + p.ph) * Exp(-t / p.dec);
    w[i] = noise[i] + 0.012 * m;
  }
  return w;
}

Instrument Crash() {
  // At 26000 Hz the longest allowed sample lasts 1.23 s and still has room for the wash, whose
  // noise is lowpassed at 11000 Hz.
  const double R = 26000;
  Wave w = Wash(kMaxFrames, R, 51);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / R;
    // Two decays: a short burst for the stick on top of the long ring.
    w[i] *= 0.35 * Exp(-t / 0.012) + Exp(-t / 0.55);
  }
  FadeEnds(w, R, 0.0012, 0.12);
  return {ToSample(w, "crash", "crash.smp", 26000, 64), 60, 0};
}

// A cymbal wash that sustains: the score swells it with the volume column.
Instrument Swell() {
  // Rate and loop length have to stay equal: that makes the loop exactly one second, which is what
  // lets whole hertz close.
  const double R = 26000;
  const size_t loop = 26000, start = 2000;
  Wave noise = PeriodicNoise(loop, 61, {Highpass(1800, R), Lowpass(10500, R), Bandpass(6000, R, 0.4)});
  Wave w(start + loop);
  Noise rng(62);
  struct P { int hz; double amp, ph; int am; };
  std::vector<P> parts;
  for (int k = 0; k < 36; ++k)  // whole hertz: whole cycles in a one-second loop
    parts.push_back({2500 + static_cast<int>(7000 * rng.Unit()), 0.3 + rng.Unit(), kTwoPi * rng.Unit(),
                     1 + static_cast<int>(3 * rng.Unit())});
  // Every part repeats each `loop` frames, so the loop [start, start + loop) is seamless.
  for (size_t i = 0; i < w.size(); ++i) {
    // The last frame has j = 1999 and the loop start has j = 2000, so the jump back continues the
    // wave.
    const size_t j = i % loop;
    const double t = static_cast<double>(j) / R;
    double m = 0;
    for (const P& p : parts) m += p.amp * (0.6 + 0.4 * Sin(kTwoPi * p.am * t)) * Sin(kTwoPi * p.hz * t + p.ph);
    w[i] = noise[j] + 0.02 * m;
  }
  // The fade-in ends where the loop starts; reaching into the loop it would be heard as a dip once
  // a second.
  for (size_t i = 0; i < start; ++i) w[i] *= Smooth(static_cast<double>(i) / start);
  return {ToSample(w, "cymbal swell", "swell.smp", 26000, 64, true, start), 60, 0};
}

Instrument Bodhran() {
  const double R = 22050;
  const size_t n = static_cast<size_t>(0.55 * R);
  // The modes of an ideal round membrane, relative to the lowest. They are not whole multiples,
  // which is why a drum sounds unlike a string.
  static const double kRatio[] = {1.0, 1.59, 2.14, 2.30, 2.65, 2.92};
  static const double kAmp[] = {1.0, 0.45, 0.3, 0.25, 0.16, 0.12};
  // Higher modes die sooner, so the stroke turns duller as it rings.
  static const double kDecay[] = {0.24, 0.12, 0.085, 0.07, 0.05, 0.045};
  Wave stick = FilteredNoise(n, 71, {Lowpass(2600, R), Highpass(120, R)});
  Wave w(n);
  double ph[6] = {0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / R;
    // The skin is tighter just after the stroke: 133 Hz falling to 104 Hz, with all modes
    // following in proportion.
    const double f0 = 104 * (1 + 0.28 * Exp(-t / 0.018));
    double v = 0;
    for (int k = 0; k < 6; ++k) {
      ph[k] += kTwoPi * f0 * kRatio[k] / R;
      v += kAmp[k] * Sin(ph[k]) * Exp(-t / kDecay[k]);
    }
    w[i] = v + 0.55 * stick[i] * Exp(-t / 0.009);
  }
  SoftClip(w, 1.4);
  FadeEnds(w, R, 0.0006, 0.05);
  // Heard at C-4; lower notes give the low tom strokes.
  return {ToSample(w, "bodhran", "bodhran.smp", 22050, 64), 60, 7};
}

// ---- Pitched, looped ----------------------------------------------------------------
Instrument Bass(bool drive) {
  const int root = 38;  // D2
  const int max_up = 15;
  const LoopPlan plan = PlanLoop(NoteHz(root), 22050, 11025);
  const size_t attack = 4410;
  const double R = plan.rate;
  // The limit is the lower of two: 0.45 of the rate, about 10100 Hz, and 20000 Hz divided by the
  // largest upward shift, 20000 / 2.38 or about 8400 Hz. The 60 harmonics end near 4400 Hz, so
  // here it removes nothing.
  const double max_hz = std::min(0.45 * R, 20000.0 / Pow2(max_up / 12.0));
  const int count = 60;
  std::vector<double> shape;
  if (drive)
    shape = Analyse([](double u) {
      // One cycle of a falling saw and of a square. The Tanh below bends their sum, which adds the
      // harmonics of an overdriven string.
      const double saw = 1 - 2 * u, sq = u < 0.5 ? 1 : -1;
      return Tanh(3.2 * (0.7 * saw + 0.3 * sq + 0.35 * Sin(kTwoPi * u)));
    }, count);
  else
    shape = Analyse([](double u) { return 0.55 * (1 - 2 * u) + 0.8 * Sin(kTwoPi * u); }, count);
  std::vector<Voice> voices;
  {
    Voice vc;
    vc.seed = drive ? 82 : 81;
    vc.amps = shape;
    voices.push_back(vc);
  }
  const double sustain_cut = drive ? 2400 : 850, attack_cut = drive ? 5000 : 2600;
  const double sus = drive ? 0.85 : 0.72;
  auto bright = [&](size_t i, double hz) {
    // u runs from 1 down to 0 over the attack and is cubed, so the brightness drops early: halfway
    // through, the plain bass is at 850 + 1750 / 8, about 1070 Hz. From the loop on the cutoff is
    // fixed.
    const double u = i < attack ? 1.0 - static_cast<double>(i) / attack : 0.0;
    return LowpassGain(hz, sustain_cut + (attack_cut - sustain_cut) * u * u * u, 2);
  };
  auto env = [&](size_t i) {
    if (i >= attack) return sus;
    const double u = 1.0 - static_cast<double>(i) / attack;
    // A rise of 4 ms against the click, times a decay from 1 to the sustain level. At the end of
    // the attack it equals `sus`, so the loop starts without a step.
    return Smooth(static_cast<double>(i) / (0.004 * R)) * (sus + (1 - sus) * u * u);
  };
  Wave w = RenderVoices(plan, attack + plan.loop, voices, max_hz, bright, env);
  return {ToSample(w, drive ? "driven bass" : "bass", drive ? "dbass.smp" : "bass.smp", plan.rate, 64,
                   true, attack),
          root, max_up};
}

Instrument Pad() {
  const int root = 57;  // A3
  const int max_up = 12;
  const LoopPlan plan = PlanLoop(NoteHz(root), 24000, 24000);
  const size_t attack = 6000;
  const double max_hz = std::min(0.45 * plan.rate, 20000.0 / Pow2(max_up / 12.0));
  // An ensemble: voices of one pitch, each with its own slow vibrato (whole cycles per
  // loop). Detuned voices would beat at whole hertz and pump; these only shimmer.
  std::vector<Voice> voices;
  // The rates differ, so the voices drift against each other and meet again only when the loop
  // repeats.
  const int rates[] = {3, 5, 7, 4};
  for (int v = 0; v < 4; ++v) {
    Voice vc;
    vc.gain = v == 3 ? 0.5 : 1.0;
    vc.seed = 91 + v;
    vc.vib_cycles = rates[v];
    // Dividing by the rate gives fast and slow vibrato the same width in pitch, since the bend
    // grows with depth times rate: 0.0035 of the frequency either way.
    vc.vib_depth = 0.0035 * plan.cycles / rates[v];  // about 6 cents
    // More harmonics than are used: with `max_hz` at 10000 Hz, those above about the 45th are
    // skipped in RenderVoices.
    for (int k = 1; k <= 80; ++k) {
      double a = 1.0 / k;
      if (v == 3) a = (k % 2) ? 1.0 / k : 0.0;  // a hollow voice for body
      vc.amps.push_back(a);
    }
    voices.push_back(vc);
  }
  auto bright = [&](size_t, double hz) {
    // Constant in time, so it is safe inside the loop. The second factor warms the low end: gain
    // 1.5 near zero, about 1.35 at 500 Hz.
    return LowpassGain(hz, 2000, 2) * (1.0 + 0.5 * LowpassGain(hz, 500, 1));
  };
  auto env = [&](size_t i) { return i >= attack ? 1.0 : Smooth(static_cast<double>(i) / attack); };
  Wave w = RenderVoices(plan, attack + plan.loop, voices, max_hz, bright, env);
  return {ToSample(w, "slow pad", "pad.smp", plan.rate, 64, true, attack), root, max_up};
}

// Adds n resonance peaks. Peak i gives g[i] at its centre and half of that at a distance of bw[i],
// so `bw` is half the usual width.
double Formant(double hz, const double* f, const double* g, const double* bw, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) {
    const double d = (hz - f[i]) / bw[i];
    s += g[i] / (1 + d * d);
  }
  return s;
}

Instrument Choir() {
  const int root = 57;  // A3
  const int max_up = 15;
  const LoopPlan plan = PlanLoop(NoteHz(root), 24000, 24000);
  const size_t attack = 7200;
  const double max_hz = std::min(0.45 * plan.rate, 20000.0 / Pow2(max_up / 12.0));
  // Two vowel shapes; voices take them in turn, so the choir sings a blend.
  static const double kF[2][4] = {{760, 1150, 2750, 3400}, {620, 1000, 2600, 3300}};
  static const double kG[4] = {1.0, 0.55, 0.22, 0.1};
  static const double kBw[4] = {85, 100, 150, 200};
  std::vector<Voice> voices;
  const int rates[] = {5, 6, 4, 7};
  for (int v = 0; v < 4; ++v) {
    Voice vc;
    vc.seed = 101 + v;
    vc.gain = 1.0;
    vc.vib_cycles = rates[v];
    vc.vib_depth = 0.005 * plan.cycles / rates[v];  // a singer's vibrato, 8 cents or so
    const double f0 = NoteHz(root) * (plan.cycles + vc.detune) / plan.cycles;
    // 24 harmonics of 220 Hz reach 5280 Hz, past the highest formant.
    for (int k = 1; k <= 24; ++k)
      vc.amps.push_back(Formant(k * f0, kF[v % 2], kG, kBw, 4) / std::sqrt(static_cast<double>(k)));
    voices.push_back(vc);
  }
  auto env = [&](size_t i) { return i >= attack ? 1.0 : Smooth(static_cast<double>(i) / attack); };
  // Brightness stays at 1 because the vowel is already in the amplitudes.
  Wave w = RenderVoices(plan, attack + plan.loop, voices, max_hz, [](size_t, double) { return 1.0; }, env);
  // Breath in the voices: noise round the loop, shaped like the vowel.
  const double R = plan.rate;
  Wave breath = PeriodicNoise(plan.loop, 109, {Bandpass(1100, R, 1.5), Lowpass(3500, R)});
  // Measured before any breath is added, so the breath is 4 percent of the voices' own peak.
  double peak = 1e-12;
  for (double v : w) peak = std::max(peak, std::fabs(v));
  for (size_t i = 0; i < w.size(); ++i) {
    // Lines the noise up so that the loop start reads breath[0]: with an attack of 7200, frame 0
    // reads breath[16800]. Adding `plan.loop` first keeps the unsigned subtraction from going
    // below zero.
    const size_t j = (i + plan.loop - attack % plan.loop) % plan.loop;
    w[i] += 0.04 * peak * breath[j] * env(i);
  }
  return {ToSample(w, "choir", "choir.smp", plan.rate, 64, true, attack), root, max_up};
}

Instrument Whistle() {
  const int root = 74;  // D5
  const int max_up = 15;
  const LoopPlan plan = PlanLoop(NoteHz(root), 24000, 24000);
  const size_t attack = 2400;
  const double R = plan.rate;
  const double L = static_cast<double>(plan.loop);
  static const double kAmp[] = {1.0, 0.16, 0.07, 0.03, 0.012};
  Noise rng(121);
  double ph[5];
  for (double& p : ph) p = kTwoPi * rng.Unit();
  // Pitch glides up into the note during the attack; after it the phase is exact.
  Wave offset(attack + 1, 0.0);
  // The offset is summed backwards from zero at the loop start, so the glide meets the exact phase
  // there without a jump. The test before the decrement lets the unsigned index stop after 0.
  for (size_t i = attack; i-- > 0;) {
    const double t = static_cast<double>(i) / R;
    // The note starts 2.5 percent flat, about 44 cents, and eases to zero at the end of the
    // attack.
    const double dev = -0.025 * (1 - t / (attack / R)) * (1 - t / (attack / R));  // fraction of f0
    offset[i] = offset[i + 1] + kTwoPi * NoteHz(root) * dev / R;
  }
  const size_t n = attack + plan.loop;
  Wave w(n);
  for (size_t i = 0; i < n; ++i) {
    const double base = kTwoPi * static_cast<double>((static_cast<uint64_t>(plan.cycles) * i) % plan.loop) / L;
    const double th = base - (i < attack ? offset[i] : 0.0);
    double v = 0;
    // Multiplying the glided phase by the harmonic number bends the overtones along with the
    // fundamental.
    for (int k = 0; k < 5; ++k) v += kAmp[k] * Sin((k + 1) * th + ph[k]);
    // Four swells per loop, a whole number, so the loudness closes along with the pitch.
    const double flutter = 1 + 0.025 * Sin(kTwoPi * static_cast<double>((4ull * i) % plan.loop) / L);
    w[i] = v * flutter;
  }
  Wave breath = PeriodicNoise(plan.loop, 122, {Bandpass(2600, R, 0.8), Lowpass(7000, R), Highpass(900, R)});
  Wave chiff = FilteredNoise(attack, 123, {Bandpass(3200, R, 0.9), Lowpass(8000, R)});
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / R;
    const double rise = Smooth(t / 0.018);
    const size_t j = (i + plan.loop - attack % plan.loop) % plan.loop;
    double v = rise * (w[i] + 0.09 * breath[j]);
    // `chiff` is only as long as the attack, hence the test. Its fade reaches zero at the loop
    // start, so the puff of air is not repeated with the loop.
    if (i < attack) v += 0.35 * chiff[i] * Smooth(t / 0.004) * (1 - Smooth(t / (attack / R)));
    w[i] = v;
  }
  return {ToSample(w, "tin whistle", "whistle.smp", plan.rate, 64, true, attack), root, max_up};
}

// ---- Plucked and struck -------------------------------------------------------------
Instrument Harp() {
  const int root = 74;  // D5
  const int delay = 40;  // plus half a frame from the averaging filter
  // A plucked-string loop: one turn takes 40.5 frames, and 587.33 Hz * 40.5 gives a rate of 23787.
  // Tuning by the rate avoids a fractional delay.
  const uint32_t rate = static_cast<uint32_t>(std::floor(NoteHz(root) * (delay + 0.5) + 0.5));
  const double R = rate;
  const size_t n = kMaxFrames;
  // The string starts bent at a fifth of its length (a finger's pluck), with a little
  // noise for the nail.
  Noise rng(131);
  std::vector<double> exc(static_cast<size_t>(delay + 1));
  Biquad soften = Lowpass(6000, R);
  const double bend = 0.2 * static_cast<double>(exc.size());
  for (size_t i = 0; i < exc.size(); ++i) {
    const double x = static_cast<double>(i);
    const double shape = x < bend ? x / bend : (static_cast<double>(exc.size()) - x) / (static_cast<double>(exc.size()) - bend);
    // Subtracting 0.5 centres the shape; an offset would circulate in the loop as a slow drift,
    // because the averaging passes it.
    exc[i] = shape - 0.5 + 0.15 * soften(rng.White());
  }
  Wave w(n);
  // The extra `delay` + 1 zeros in front let the first frames look back without a test: at i = 0
  // the oldest index read is 0.
  std::vector<double> y(n + delay + 2, 0.0);
  const double loss = 0.998;
  for (size_t i = 0; i < n; ++i) {
    const size_t t = i + delay + 1;  // y index
    const double in = i < exc.size() ? exc[i] : 0.0;
    // Averaging two neighbours dulls the string a little on each turn, so high partials die first;
    // `loss` keeps even the lowest from ringing on.
    y[t] = in + loss * 0.5 * (y[t - delay] + y[t - delay - 1]);
    w[i] = y[t];
  }
  // A small wooden body.
  Biquad body1 = Bandpass(280, R, 2.0), body2 = Bandpass(1100, R, 1.5);
  // Both body filters hear the untouched string, side by side rather than in a chain.
  for (double& v : w) v = v + 0.25 * body1(v) + 0.15 * body2(v);
  Biquad top = Lowpass(7500, R);
  for (double& v : w) v = top(v);
  FadeEnds(w, R, 0.0005, 0.2);
  return {ToSample(w, "harp", "harp.smp", rate, 64), root, 12};
}

Instrument Bell() {
  const int root = 74;  // D5
  const double R = 22050;
  const size_t n = kMaxFrames;
  struct P { double ratio, amp, decay; };
  // Ratios to the strike note, starting an octave below it. The lower partials ring longer, so the
  // bell mellows as it fades.
  static const P kParts[] = {{0.5, 0.35, 1.3}, {1.0, 1.0, 1.0},  {1.19, 0.45, 0.75}, {1.5, 0.3, 0.6},
                             {2.0, 0.4, 0.5},  {2.52, 0.18, 0.35}, {2.99, 0.22, 0.3}, {4.17, 0.1, 0.18},
                             {5.43, 0.05, 0.12}};
  Noise rng(141);
  Wave w(n, 0.0);
  const double f0 = NoteHz(root);
  for (const P& p : kParts) {
    const double ph1 = kTwoPi * rng.Unit(), ph2 = kTwoPi * rng.Unit();
    // A second, quieter tone 0.4 to 1.2 Hz higher makes the partial swell and sink slowly. The
    // three draws per partial come in order, so inserting one in the table changes all after it.
    const double beat = 0.4 + 0.8 * rng.Unit();
    for (size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / R;
      const double hz = f0 * p.ratio;
      w[i] += p.amp * Exp(-t / p.decay) * (Sin(kTwoPi * hz * t + ph1) + 0.5 * Sin(kTwoPi * (hz + beat) * t + ph2));
    }
  }
  Wave strike = FilteredNoise(n, 142, {Bandpass(3000, R, 1.0)});
  for (size_t i = 0; i < n; ++i) w[i] += 0.3 * strike[i] * Exp(-(static_cast<double>(i) / R) / 0.004);
  FadeEnds(w, R, 0.0008, 0.15);
  return {ToSample(w, "bell", "bell.smp", 22050, 64), root, 12};
}

Instrument Boom() {
  const double R = 22050;
  const size_t n = kMaxFrames;
  Wave rumble = FilteredNoise(n, 151, {Lowpass(110, R), Lowpass(140, R)});
  Wave thump = FilteredNoise(n, 152, {Lowpass(700, R)});
  // Noise under such low cutoffs comes out faint. Each part is divided by its own peak, so that
  // the weights 0.45 and 0.35 mean the same whatever the filters are.
  double rpeak = 1e-12, tpeak = 1e-12;
  for (size_t i = 0; i < n; ++i) {
    rpeak = std::max(rpeak, std::fabs(rumble[i]));
    tpeak = std::max(tpeak, std::fabs(thump[i]));
  }
  Wave w(n);
  double ph = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / R;
    // A fall from 83 Hz to 31 Hz, slower than the kick's, with the phase summed for the same
    // reason.
    ph += kTwoPi * (31 + 52 * Exp(-t / 0.13)) / R;
    w[i] = Sin(ph) * Exp(-t / 0.65) + 0.45 * rumble[i] / rpeak * Exp(-t / 0.9) +
           0.35 * thump[i] / tpeak * Exp(-t / 0.035);
  }
  SoftClip(w, 1.5);
  FadeEnds(w, R, 0.004, 0.2);
  return {ToSample(w, "low boom", "boom.smp", 22050, 64), 60, 0};
}

}  // namespace

// The order must match InstrumentId, which counts from 1: Score reads entry `ins - 1`, so kBodhran
// = 7 has to be the seventh push. A new instrument goes into both lists at the same place.
std::vector<Instrument> MakeInstruments() {
  std::vector<Instrument> v;
  v.push_back(Kick());
  v.push_back(Snare());
  v.push_back(HatClosed());
  v.push_back(HatOpen());
  v.push_back(Crash());
  v.push_back(Swell());
  v.push_back(Bodhran());
  v.push_back(Bass(false));
  v.push_back(Bass(true));
  v.push_back(Pad());
  v.push_back(Choir());
  v.push_back(Whistle());
  v.push_back(Harp());
  v.push_back(Bell());
  v.push_back(Boom());
  return v;
}

}  // namespace compose
