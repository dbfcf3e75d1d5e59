// SPDX-License-Identifier: GPL-3.0-or-later
#include "score.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace compose {

namespace {

// Pan 0..15 by channel (libxmp centres 8): kick, bass, boom and the lead in the middle,
// the kit a little off it, strings, voices and harp spread in mirrored pairs.
const uint8_t kPans[kChannels] = {8, 7, 10, 5, 10, 8, 8, 3, 13, 10, 4, 12, 6, 8, 3, 13};

// The balance of the mix, by instrument slot: the score writes volumes as a player
// thinks of them, these bring each sample to its place (the whistle is nearly a pure
// tone at full scale, the harp and hats are all attack).
const double kMixGain[kInstrumentCount + 1] = {
    0,
    1.0,   // kick
    1.35,  // snare
    1.7,   // closed hat
    1.5,   // open hat
    0.85,  // crash
    1.0,   // swell
    1.1,   // bodhran
    1.0,   // bass
    1.0,   // driven bass
    0.6,   // pad
    1.0,   // choir
    0.75,  // whistle
    0.95,  // harp
    1.2,   // bell
    0.9,   // boom
};

constexpr uint8_t kCmdVibrato = 'H' - 'A' + 1;
// Measured through libxmp at speed 6: depth 1 swings about 12 cents, depth 2 about 35;
// speed 7 is some 5.5 Hz. A whistler's vibrato: gentle, deeper on long notes.
constexpr uint8_t kVibratoLight = 0x71;
constexpr uint8_t kVibratoDeep = 0x72;

int Clamp64(double v) { return std::clamp(static_cast<int>(std::floor(v + 0.5)), 0, 64); }

}  // namespace

Score::Score(const std::vector<Instrument>& instruments)
    : instruments_(instruments), grid_(static_cast<size_t>(kPositions * kRows * kChannels)) {}

Cell& Score::CellAt(int row, int ch) {
  if (row < 0 || row >= kPositions * kRows || ch < 0 || ch >= kChannels)
    throw std::out_of_range("score: row " + std::to_string(row) + " channel " + std::to_string(ch));
  return grid_[static_cast<size_t>(row * kChannels + ch)];
}

void Score::Note(int row, int ch, int ins, int midi, int vol) {
  const Instrument& in = instruments_.at(static_cast<size_t>(ins - 1));
  if (midi - in.root > in.max_up)
    throw std::runtime_error("score: note " + std::to_string(midi) + " too high for " + in.sample.name);
  const int n = 48 + midi - in.root;
  if (n < 0 || n > 95) throw std::runtime_error("score: note out of range for " + in.sample.name);
  Cell& c = CellAt(row, ch);
  c.note = S3mNote(n / 12, n % 12);
  c.instrument = static_cast<uint8_t>(ins);
  c.volume = static_cast<uint8_t>(Clamp64(vol * kMixGain[ins] * gain_));
}

void Score::Cut(int row, int ch) {
  Cell& c = CellAt(row, ch);
  c.note = kNoteCut;
  c.instrument = 0;
  c.volume = kNoVolume;
}

// Volume changes on a sounding note follow the mix gain of the note's instrument.
void Score::Volume(int row, int ch, int vol) {
  int ins = 0;
  for (int r = row; r >= 0 && !ins; --r) ins = CellAt(r, ch).instrument;
  CellAt(row, ch).volume = static_cast<uint8_t>(Clamp64(vol * (ins ? kMixGain[ins] : 1.0) * gain_));
}

void Score::Ramp(int first, int last, int ch, int v0, int v1) {
  for (int r = first; r <= last; ++r) {
    const double u = last == first ? 1.0 : static_cast<double>(r - first) / (last - first);
    Cell& c = CellAt(r, ch);
    if (c.note == kNoteCut) continue;
    Volume(r, ch, static_cast<int>(std::floor(v0 + (v1 - v0) * u + 0.5)));
  }
}

void Score::Effect(int row, int ch, int command, int param) {
  Cell& c = CellAt(row, ch);
  c.command = static_cast<uint8_t>(command);
  c.param = static_cast<uint8_t>(param);
}

void Score::Drums(int row, int ch, int ins, const char* pattern, int vol, int midi) {
  for (int i = 0; pattern[i]; ++i) {
    const char p = pattern[i];
    if (p < '1' || p > '9') continue;
    const int v = Clamp64(vol * (p - '0') / 9.0);
    if (midi < 0)
      Hit(row + i, ch, ins, v);
    else
      Note(row + i, ch, ins, midi, v);
  }
}

namespace {

int ParseNote(const std::string& t) {
  static const std::map<char, int> kBase = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
  size_t i = 0;
  int n = kBase.at(t[i++]);
  if (t[i] == '#') n++, i++;
  else if (t[i] == 'b') n--, i++;
  const int octave = t[i] - '0';
  return 12 * (octave + 1) + n;
}

}  // namespace

int Score::Melody(int row, int ch, int ins, const std::string& tokens, int vol, bool vibrato) {
  size_t pos = 0;
  while (pos < tokens.size()) {
    while (pos < tokens.size() && tokens[pos] == ' ') ++pos;
    if (pos >= tokens.size()) break;
    size_t end = tokens.find(' ', pos);
    if (end == std::string::npos) end = tokens.size();
    const std::string tok = tokens.substr(pos, end - pos);
    pos = end;
    const size_t colon = tok.find(':');
    const std::string name = tok.substr(0, colon);
    const int rows = std::stoi(tok.substr(colon + 1));
    if (name == "r") {
      Cut(row, ch);
    } else if (name != "-") {  // "-" holds the previous note on
      Note(row, ch, ins, ParseNote(name), vol);
      if (vibrato)
        for (int r = rows >= 8 ? 3 : 2; r < rows; ++r)
          Effect(row + r, ch, kCmdVibrato, rows >= 8 ? kVibratoDeep : kVibratoLight);
    } else if (vibrato) {
      for (int r = 0; r < rows; ++r) Effect(row + r, ch, kCmdVibrato, kVibratoDeep);
    }
    row += rows;
  }
  return row;
}

Module Score::Build(const std::vector<Sample>& samples) const {
  Module m;
  m.name = "Celtic Fire";
  m.speed = 6;
  m.tempo = 125;
  m.master_volume = 0x30;
  m.pans.assign(kPans, kPans + kChannels);
  m.samples = samples;
  for (int p = 0; p < kPositions; ++p) {
    Pattern pat(kChannels);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kChannels; ++c) pat.At(r, c) = grid_[static_cast<size_t>((p * kRows + r) * kChannels + c)];
    // Repeated material shares one pattern.
    auto same = std::find(m.patterns.begin(), m.patterns.end(), pat);
    if (same == m.patterns.end()) {
      m.orders.push_back(static_cast<uint8_t>(m.patterns.size()));
      m.patterns.push_back(pat);
    } else {
      m.orders.push_back(static_cast<uint8_t>(same - m.patterns.begin()));
    }
  }
  return m;
}

// ---- Harmony --------------------------------------------------------------------------

namespace {

struct Chord {
  int bass;            // bass-line root, MIDI
  int pad[3];          // strings, around the middle
  int choir[2];        // two voices on top
  int arp[8];          // harp figure, one bar of eighths
};

// D minor with the Dorian sixth: the G major chord is our colour.
const Chord kDm = {38, {50, 57, 65}, {62, 69}, {62, 69, 74, 77, 81, 77, 74, 69}};
const Chord kC = {36, {48, 55, 64}, {64, 67}, {60, 67, 72, 76, 79, 76, 72, 67}};
const Chord kG = {31, {55, 59, 62}, {62, 67}, {55, 62, 67, 71, 74, 71, 67, 62}};
const Chord kAm = {33, {57, 60, 64}, {60, 64}, {57, 64, 69, 72, 76, 72, 69, 64}};
const Chord kF = {41, {53, 57, 60}, {60, 65}, {53, 60, 65, 69, 72, 69, 65, 60}};
const Chord kBb = {34, {50, 53, 58}, {62, 65}, {58, 65, 70, 74, 77, 74, 70, 65}};
const Chord kGm = {31, {55, 58, 62}, {62, 67}, {55, 62, 67, 70, 74, 70, 67, 62}};
const Chord kA = {33, {57, 61, 64}, {61, 64}, {57, 64, 69, 73, 76, 73, 69, 64}};
// A7 with a flat ninth over its root: the held question before the climax.
const Chord kA7b9 = {33, {55, 58, 61}, {64, 70}, {57, 61, 64, 67, 70, 67, 64, 61}};
const Chord kDm9 = {38, {50, 57, 64}, {65, 69}, {62, 69, 74, 76, 77, 76, 74, 69}};

// The theme, eight bars: Dm | C | G | Am Dm | F | C | G | Am Dm.
const char* const kTheme[8] = {
    "A5:4 D6:2 C6:2 A5:4 G5:2 F5:2", "E5:4 G5:4 C6:6 A5:2",       "B5:4 G5:2 A5:2 B5:4 D6:4",
    "C6:2 A5:2 G5:2 E5:2 D5:8",      "C6:4 A5:2 F5:2 A5:4 C6:2 D6:2", "E6:6 D6:2 C6:4 G5:4",
    "B5:4 D6:2 B5:2 A5:2 G5:2 E5:4", "A5:4 F5:2 E5:2 D5:8",
};
// The same tune as a dancer plays it: cuts, runs and a leap to the top F.
const char* const kVariation[8] = {
    "A5:3 G5:1 A5:2 D6:2 C6:2 A5:2 G5:2 F5:2", "E5:2 F5:1 G5:1 A5:2 G5:2 C6:4 B5:2 A5:2",
    "B5:2 A5:1 B5:1 G5:2 A5:2 B5:2 D6:2 E6:2 D6:2", "C6:2 A5:2 G5:2 E5:2 D5:4 E5:2 F5:2",
    "A5:2 C6:2 F6:4 E6:2 C6:2 A5:2 C6:2",      "E6:3 D6:1 C6:2 D6:2 E6:4 G5:4",
    "B5:2 D6:2 G5:2 B5:2 A5:2 G5:2 E5:2 G5:2", "A5:4 F5:2 E5:2 D5:8",
};
const Chord* const kThemeHarmony[8] = {&kDm, &kC, &kG, &kAm, &kF, &kC, &kG, &kAm};

// D Dorian: D E F G A B C.
bool InMode(int midi) {
  static const bool kIn[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
  return kIn[midi % 12];
}

class Writer {
 public:
  explicit Writer(Score& s) : s_(s) {}

  static int Bar(int bar) { return bar * 16; }

  void Pad(int row, const Chord& c, int vol, int shift = 0, int ins = kPad) {
    s_.Note(row, kChPad1, ins, c.pad[0] + shift, vol);
    s_.Note(row, kChPad2, ins, c.pad[1] + shift, vol);
    s_.Note(row, kChPad3, ins, c.pad[2] + shift, vol);
  }
  void PadRamp(int first, int last, int v0, int v1) {
    for (int ch : {kChPad1, kChPad2, kChPad3}) s_.Ramp(first, last, ch, v0, v1);
  }
  void Choir(int row, const Chord& c, int vol, int shift = 0) {
    s_.Note(row, kChChoir1, kChoir, c.choir[0] + shift, vol);
    s_.Note(row, kChChoir2, kChoir, c.choir[1] + shift, vol);
  }
  void ChoirRamp(int first, int last, int v0, int v1) {
    for (int ch : {kChChoir1, kChChoir2}) s_.Ramp(first, last, ch, v0, v1);
  }
  // Harp figure over `rows` rows, one note every `step` rows, alternating strings so
  // each note rings over the next.
  void Arp(int row, int rows, int step, const Chord& c, int vol, int shift = 0, bool down = false) {
    int k = 0;
    for (int r = 0; r < rows; r += step, ++k) {
      const int idx = down ? 7 - (k % 8) : k % 8;
      const int accent = (r % 16 == 0) ? 4 : (r % 4 == 0 ? 1 : -2);
      s_.Note(row + r, k % 2 ? kChHarp2 : kChHarp1, kHarp, c.arp[idx] + shift, vol + accent);
    }
  }
  // Bass line for one bar: "R" root, "O" octave, "F" fifth, "S" seventh; digits
  // after a letter give its length in rows (default 2).
  void Bass(int row, const Chord& c, const char* line, int vol, int ins = kBass) {
    int r = row;
    for (const char* p = line; *p;) {
      const char what = *p++;
      int len = 0;
      while (*p >= '0' && *p <= '9') len = len * 10 + (*p++ - '0');
      if (!len) len = 2;
      int n = c.bass;
      if (what == 'O') n += 12;
      else if (what == 'F') n += 7;
      else if (what == 'S') n += InMode(n + 10) ? 10 : 7;  // a flat seventh only where the mode has it
      else if (what == 'L') n -= 5;  // the fifth below
      if (what == '.') s_.Cut(r, kChBass);
      else s_.Note(r, kChBass, ins, n, vol - (what == 'R' ? 0 : 4));
      r += len;
    }
  }
  void Crash(int row, int vol) { s_.Hit(row, kChCymbal, kCrash, vol); }
  void Boom(int row, int vol) { s_.Hit(row, kChBoom, kBoom, vol); }
  // Swell the cymbal wash from silence over [first, last]; whatever comes next on the
  // channel (a crash or a cut) ends it.
  void Swell(int first, int last, int top) {
    s_.Note(first, kChCymbal, kSwell, 60, 0);
    s_.Ramp(first + 1, last, kChCymbal, 1, top);
  }
  // Echoes of one hit: `count` repeats `delay` rows apart, each `decay` of the last.
  void Echo(int row, int ch, int ins, int midi, int vol, int delay, int count, double decay) {
    double v = vol;
    for (int i = 0; i <= count; ++i, v *= decay) s_.Note(row + i * delay, ch, ins, midi, static_cast<int>(v));
  }
  void Cut(int row, std::initializer_list<int> chs) {
    for (int ch : chs) s_.Cut(row, ch);
  }

  Score& s_;
};

// Drum bars.
const char* const kGrooveKick = "9.....7.9..6....";
const char* const kGrooveSnare = "....9.......9..3";
const char* const kGrooveHat = "7.4.7.4.7.4.7.4.";
const char* const kGrooveBodhran = "7.3.5.3.7.3.5.33";
const char* const kClimaxKick = "9.....8.9..7..5.";
const char* const kClimaxSnare = "....9.......9.4.";
const char* const kClimaxHat = "8.5.8.5.8.5.8.5.";
const char* const kClimaxBodhran = "7.4.6.4.7.4.6.47";

// ---- The piece, section by section ------------------------------------------------------

void Opening(Writer& w) {
  Score& s = w.s_;
  // Position 0: a boom from nothing, a fifth on D rising underneath, a second boom.
  w.Boom(Score::At(0, 0), 62);
  s.Note(Score::At(0, 0), kChPad3, kPad, 38, 0);
  s.Ramp(Score::At(0, 1), Score::At(0, 28), kChPad3, 3, 34);
  s.Note(Score::At(0, 4), kChPad1, kPad, 45, 0);
  s.Ramp(Score::At(0, 5), Score::At(0, 30), kChPad1, 2, 28);
  s.Note(Score::At(0, 12), kChPad2, kPad, 62, 0);
  s.Ramp(Score::At(0, 13), Score::At(0, 31), kChPad2, 2, 22);
  w.Boom(Score::At(0, 32), 56);
  s.Note(Score::At(0, 32), kChPad2, kPad, 65, 22);  // the minor third arrives with the boom
  s.Note(Score::At(0, 36), kChChoir1, kChoir, 57, 0);
  s.Ramp(Score::At(0, 37), Score::At(0, 60), kChChoir1, 2, 18);
  s.Ramp(Score::At(0, 40), Score::At(0, 63), kChPad3, 34, 24);
  s.Ramp(Score::At(0, 40), Score::At(0, 63), kChPad1, 28, 20);
  s.Ramp(Score::At(0, 40), Score::At(0, 63), kChPad2, 22, 18);

  // Position 1: harp and bell over the pad; a swell burns out the picture.
  const Chord* harmony1[4] = {&kDm, &kDm, &kBb, &kC};
  const char* bell1[4] = {"A5:6 F5:4 D6:6", "C6:6 A5:4 E5:6", "D6:6 Bb5:4 F5:6", "E5:6 G5:4 C6:6"};
  s.Ramp(Score::At(1, 0), Score::At(1, 12), kChChoir1, 18, 0);
  s.Cut(Score::At(1, 13), kChChoir1);
  for (int b = 0; b < 4; ++b) {
    const int row = Writer::Bar(4 + b);
    w.Pad(row, *harmony1[b], 20);
    w.Arp(row, 16, 2, *harmony1[b], 26, 0, b == 1);
    s.Melody(row, kChBell, kBell, bell1[b], 22, false);
  }
  w.Swell(Score::At(1, 32), Score::At(1, 63), 46);

  // Position 2: the choir out of the white; then a boom and the build.
  s.Cut(Score::At(2, 0), kChCymbal);
  const int r2 = Score::At(2, 0);
  s.Note(r2, kChPad3, kChoir, 50, 19);
  s.Note(r2, kChPad1, kChoir, 57, 17);
  s.Note(r2, kChPad2, kChoir, 62, 17);
  s.Note(r2, kChChoir1, kChoir, 65, 19);
  s.Note(r2, kChChoir2, kChoir, 69, 19);
  s.Note(r2, kChBell, kBell, 86, 24);
  for (int i = 0; i < 4; ++i) s.Note(r2 + i, i % 2 ? kChHarp2 : kChHarp1, kHarp, kDm.arp[i], 30);
  for (int ch : {kChPad1, kChPad2, kChPad3, kChChoir1, kChChoir2}) s.Ramp(r2 + 16, r2 + 31, ch, 19, 15);
  const int r2b = Score::At(2, 32);
  w.Boom(r2b, 50);
  const Chord* harmony2[2] = {&kBb, &kC};
  for (int b = 0; b < 2; ++b) {
    const int row = r2b + 16 * b;
    const Chord& c = *harmony2[b];
    s.Note(row, kChPad3, kChoir, c.pad[0], 18 + 4 * b);
    s.Note(row, kChPad1, kChoir, c.pad[1], 18 + 4 * b);
    s.Note(row, kChPad2, kChoir, c.pad[2], 18 + 4 * b);
    w.Choir(row, c, 20 + 4 * b, 0);
  }
  // The build: frame drum in eighths, then sixteenths; kick on the beat; a snare roll.
  for (int r = 0; r < 16; r += 2) s.Hit(r2b + r, kChBodhran, kBodhran, 8 + r / 2);
  for (int r = 16; r < 32; ++r) s.Note(r2b + r, kChBodhran, kBodhran, r % 4 == 0 ? 60 : 62, 6 + r * 3 / 4);
  for (int r = 16; r < 32; r += 4) s.Hit(r2b + r, kChKick, kKick, 12 + r * 3 / 4);
  for (int r = 24; r < 32; ++r) s.Hit(r2b + r, kChSnare, kSnare, 8 + 3 * (r - 24));
  w.Swell(r2b + 8, r2b + 31, 34);
  s.Note(r2b + 16, kChBass, kBass, 36, 20);
  s.Ramp(r2b + 17, r2b + 31, kChBass, 20, 32);
}

void Burning(Writer& w) {
  Score& s = w.s_;
  // Position 3: everything enters at once, and at row 32 falls away to echoes.
  const int r3 = Score::At(3, 0);
  w.Crash(r3, 60);
  w.Boom(r3, 44);
  const Chord* harmony[2] = {&kDm, &kC};
  for (int b = 0; b < 2; ++b) {
    const int row = r3 + 16 * b;
    const Chord& c = *harmony[b];
    s.Drums(row, kChKick, kKick, kGrooveKick, 62);
    s.Drums(row, kChSnare, kSnare, kGrooveSnare, 54);
    s.Drums(row, kChHats, kHatClosed, kGrooveHat, 34);
    s.Drums(row, kChBodhran, kBodhran, kGrooveBodhran, 40);
    w.Bass(row, c, "RRORFROS", 52);
    w.Pad(row, c, 22);
    w.Choir(row, c, 24);
    w.Arp(row, 16, 2, c, 24);
  }
  s.Hit(r3 + 14, kChHats, kHatOpen, 26);
  s.Hit(r3 + 30, kChHats, kHatOpen, 30);
  // The drop: one last stroke, and its echoes.
  const int e = Score::At(3, 32);
  w.Cut(e, {kChKick, kChHats, kChBodhran, kChBass, kChChoir1, kChChoir2, kChHarp2});
  w.Echo(e, kChSnare, kSnare, 60, 44, 6, 5, 0.62);
  w.Echo(e, kChHarp1, kHarp, 74, 34, 3, 9, 0.78);
  w.Echo(e + 9, kChBell, kBell, 81, 20, 6, 3, 0.6);
  s.Note(e, kChPad1, kPad, 50, 22);
  s.Note(e, kChPad2, kPad, 57, 22);
  s.Note(e, kChPad3, kPad, 62, 22);
  w.PadRamp(e + 1, e + 30, 22, 3);
  w.Cut(e + 31, {kChPad1, kChPad2, kChPad3});
}

void Credits(Writer& w) {
  Score& s = w.s_;
  // Position 4: the theme's first phrase on the whistle; a cymbal swell at row 32.
  const int r4 = Score::At(4, 0);
  for (int b = 0; b < 4; ++b) {
    const int row = r4 + 16 * b;
    const Chord& c = *kThemeHarmony[b];
    s.Melody(row, kChLead, kWhistle, kTheme[b], 46, true);
    if (b == 3) {
      w.Pad(row, kAm, 20);
      w.Pad(row + 8, kDm, 20);
      w.Bass(row, kAm, "R8", 36);
      w.Bass(row + 8, kDm, "R8", 36);
    } else {
      w.Pad(row, c, 20);
      w.Bass(row, c, "R16", 36);
    }
    if (b == 3) {
      w.Arp(row, 8, 2, kAm, 20);
      w.Arp(row + 8, 8, 2, kDm, 20);
    } else {
      w.Arp(row, 16, 2, c, 20);
    }
    s.Drums(row, kChBodhran, kBodhran, "6...3...5...3.3.", 30);
  }
  w.Swell(Score::At(4, 32), Score::At(4, 63), 54);
  for (int r = 56; r < 64; ++r) s.Hit(Score::At(4, r), kChSnare, kSnare, 14 + 5 * (r - 56));
}

void Landscape(Writer& w) {
  Score& s = w.s_;
  // Positions 5-6: the full groove under the dancing variation; it breaks at 6.33.
  const int r5 = Score::At(5, 0);
  for (int b = 0; b < 8; ++b) {
    const int row = r5 + 16 * b;
    const Chord& c = *kThemeHarmony[b];
    s.Melody(row, kChLead, kWhistle, kVariation[b], b < 6 ? 50 : 44, true);
    const bool split = b == 3 || b == 7;
    w.Pad(row, split ? kAm : c, 20);
    if (split) w.Pad(row + 8, kDm, 20);
    if (b < 6) {
      s.Drums(row, kChKick, kKick, kGrooveKick, 60);
      s.Drums(row, kChSnare, kSnare, kGrooveSnare, 50);
      s.Drums(row, kChHats, kHatClosed, kGrooveHat, 32);
      s.Drums(row, kChBodhran, kBodhran, kGrooveBodhran, 36);
      if (split) {
        w.Bass(row, kAm, "RROR", 50);
        w.Bass(row + 8, kDm, "RROF", 50);
        s.Hit(row + 14, kChHats, kHatOpen, 28);
      } else {
        w.Bass(row, c, "RRORFROS", 50);
      }
      if (split) {
        w.Arp(row, 8, 2, kAm, 18);
        w.Arp(row + 8, 8, 2, kDm, 18);
      } else {
        w.Arp(row, 16, 2, c, 18);
      }
    }
    if (b == 0 || b == 4) {
      w.Crash(row, 50);
      s.Note(row, kChBell, kBell, 86, 22);
    }
  }
  // The break: one hit on the downbeat, then the whistle alone over strings and harp.
  const int k = Score::At(6, 32);
  w.Crash(k, 50);
  w.Boom(k, 36);
  s.Hit(k, kChKick, kKick, 54);
  s.Hit(k, kChSnare, kSnare, 50);
  s.Note(k, kChBass, kBass, kG.bass, 46);
  s.Ramp(k + 1, k + 20, kChBass, 46, 0);
  s.Cut(k + 21, kChBass);
  w.Cut(k + 1, {kChHats, kChBodhran});
  w.Arp(k, 16, 4, kG, 22);
  w.Arp(k + 16, 8, 4, kAm, 20);
  w.Arp(k + 24, 8, 4, kDm, 18, -12);
  s.Ramp(k + 20, k + 31, kChLead, 44, 34);
  w.PadRamp(k + 8, k + 31, 20, 14);
}

void FirstChronicle(Writer& w) {
  Score& s = w.s_;
  // Positions 7-8: half time, low strings; a soft stroke on each page turn.
  const Chord* harmony[8] = {&kDm, &kBb, &kGm, &kA, &kDm, &kBb, &kC, &kA};
  const char* line[8] = {"D4:8 F4:4 E4:4", "D4:8 F4:8", "G4:8 F4:4 D4:4", "E4:16",
                         "A4:8 G4:4 F4:4", "F4:8 D4:8", "E4:8 G4:8", "C#4:8 E4:8"};
  const int r7 = Score::At(7, 0);
  s.Cut(r7, kChLead);
  for (int b = 0; b < 8; ++b) {
    const int row = r7 + 16 * b;
    const Chord& c = *harmony[b];
    w.Pad(row, c, 24, -12);
    s.Note(row, kChBass, kBass, c.bass, 28);
    s.Melody(row, kChChoir1, kChoir, line[b], 24, false);
    s.Drums(row, kChKick, kKick, "9...............", 36);
    s.Drums(row, kChSnare, kSnare, "........9.......", 22);
    s.Drums(row, kChHats, kHatClosed, "3...3...3...3...", 20);
    if (b % 2 == 0) {  // the page turns: 7.0, 7.32, 8.0, 8.32
      w.Boom(row, 28);
      s.Note(row, kChBodhran, kBodhran, 53, 32);
      s.Note(row, kChBell, kBell, c.choir[1] + 12 > 86 ? c.choir[1] : c.choir[1] + 12, 16);
    }
  }
  // The fill after the last page: frame drum down the toms, kick and snare under it.
  const int f = Score::At(8, 52);
  const int toms[12] = {64, 62, 60, 62, 60, 57, 60, 57, 55, 57, 55, 53};
  for (int i = 0; i < 12; ++i) s.Note(f + i, kChBodhran, kBodhran, toms[i], 20 + 2 * i);
  s.Hit(f + 4, kChKick, kKick, 40);
  s.Hit(f + 8, kChKick, kKick, 44);
  for (int r = 8; r < 12; ++r) s.Hit(f + r, kChSnare, kSnare, 24 + 6 * (r - 8));
  w.Cut(Score::At(8, 52), {kChHats});
}

void Balls(Writer& w) {
  Score& s = w.s_;
  // Positions 9-10: bright harp in sixteenths, light drums; the whistle joins at 10.0.
  const Chord* harmony[8] = {&kDm, &kF, &kC, &kG, &kF, &kC, &kG, &kAm};
  const int r9 = Score::At(9, 0);
  w.Cut(r9, {kChChoir1});
  for (int b = 0; b < 8; ++b) {
    const int row = r9 + 16 * b;
    const Chord& c = *harmony[b];
    if (b == 7) {
      w.Arp(row, 8, 1, kAm, 24);
      w.Arp(row + 8, 8, 1, kDm, 24, 0, true);
      w.Pad(row, kAm, 16);
      w.Pad(row + 8, kDm, 16);
      w.Bass(row, kAm, "R4O4", 34);
      w.Bass(row + 8, kDm, "R4O4", 34);
    } else {
      w.Arp(row, 16, 1, c, 24, 0, b % 2 == 1);
      w.Pad(row, c, 16);
      w.Bass(row, c, "R4R4O4F4", 34);
    }
    s.Drums(row, kChKick, kKick, "8.......6.......", 44);
    s.Drums(row, kChHats, kHatClosed, "5.3.5.3.5.3.5.3.", 26);
    s.Drums(row, kChBodhran, kBodhran, "6..3..4.6..3..4.", 30);
    if (b >= 4) {
      s.Melody(row, kChLead, kWhistle, kTheme[b], 44, true);
      s.Drums(row, kChSnare, kSnare, "........7.......", 30);
    }
    s.Note(row, kChBell, kBell, c.arp[4] <= 86 ? c.arp[4] : c.arp[4] - 12, 16);
    s.Note(row + 10, kChBell, kBell, c.arp[3] <= 86 ? c.arp[3] : c.arp[3] - 12, 12);
  }
  w.Crash(Score::At(10, 0), 32);
}

void Rolling(Writer& w) {
  Score& s = w.s_;
  // Position 11: a crash into a held breath; the groove comes in on row 21.
  const int r11 = Score::At(11, 0);
  w.Crash(r11, 62);
  w.Boom(r11, 54);
  s.Hit(r11, kChKick, kKick, 60);
  w.Cut(r11, {kChLead, kChPad1, kChPad2, kChPad3, kChBass, kChHarp1, kChHarp2, kChHats, kChBodhran});
  s.Note(r11 + 2, kChChoir1, kChoir, 62, 4);
  s.Note(r11 + 2, kChChoir2, kChoir, 69, 4);
  w.ChoirRamp(r11 + 3, r11 + 20, 6, 26);
  w.Swell(r11 + 9, r11 + 20, 40);
  const int g = Score::At(11, 21);
  w.Crash(g, 56);
  s.Hit(g, kChKick, kKick, 62);
  s.Hit(g, kChSnare, kSnare, 44);
  s.Note(g, kChBass, kBass, kDm.bass, 50);
  w.Pad(g, kDm, 18);
  // Rows 24..31 finish the bar; then bars 46..51.
  s.Drums(g + 3, kChKick, kKick, "9..6....", 60);
  s.Drums(g + 3, kChSnare, kSnare, "....9..3", 50);
  s.Drums(g + 3, kChHats, kHatClosed, "7.4.7.4.", 32);
  w.Bass(g + 3, kDm, "RORF", 50);
  w.Arp(g + 3, 8, 1, kDm, 22);
  const Chord* harmony[6] = {&kC, &kG, &kDm, &kC, &kG, &kA};
  for (int b = 0; b < 6; ++b) {
    const int row = Writer::Bar(46 + b);
    const Chord& c = *harmony[b];
    w.Pad(row, c, 18);
    w.Choir(row, c, 20);
    if (b < 4) {
      s.Drums(row, kChKick, kKick, kGrooveKick, 60);
      s.Drums(row, kChSnare, kSnare, kGrooveSnare, 50);
      s.Drums(row, kChHats, kHatClosed, kGrooveHat, 32);
      s.Drums(row, kChBodhran, kBodhran, kGrooveBodhran, 36);
      w.Bass(row, c, "RRORFROS", 50);
      w.Arp(row, 16, 1, c, 20, 0, b % 2 == 1);
    } else if (b == 4) {  // bar 50: one beat of groove before the fill at 12.36
      s.Drums(row, kChKick, kKick, "9...", 60);
      s.Drums(row, kChHats, kHatClosed, "7.4.", 32);
      w.Bass(row, c, "RR", 50);
      w.Arp(row, 4, 1, c, 20);
    }
    if (b >= 2 && b < 5) s.Melody(row, kChBell, kBell, kTheme[b - 2], 30, false);
  }
  s.Hit(Writer::Bar(47) + 14, kChHats, kHatOpen, 30);
  // Position 12 row 36: the fill, then the martial roll gathers.
  const int f = Score::At(12, 36);
  s.Note(f, kChBass, kBass, kA.bass, 48);
  s.Ramp(f + 1, f + 11, kChBass, 46, 30);
  const int toms[12] = {67, 67, 64, 64, 62, 62, 60, 60, 57, 57, 55, 53};
  for (int i = 0; i < 12; ++i) {
    s.Note(f + i, kChBodhran, kBodhran, toms[i], 34 + 2 * i);
    if (i % 2) s.Hit(f + i, kChSnare, kSnare, 30 + 2 * i);
  }
  s.Hit(f, kChKick, kKick, 56);
  s.Hit(f + 6, kChKick, kKick, 50);
  s.Hit(f + 11, kChKick, kKick, 56);
  const int m = Score::At(12, 48);
  w.Crash(m, 44);
  w.Boom(m, 46);
  w.Cut(m, {kChHarp1, kChHarp2, kChChoir1, kChChoir2});
  for (int r = 0; r < 16; ++r) s.Hit(m + r, kChSnare, kSnare, 12 + 3 * r);
  for (int r = 0; r < 16; r += 4) s.Hit(m + r, kChKick, kKick, 40 + r);
  s.Note(m + 8, kChBass, kDriveBass, 38, 30);
  s.Ramp(m + 9, m + 15, kChBass, 32, 46);
  w.PadRamp(m, m + 15, 18, 10);
}

void War(Writer& w) {
  Score& s = w.s_;
  // Positions 13-14: martial drums and driven bass; hits at 14.0, 14.32 and 14.41.
  const Chord* harmony[8] = {&kDm, &kBb, &kGm, &kA, &kDm, &kBb, &kC, &kA};
  const char* snare[2] = {"9.5.7.5.9.5.7555", "9..59..59.5.9999"};
  const int r13 = Score::At(13, 0);
  w.Crash(r13, 58);
  for (int b = 0; b < 8; ++b) {
    const int row = r13 + 16 * b;
    const Chord& c = *harmony[b];
    const bool thin = b >= 6;
    w.Pad(row, c, thin ? 16 : 20, -12);
    if (!thin) {
      s.Drums(row, kChKick, kKick, "9...9...9...9.7.", 62);
      s.Drums(row, kChSnare, kSnare, snare[b % 2], 52);
      s.Drums(row, kChBodhran, kBodhran, "..7...7...7..77.", 44, 55);
      s.Drums(row, kChHats, kHatClosed, "5.5.5.5.5.5.5.5.", 24);
      w.Bass(row, c, "RRRORRSF", 54, kDriveBass);
    }
    if (b % 4 == 0) s.Note(row, kChBell, kBell, c.arp[3], 24);
    if (b < 4) w.Choir(row, c, 16, -12);  // low voices under the drums until the hits
  }
  // The hits, with the choir on each.
  const int h0 = Score::At(14, 0), h1 = Score::At(14, 32), h2 = Score::At(14, 41);
  for (int h : {h0, h1, h2}) {
    w.Crash(h, 60);
    w.Boom(h, 48);
    s.Hit(h, kChKick, kKick, 60);
  }
  w.Choir(h0, kDm, 30);
  w.Choir(h1, kC, 30);
  w.Choir(h2, kBb, 32, -12);
  w.ChoirRamp(h0 + 1, h0 + 30, 28, 16);
  // From 14.32 it thins: kick and toms only, the bass falls to a pedal.
  const int t = h1;
  s.Drums(t, kChKick, kKick, "9.......97......", 60);
  s.Drums(t, kChBodhran, kBodhran, "....7...6..7....", 42, 55);
  s.Hit(h2, kChSnare, kSnare, 56);
  w.Bass(t, kC, "RRROR", 50, kDriveBass);
  s.Note(h2, kChBass, kDriveBass, kBb.bass, 48);
  s.Ramp(h2 + 1, h2 + 6, kChBass, 46, 36);
  w.Pad(h2, kBb, 16, -12);
  s.Note(h2 + 7, kChBass, kDriveBass, kA.bass, 34);
  s.Ramp(h2 + 8, h2 + 22, kChBass, 32, 12);
  s.Drums(t + 16, kChKick, kKick, "7.......5.......", 50);
  s.Drums(t + 16, kChBodhran, kBodhran, "....5.......3...", 40, 53);
  w.ChoirRamp(h2 + 1, h2 + 22, 30, 8);
  w.Cut(h2 + 23, {kChChoir1, kChChoir2, kChBass});
}

void SecondChronicle(Writer& w) {
  Score& s = w.s_;
  // Positions 15-16: darker than the first chronicle; the last page under A7(b9).
  const Chord* harmony[6] = {&kDm, &kGm, &kBb, &kA, &kGm, &kDm};
  const char* line[6] = {"A3:8 D4:8", "Bb3:8 D4:4 C4:4", "D4:8 F4:8", "E4:8 C#4:8", "D4:8 Bb3:8", "A3:16"};
  const int r15 = Score::At(15, 0);
  for (int b = 0; b < 6; ++b) {
    const int row = r15 + 16 * b;
    const Chord& c = *harmony[b];
    w.Pad(row, c, 22, -12);
    s.Note(row, kChBass, kBass, c.bass - 12 >= 26 ? c.bass - 12 : c.bass, 30);
    s.Melody(row, kChChoir1, kChoir, line[b], 22, false);
    s.Drums(row, kChKick, kKick, "7..4............", 30);
    if (b % 2 == 0) {
      w.Boom(row, 38);
      s.Note(row, kChBodhran, kBodhran, 50, 36);
    }
  }
  // 16.32: the held, tense chord, growing toward the climax.
  const int t = Score::At(16, 32);
  w.Boom(t, 40);
  s.Note(t, kChBodhran, kBodhran, 50, 36);
  w.Pad(t, kA7b9, 16);
  w.Choir(t, kA7b9, 16);
  s.Note(t, kChBass, kBass, 33, 30);
  w.PadRamp(t + 1, t + 31, 16, 30);
  w.ChoirRamp(t + 1, t + 31, 16, 30);
  s.Ramp(t + 1, t + 31, kChBass, 30, 44);
  w.Swell(t + 20, t + 31, 36);
  for (int r = 24; r < 32; ++r) s.Hit(t + r, kChSnare, kSnare, 10 + 4 * (r - 24));
  for (int r = 16; r < 32; r += 4) s.Hit(t + r, kChKick, kKick, 16 + r * 3 / 4);
}

void Vortex(Writer& w) {
  Score& s = w.s_;
  // Positions 17-20: the climax, the theme twice with everything; winding down from 20.41.
  const int r17 = Score::At(17, 0);
  for (int b = 0; b < 16; ++b) {
    const int row = r17 + 16 * b;
    const int tb = b % 8;
    const bool second = b >= 8;
    const bool winding = b == 15;  // bar 83; bar 82 stops at the last hit, 20.40
    const Chord& c = *kThemeHarmony[tb];
    const bool split = tb == 3 || tb == 7;
    s.Melody(row, kChLead, kWhistle, second ? kVariation[tb] : kTheme[tb], 60, true);
    w.Pad(row, split ? kAm : c, 24);
    w.Choir(row, split ? kAm : c, 29);
    if (split) {
      w.Pad(row + 8, kDm, 24);
      w.Choir(row + 8, kDm, 29);
    }
    if (b == 14) {
      s.Drums(row, kChKick, kKick, "9.....8.", 64);
      s.Drums(row, kChSnare, kSnare, "....9...", 56);
      s.Drums(row, kChHats, kHatClosed, "8.5.8.5.", 36);
      s.Drums(row, kChBodhran, kBodhran, "7.4.6.4.", 42);
      w.Bass(row, c, "RROR", 54);
      w.Arp(row, 8, 1, c, 22);
    } else if (!winding) {
      s.Drums(row, kChKick, kKick, kClimaxKick, 60);
      s.Drums(row, kChSnare, kSnare, kClimaxSnare, 56);
      s.Drums(row, kChHats, kHatClosed, kClimaxHat, 36);
      s.Drums(row, kChBodhran, kBodhran, kClimaxBodhran, 42);
      if (split) {
        w.Bass(row, kAm, "RROR", 54);
        w.Bass(row + 8, kDm, "RROF", 54);
      } else {
        w.Bass(row, c, "RRORFROS", 54);
      }
      if (split) {
        w.Arp(row, 8, 1, kAm, 22);
        w.Arp(row + 8, 8, 1, kDm, 22, 0, true);
      } else {
        w.Arp(row, 16, 1, c, 22, 0, b % 2 == 1);
      }
      if (b % 2 == 1) s.Hit(row + 14, kChHats, kHatOpen, 32);
    }
    if (tb % 4 == 0) {
      w.Crash(row, 56);
      s.Note(row, kChBell, kBell, 86, 28);
    } else {
      s.Note(row, kChBell, kBell, c.arp[4] <= 86 ? c.arp[4] : c.arp[4] - 12, 20);
    }
  }
  // 20.40: the last hit. Then drums out, the tune carries on, everything sinks.
  const int last = Score::At(20, 40);
  w.Crash(last, 52);
  w.Boom(last, 36);
  s.Hit(last, kChKick, kKick, 52);
  s.Hit(last, kChSnare, kSnare, 44);
  s.Note(last, kChBass, kBass, kG.bass, 50);
  s.Ramp(last + 1, last + 23, kChBass, 48, 10);
  w.Cut(last + 1, {kChHats, kChBodhran});
  w.Arp(last, 8, 2, kG, 20);
  w.Arp(last + 8, 8, 2, kAm, 18);
  w.Arp(last + 16, 8, 4, kDm, 16);
  s.Ramp(last + 1, last + 23, kChLead, 52, 30);
  w.PadRamp(last + 1, last + 23, 22, 12);
  w.ChoirRamp(last + 1, last + 23, 26, 10);
}

void Ending(Writer& w) {
  Score& s = w.s_;
  // Position 21: a quiet pad, a crash at 24, the last phrase at 32, the chord from 40
  // held to row 50; after 50 it dies away for anyone who plays the module alone.
  const int r = Score::At(21, 0);
  w.Cut(r, {kChLead, kChBass, kChHarp1, kChHarp2, kChChoir2});
  w.Pad(r, kDm9, 14);
  s.Note(r, kChChoir1, kChoir, 65, 10);
  w.Crash(r + 24, 46);
  w.Boom(r + 24, 40);
  w.Pad(r + 24, kDm9, 16);
  s.Cut(r + 24, kChChoir1);
  const int p = Score::At(21, 32);
  s.Melody(p, kChLead, kWhistle, "A5:4 F5:2 E5:2 D5:8 -:16", 38, true);
  w.Pad(p, kAm, 16);
  s.Note(p, kChBass, kBass, kAm.bass, 24);
  w.Arp(p, 8, 2, kAm, 18);
  const int c = Score::At(21, 40);
  w.Pad(c, kDm9, 16);
  s.Note(c, kChChoir1, kChoir, 62, 15);
  s.Note(c, kChChoir2, kChoir, 65, 15);
  s.Note(c, kChBass, kBass, kDm9.bass, 24);
  s.Note(c, kChBell, kBell, 86, 18);
  for (int i = 0; i < 6; ++i) s.Note(c + i, i % 2 ? kChHarp2 : kChHarp1, kHarp, kDm9.arp[i], 18);
  const int end = Score::At(21, 50);
  for (int ch : {kChPad1, kChPad2, kChPad3}) s.Ramp(end, end + 13, ch, 16, 0);
  for (int ch : {kChChoir1, kChChoir2}) s.Ramp(end, end + 13, ch, 15, 0);
  s.Ramp(end, end + 13, kChLead, 38, 0);
  s.Ramp(end, end + 13, kChBass, 24, 0);
}

}  // namespace

Module ComposeModule() {
  const std::vector<Instrument> instruments = MakeInstruments();
  Score score(instruments);
  Writer w(score);
  // Each section at its level in the whole: quiet openings and chronicles, the
  // grooves a step up, the climax on top.
  struct Section {
    void (*write)(Writer&);
    double gain;
  };
  const Section sections[] = {{Opening, 1.0}, {Burning, 1.12},         {Credits, 1.1}, {Landscape, 1.08},
                              {FirstChronicle, 1.0}, {Balls, 1.1},     {Rolling, 1.12}, {War, 1.12},
                              {SecondChronicle, 1.0}, {Vortex, 1.0},   {Ending, 1.0}};
  for (const Section& sec : sections) {
    score.SetGain(sec.gain);
    sec.write(w);
  }
  std::vector<Sample> samples;
  for (const Instrument& in : instruments) samples.push_back(in.sample);
  return score.Build(samples);
}

std::vector<uint8_t> ComposeFile() { return WriteS3m(ComposeModule()); }

}  // namespace compose
