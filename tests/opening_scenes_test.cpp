// SPDX-License-Identifier: GPL-3.0-or-later
// The three opening scenes: the aurora, the burning words and the credits. Each runs on
// the virtual machine behind a machine that notes every colour register write (D),
// retrace wait (W), key read (K) and music poll (P), so phase order, waits, fades and
// Esc tests can be read off the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/demo.h"
#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "output/capture.h"
#include "platform/virtual_machine.h"
#include "scenes/burning_words.h"
#include "scenes/scenes.h"
#include "text/font.h"

using frame::Page;
using frame::Palette;
using frame::PlayInfo;
using platform::DacRegisters;
using scenes::BurningWordsVars;

namespace {

// ---------------------------------------------------------------------------------------
// The traced machine and a scene rig around it.

class TraceMachine : public platform::Machine, public platform::FrameSink {
 public:
  explicit TraceMachine(std::ostream& console) : vm(console) { vm.AddFrameSink(this); }

  platform::VirtualMachine vm;
  std::string trace;
  std::vector<PlayInfo> polls;
  // The frames taken by retrace waits, in order: one per wait.
  std::vector<DacRegisters> dacs;
  std::vector<platform::DisplayMemory> screens;  // kept when keep_screens
  bool keep_screens = false;

  platform::DisplayMemory& Screen() override { return vm.Screen(); }
  void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) override {
    trace += 'D';
    vm.WriteDac(index, r, g, b);
  }
  void SetMode(uint8_t mode) override { vm.SetMode(mode); }
  void WaitRetrace() override {
    trace += 'W';
    in_retrace_ = true;
    vm.WaitRetrace();
    in_retrace_ = false;
  }
  uint8_t ReadKeyboardPort() override {
    trace += 'K';
    return vm.ReadKeyboardPort();
  }
  void StartMusic(const std::string& path) override { vm.StartMusic(path); }
  platform::MusicStatus PollMusic() override {
    trace += 'P';
    platform::MusicStatus s = vm.PollMusic();
    polls.push_back({s.position, s.row});
    return s;
  }
  void StopMusic() override { vm.StopMusic(); }
  bool MusicPlaying() const override { return vm.MusicPlaying(); }
  void ConsoleWrite(std::string_view text) override { vm.ConsoleWrite(text); }

  void OnFrame(int64_t, const platform::DisplayMemory& screen, const DacRegisters& dac) override {
    if (!in_retrace_) return;
    dacs.push_back(dac);
    if (keep_screens) screens.push_back(screen);
  }

 private:
  bool in_retrace_ = false;
};

// A run of one kind of event: D, W, C (a key read and the poll right after it), or a
// lone K or P. Waits keep the polls they made.
struct Token {
  char kind;
  int count;
  size_t first_poll;
  std::string Text() const { return kind + std::to_string(count); }
};

std::vector<Token> Tokens(const TraceMachine& m) {
  std::vector<Token> out;
  size_t poll = 0;
  const std::string& t = m.trace;
  for (size_t i = 0; i < t.size();) {
    char kind = t[i];
    size_t width = 1;
    if (kind == 'K' && i + 1 < t.size() && t[i + 1] == 'P') kind = 'C', width = 2;
    if (out.empty() || out.back().kind != kind) out.push_back({kind, 0, poll});
    ++out.back().count;
    if (kind == 'C' || kind == 'P') ++poll;
    i += width;
  }
  return out;
}

// The expected trace, phase by phase; "C*" is a cue wait of any length.
struct Phases {
  std::vector<std::string> tokens;
  Phases& Fade(int w, int steps = 64) {
    // "W" appended, not prefixed: GCC 12 at -O3 sees a false overlap in "W" + string.
    const std::string wait = std::string("W").append(std::to_string(w));
    for (int s = 0; s < steps; ++s) tokens.insert(tokens.end(), {"D256", wait});
    return *this;
  }
  Phases& Wait() { return Add("C*"); }
  Phases& Add(const std::string& token) {
    tokens.push_back(token);
    return *this;
  }
};

// Compares the trace with the phases; returns the wait tokens in order.
std::vector<Token> ExpectPhases(const TraceMachine& m, const Phases& expected) {
  std::vector<Token> got = Tokens(m);
  std::vector<Token> waits;
  EXPECT_EQ(got.size(), expected.tokens.size());
  for (size_t i = 0; i < std::min(got.size(), expected.tokens.size()); ++i) {
    if (expected.tokens[i] == "C*") {
      EXPECT_EQ(got[i].kind, 'C') << "token " << i;
      waits.push_back(got[i]);
    } else {
      EXPECT_EQ(got[i].Text(), expected.tokens[i]) << "token " << i;
      if (got[i].Text() != expected.tokens[i]) break;
    }
  }
  return waits;
}

// A wait ends on the first poll that meets its cue.
void ExpectWaitEndsOn(const TraceMachine& m, const Token& wait, const frame::Cue& cue) {
  for (int i = 0; i < wait.count; ++i) {
    const PlayInfo& p = m.polls[wait.first_poll + i];
    EXPECT_EQ(cue.Holds(p), i == wait.count - 1)
        << "poll " << i << " of " << wait.count << " at " << p.position << "/" << p.row;
  }
}

// The font sheet: every cell filled with a colour of its own, 1 + 8·sheet row + cell.
uint8_t GlyphColour(char c) {
  text::GlyphPlace g = text::FindGlyph(static_cast<uint8_t>(c));
  return static_cast<uint8_t>(1 + 8 * g.sheet_row + g.cell);
}

Page FontSheet() {
  Page sheet{};
  for (int row = 0; row < 6; ++row) {
    const text::SheetRow& s = text::kSheetRows[row];
    for (int j = 0; j <= s.last; ++j) {
      for (int x = 0; x < 304; ++x) sheet[(s.top + j) * 320 + x] = static_cast<uint8_t>(1 + 8 * row + x / 38);
    }
  }
  return sheet;
}

std::array<uint8_t, 768> KirjaPalette() {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 256; ++i) {
    p[3 * i] = static_cast<uint8_t>((i * 5) % 64);
    p[3 * i + 1] = static_cast<uint8_t>((i * 11 + 3) % 64);
    p[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
  }
  return p;
}

std::array<uint8_t, 768> BorealisPalette() {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 256; ++i) {
    p[3 * i] = static_cast<uint8_t>(i % 64);
    p[3 * i + 1] = static_cast<uint8_t>((i * 7) % 64);
    p[3 * i + 2] = static_cast<uint8_t>((i / 4 + 1) % 64);
  }
  return p;
}

Page BorealisPicture() {
  Page p{};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) p[y * 320 + x] = static_cast<uint8_t>((x / 3 + y) % 200);
  }
  return p;
}

// The register bank with every component given by f(entry, plane).
template <class F>
DacRegisters DacOf(F f) {
  DacRegisters d{};
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) d[3 * i + c] = static_cast<uint8_t>(f(i, c));
  }
  return d;
}

// An S3M module whose pattern `pattern` breaks to the next order after row `row`.
std::vector<uint8_t> WithBreak(std::vector<uint8_t> f, int pattern, int row) {
  auto get16 = [&f](size_t at) { return f[at] | (f[at + 1] << 8); };
  size_t orders = get16(0x20), instruments = get16(0x22);
  size_t pointer = 0x60 + orders + 2 * instruments + 2 * pattern;
  while (f.size() % 16) f.push_back(0);
  size_t at = f.size();
  f[pointer] = static_cast<uint8_t>((at / 16) & 0xFF);
  f[pointer + 1] = static_cast<uint8_t>((at / 16) >> 8);
  std::vector<uint8_t> body = {0, 0};
  for (int r = 0; r < 64; ++r) {
    if (r == row) body.insert(body.end(), {0x80 | 1, 3, 0});  // channel 1: C00
    body.push_back(0);
  }
  body[0] = static_cast<uint8_t>(body.size() & 0xFF);
  body[1] = static_cast<uint8_t>(body.size() >> 8);
  f.insert(f.end(), body.begin(), body.end());
  while (f.size() % 16) f.push_back(0);
  return f;
}

// A demo on the traced machine with the fixture pictures and the given module.
struct SceneRig {
  std::string dir;
  std::ostringstream console;
  TraceMachine m{console};
  frame::MemoryPool pool{16 << 20};
  frame::DemoBuffers buffers;
  std::unique_ptr<frame::Demo> demo;

  SceneRig(const std::string& name, const std::vector<uint8_t>& module) {
    dir = testing_support::TempDir(name);
    testing_support::WriteFile(dir + "/cfire.s3m", module);
    testing_support::WriteTestDpf(dir + "/kirja.dpf", FontSheet(), KirjaPalette());
    testing_support::WriteTestDpf(dir + "/borealis.dpf", BorealisPicture(), BorealisPalette());
    buffers = frame::DemoBuffers::Allocate(pool);
    frame::DemoConfig config;
    config.data_dir = dir;
    demo = std::make_unique<frame::Demo>(m, buffers, pool, config);
    demo->SetVideoMode(platform::kGraphicsMode);
    demo->StartMusic("cfire.s3m");
  }
  SceneRig(const std::string& name, const testing_support::S3mSpec& spec = {})
      : SceneRig(name, testing_support::MakeS3m(spec)) {}
  frame::Demo& d() { return *demo; }
};

int At(const Page& p, int x, int y) { return p[320 * y + x]; }

bool AllZero(const Page& p) {
  return std::all_of(p.begin(), p.end(), [](uint8_t v) { return v == 0; });
}

// ---------------------------------------------------------------------------------------
// Aurora opening

// Where "Presents" lands: glyph k in columns 39k-35..39k+2 of rows 96..116.
Page PresentsPage() {
  Page p{};
  const char* word = "presents";
  for (int k = 1; k <= 8; ++k) {
    for (int y = 96; y <= 116; ++y) {
      for (int x = 39 * k - 35; x <= 39 * k + 2; ++x) p[320 * y + x] = GlyphColour(word[k - 1]);
    }
  }
  return p;
}

}  // namespace

TEST(AuroraOpening, PhasesFadesAndCuesInOrder) {
  SceneRig rig("aurora_phases");
  rig.m.keep_screens = true;
  scenes::AuroraOpening(rig.d());

  Phases expected;
  expected.Fade(2).Wait().Fade(2).Add("D256").Wait();
  for (int k = 0; k <= 32; ++k) expected.Add("D256").Add("W1");
  expected.Wait().Fade(1).Wait().Fade(2).Wait().Fade(2);
  std::vector<Token> waits = ExpectPhases(rig.m, expected);
  ASSERT_EQ(waits.size(), 5u);
  const frame::Cue cues[] = {frame::AtRow(32), frame::AtPosition(1), frame::AtRow(32),
                             frame::AtPosition(2), frame::AtRow(32)};
  for (size_t i = 0; i < 5; ++i) ExpectWaitEndsOn(rig.m, waits[i], cues[i]);
  // The row cues are met in the pattern playing when they begin.
  EXPECT_EQ(rig.m.polls[waits[0].first_poll + waits[0].count - 1].position, 0);
  EXPECT_EQ(rig.m.polls[waits[2].first_poll + waits[2].count - 1].position, 1);
  EXPECT_EQ(rig.m.polls[waits[4].first_poll + waits[4].count - 1].position, 2);

  // 609 frames of fading, each retrace wait one frame.
  const auto& dac = rig.m.dacs;
  const auto& screen = rig.m.screens;
  ASSERT_EQ(dac.size(), 609u);
  const auto kirja = KirjaPalette();
  const auto aurora = BorealisPalette();
  const Page picture = BorealisPicture();
  const Page word = PresentsPage();
  Page blank{};
  for (int s = 0; s < 64; ++s) {
    // Black to white and back on the empty screen.
    for (int f : {2 * s, 2 * s + 1}) {
      EXPECT_EQ(dac[f], DacOf([&](int, int) { return s; })) << f;
      EXPECT_EQ(screen[f], blank) << f;
      EXPECT_EQ(dac[128 + f], DacOf([&](int, int) { return 63 - s; })) << f;
    }
    // The aurora's own palette burns out, one step a frame.
    EXPECT_EQ(dac[289 + s], DacOf([&](int i, int c) { return std::min(63, aurora[3 * i + c] + s); })) << s;
    EXPECT_EQ(screen[289 + s], picture) << s;
    // The word emerges from white and goes to black.
    for (int f : {353 + 2 * s, 354 + 2 * s}) {
      EXPECT_EQ(dac[f], DacOf([&](int i, int c) { return std::max<int>(kirja[3 * i + c], 63 - s); })) << f;
      EXPECT_EQ(screen[f], word) << f;
      EXPECT_EQ(dac[f + 128], DacOf([&](int i, int c) { return std::max(0, kirja[3 * i + c] - s); })) << f;
    }
  }
  // The aurora rises from black in 33 frames.
  for (int k = 0; k <= 32; ++k) {
    EXPECT_EQ(dac[256 + k], DacOf([&](int i, int c) { return frame::Round(k * aurora[3 * i + c] / 32.0); }))
        << k;
    EXPECT_EQ(screen[256 + k], picture) << k;
  }

  // What it leaves.
  frame::Demo& d = rig.d();
  EXPECT_EQ(d.Screen, word);
  EXPECT_EQ(rig.m.vm.Dac(), DacOf([](int, int) { return 0; }));
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(d.ScreenPalette.r[i] | d.ScreenPalette.g[i] | d.ScreenPalette.b[i], 0) << i;
    EXPECT_EQ(d.PicturePalette.g[i], kirja[3 * i + 1]) << i;
  }
  EXPECT_EQ(d.PageA, FontSheet());
}

TEST(AuroraOpening, PresentsWrapsIntoItsColumnsAndRows) {
  // Drawn onto a cleared screen at 285, 95: every glyph starts past column 319.
  Page screen{};
  const Page sheet = FontSheet();
  text::DrawText(285, 95, "Presents", screen, sheet, 1);
  EXPECT_EQ(screen, PresentsPage());
  EXPECT_EQ(At(screen, 4, 96), GlyphColour('p'));
  EXPECT_EQ(At(screen, 314, 116), GlyphColour('s'));
  EXPECT_EQ(At(screen, 3, 96), 0);
  EXPECT_EQ(At(screen, 315, 116), 0);
  EXPECT_EQ(At(screen, 4, 95), 0);
  EXPECT_EQ(At(screen, 4, 117), 0);
}

TEST(AuroraOpening, APositionWaitBegunLateWaitsForTheSongToComeBack) {
  // At speed 1 a position lasts 56448 samples: the first two fades and the row wait
  // carry the song into position 2 before the wait for position 1 begins.
  SceneRig rig("aurora_late", testing_support::S3mSpec{4, 1, 125, {}});
  scenes::AuroraOpening(rig.d());
  std::vector<Token> got = Tokens(rig.m);
  std::vector<Token> waits;
  for (const Token& t : got) {
    if (t.kind == 'C') waits.push_back(t);
  }
  ASSERT_EQ(waits.size(), 5u);
  const Token& w = waits[1];
  std::vector<uint16_t> seen;
  for (int i = 0; i < w.count; ++i) {
    uint16_t p = rig.m.polls[w.first_poll + i].position;
    if (seen.empty() || seen.back() != p) seen.push_back(p);
  }
  EXPECT_EQ(seen, (std::vector<uint16_t>{2, 3, 0, 1}));
  ExpectWaitEndsOn(rig.m, w, frame::AtPosition(1));
}

TEST(AuroraOpening, EscCountsOnlyAtTheCueWaits) {
  const struct {
    const char* name;
    double at, hold;
    bool aborts;
    size_t fade_frames;  // retrace waits before the end
  } cases[] = {
      {"pressed and released during the first fade", 0.5, 0.3, false, 609},
      {"held into the first wait", 1.0, 2.0, true, 128},
      {"held through the third fade only", 4.0, 0.2, false, 609},
  };
  for (const auto& c : cases) {
    SceneRig rig("aurora_esc");
    rig.m.vm.AddKeyPress(platform::kKeyEsc, std::lround(c.at * 44100), std::lround(c.hold * 44100));
    bool aborted = false;
    try {
      scenes::AuroraOpening(rig.d());
    } catch (const frame::DemoExit& e) {
      aborted = true;
      EXPECT_EQ(e.code, 1) << c.name;
    }
    EXPECT_EQ(aborted, c.aborts) << c.name;
    EXPECT_EQ(rig.m.dacs.size(), c.fade_frames) << c.name;
    if (c.aborts) {
      // The Esc test comes before the wait's first poll.
      EXPECT_EQ(Tokens(rig.m).back().Text(), "K1") << c.name;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Burning words

TEST(FirePalette, RampsWithHalvesAwayFromZero) {
  Palette p;
  p.r.fill(9), p.g.fill(9), p.b.fill(9);
  scenes::FillFirePalette(p);
  const struct {
    int i, r, g, b;
  } cases[] = {
      {0, 0, 0, 0},    {1, 0, 0, 0},    {2, 1, 0, 0},    {31, 15, 0, 0},  {32, 16, 0, 0},
      {33, 18, 0, 0},  {34, 19, 0, 0},  {35, 21, 0, 0},  {36, 22, 0, 0},  {37, 24, 0, 0},
      {50, 43, 0, 0},  {62, 61, 0, 0},  {63, 63, 0, 0},  {64, 63, 0, 0},  {100, 63, 36, 0},
      {126, 63, 62, 0}, {127, 63, 63, 0}, {190, 63, 63, 0}, {191, 0, 0, 0}, {255, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.r[c.i], c.r) << c.i;
    EXPECT_EQ(p.g[c.i], c.g) << c.i;
    EXPECT_EQ(p.b[c.i], c.b) << c.i;
  }
}

TEST(SoftenLetters, InPlaceEqualsAFreshPage) {
  Page page{};
  uint32_t s = 99;
  for (uint8_t& v : page) {
    s = s * 1103515245u + 12345u;
    v = static_cast<uint8_t>(s >> 24);
  }
  Page fresh{};
  auto at = [&page](int o) -> int { return o < frame::kPageBytes ? page[o] : 0; };
  for (int o = 0; o < frame::kPageBytes; ++o) {
    fresh[o] = static_cast<uint8_t>((at(o + 320) + at(o + 1) + page[o] + at(o + 321)) / 4);
  }
  scenes::SoftenLetters(page);
  EXPECT_EQ(page, fresh);
}

TEST(SoftenLetters, NeighboursByLinearOffset) {
  const struct {
    const char* name;
    std::vector<std::tuple<int, int, int>> before;  // x, y, value
    std::vector<std::tuple<int, int, int>> after;
  } cases[] = {
      {"a pixel feeds itself, left, above and upper left", {{10, 10, 50}},
       {{10, 10, 12}, {9, 10, 12}, {10, 9, 12}, {9, 9, 12}, {11, 10, 0}, {10, 11, 0}, {11, 9, 0}}},
      {"column 0 is the right neighbour of column 319 above", {{0, 11, 100}},
       {{0, 11, 25}, {319, 10, 25}, {319, 9, 25}, {0, 10, 25}, {318, 10, 0}}},
      {"four of 255 stay 255: the sum is wider than a byte",
       {{5, 5, 255}, {6, 5, 255}, {5, 6, 255}, {6, 6, 255}}, {{5, 5, 255}, {6, 6, 63}}},
      {"below the last row reads 0", {{5, 199, 200}, {319, 199, 200}},
       {{5, 199, 50}, {4, 199, 50}, {5, 198, 50}, {319, 199, 50}, {318, 199, 50}}},
  };
  for (const auto& c : cases) {
    Page page{};
    for (auto [x, y, v] : c.before) page[320 * y + x] = static_cast<uint8_t>(v);
    scenes::SoftenLetters(page);
    for (auto [x, y, v] : c.after) EXPECT_EQ(At(page, x, y), v) << c.name << " at " << x << "," << y;
  }
}

TEST(SeedFlames, ARealPerColumnAndANewSeedOnlyBelowATenth) {
  const struct {
    uint32_t seed;
    uint8_t level, carried;
  } cases[] = {{0, 40, 0}, {12345, 3, 77}, {0xDEADBEEF, 39, 200}};
  for (const auto& c : cases) {
    testing_support::DemoFixture fx(".", false);
    testing_support::DemoFixture twin(".", false);
    fx.d().RandSeed = twin.d().RandSeed = c.seed;
    BurningWordsVars v{c.level, c.carried};
    Page field{};
    scenes::SeedFlames(fx.d(), field, v);

    uint8_t seed = c.carried;
    int fresh = 0;
    for (int x = 0; x <= 200; ++x) {
      if (twin.d().Random() < 0.1) {
        seed = static_cast<uint8_t>(twin.d().Random(static_cast<uint16_t>(c.level * 5)));
        ++fresh;
        EXPECT_LT(seed, c.level * 5);
      }
      EXPECT_EQ(At(field, x, 199), seed) << c.seed << " x " << x;
    }
    EXPECT_GT(fresh, 5);
    EXPECT_EQ(v.FireSeed, seed);
    EXPECT_EQ(fx.d().RandSeed, twin.d().RandSeed);
    // Only columns 0..200 of seed row 199.
    for (int x = 0; x <= 200; ++x) field[199 * 320 + x] = 0;
    EXPECT_TRUE(AllZero(field));
  }
  // The first run of a row carries the last frame's seed until the first new draw.
  testing_support::DemoFixture fx(".", false);
  fx.d().RandSeed = 12345;
  BurningWordsVars v{3, 77};
  Page field{};
  scenes::SeedFlames(fx.d(), field, v);
  EXPECT_EQ(At(field, 0, 199), 77);
}

TEST(BurnFlames, RuleThresholdAndWrap) {
  // One column: the pixel at row 190 over the given pixel below, with its neighbours.
  const struct {
    const char* name;
    int below, self, lower_left, lower_right, result;
  } cases[] = {
      {"below 5 keeps the old value", 5, 9, 100, 100, 9},
      {"below 6 alone gives 255", 6, 0, 0, 0, 255},
      {"a sum of 7 gives 255", 6, 1, 0, 0, 255},
      {"a sum of 8 gives 0", 6, 2, 0, 0, 0},
      {"all four", 100, 20, 40, 80, 58},
      {"hot all round", 255, 255, 255, 255, 253},
  };
  for (const auto& c : cases) {
    Page field{};
    const int x = 50;
    field[191 * 320 + x] = static_cast<uint8_t>(c.below);
    field[190 * 320 + x] = static_cast<uint8_t>(c.self);
    field[191 * 320 + x - 1] = static_cast<uint8_t>(c.lower_left);
    field[191 * 320 + x + 1] = static_cast<uint8_t>(c.lower_right);
    scenes::BurnFlames(field);
    EXPECT_EQ(At(field, x, 190), c.result) << c.name;
  }
}

TEST(BurnFlames, NeighboursAtTheStripsEdges) {
  const struct {
    const char* name;
    int x;
    std::vector<std::tuple<int, int, int>> before;  // x, y, value
    int result;                                     // at x, row 180
  } cases[] = {
      // Column 0's lower left is the last pixel of its own row, not column 0 again.
      {"column 0 reads column 319 of its row", 0, {{0, 181, 100}, {319, 180, 40}}, 33},
      {"column 0 with nothing at 319", 0, {{0, 181, 100}}, 23},
      // Column 200's lower right is column 201, which the flames never reach.
      {"column 200 reads column 201", 200, {{200, 181, 100}, {201, 181, 60}}, 38},
      {"column 201 is not burnt", 201, {{201, 181, 100}}, 0},
  };
  for (const auto& c : cases) {
    Page field{};
    for (auto [x, y, v] : c.before) field[320 * y + x] = static_cast<uint8_t>(v);
    scenes::BurnFlames(field);
    EXPECT_EQ(At(field, c.x, 180), c.result) << c.name;
  }
}

TEST(BurnFlames, ColumnsOuterRowsInnerTopDown) {
  Page field{};
  field[199 * 320 + 10] = 200;  // a seed under column 10
  field[197 * 320 + 10] = 9;    // above a cold pixel: keeps its value
  field[198 * 320 + 11] = 100;  // old flame in column 11
  scenes::BurnFlames(field);
  // Column 10's row 198 burns from its seed; its row 197 saw row 198 still cold.
  EXPECT_EQ(At(field, 10, 198), 48);
  EXPECT_EQ(At(field, 10, 197), 9);
  // Column 11's row 197 already sees column 10's new row 198 as its lower left.
  EXPECT_EQ(At(field, 11, 197), (100 + 0 + 0 + 48) / 4 - 2);
  // Column 11's row 198 stands over a cold seed pixel and keeps its value.
  EXPECT_EQ(At(field, 11, 198), 100);
  // Column 9's row 198 was done before column 10 and saw its seed pixel as lower right.
  EXPECT_EQ(At(field, 9, 198), 0);
  EXPECT_EQ(At(field, 9, 199), 0);
}

TEST(TextureLetters, AddendsWindowsAndBurntOutPixels) {
  Page letters{};
  letters.fill(50);
  Page field{};
  for (int r = 0; r < 24; ++r) {
    for (int x = 0; x <= 200; ++x) field[(175 + r) * 320 + x] = static_cast<uint8_t>(70 + r);
  }
  field[175 * 320 + 0] = 255;   // goes out in windows 1 and 2: 255 + 1
  field[176 * 320 + 7] = 253;   // goes out in window 3: 253 + 3
  letters[50 * 320 + 100] = 0;  // never touched
  scenes::TextureLetters(letters, field);
  const struct {
    const char* name;
    int x, y, value;
  } cases[] = {
      {"window 1 top left", 60, 44, 0},       {"window 1", 61, 44, 71},
      {"window 1 bottom right", 260, 67, 94}, {"window 2 top left", 60, 83, 0},
      {"window 2", 100, 90, 78},              {"window 3 top left wraps", 60, 120, 2},
      {"window 3 burnt", 67, 121, 0},         {"window 1 same pixel", 67, 45, 254},
      {"window 3 bottom", 200, 143, 96},      {"a zero stays", 100, 50, 0},
      {"left of the windows", 59, 44, 50},    {"right of the windows", 261, 44, 50},
      {"above window 1", 60, 43, 50},         {"between 1 and 2", 100, 68, 50},
      {"between 2 and 3", 100, 107, 50},      {"below window 3", 100, 144, 50},
  };
  for (const auto& c : cases) EXPECT_EQ(At(letters, c.x, c.y), c.value) << c.name;
  // A pixel that went out stays out, whatever flames come later.
  field.fill(0);
  for (int x = 0; x <= 200; ++x) field[175 * 320 + x] = 20;
  scenes::TextureLetters(letters, field);
  EXPECT_EQ(At(letters, 60, 44), 0);
  EXPECT_EQ(At(letters, 67, 121), 0);
  EXPECT_EQ(At(letters, 61, 44), 21);
  EXPECT_EQ(At(letters, 60, 120), 23);
}

namespace {

// The letters as they stand before the flames: the three words at 50, softened.
Page SoftenedWords() {
  const Page sheet = FontSheet();
  Page p{};
  text::DrawText(25, 45, "Sorna", p, sheet, 1);
  text::DrawText(45, 85, "velt", p, sheet, 1);
  text::DrawText(30, 125, "kemra", p, sheet, 1);
  for (uint8_t& v : p) {
    if (v != 0) v = 50;
  }
  scenes::SoftenLetters(p);
  return p;
}

bool InWindow(int x, int y) {
  if (x < 60 || x > 260) return false;
  return (y >= 44 && y <= 67) || (y >= 83 && y <= 106) || (y >= 120 && y <= 143);
}

}  // namespace

TEST(BurningWords, FlamesRiseAndDieThirtyFiveFramesAfterTheRowCue) {
  // At speed 1 position 3's row 32 comes 45 frames in, and the decay ends before position 4.
  SceneRig rig("burning_decay", testing_support::S3mSpec{22, 1, 125, {}});
  rig.m.keep_screens = true;
  frame::Demo& d = rig.d();
  d.RandSeed = 4242;
  d.Globals<BurningWordsVars>().FireSeed = 0;
  scenes::BurningWords(d);

  std::vector<Token> got = Tokens(rig.m);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0].Text(), "D256");
  ASSERT_EQ(got[1].kind, 'C');
  ExpectWaitEndsOn(rig.m, got[1], frame::AtPosition(3));
  // Each pass: its frame to the screen, one retrace wait, Esc, one poll.
  const size_t passes = (got.size() - 2) / 2;
  ASSERT_EQ(got.size(), 2 + 2 * passes);
  for (size_t i = 2; i < got.size(); i += 2) {
    ASSERT_EQ(got[i].Text(), "W1") << i;
    ASSERT_EQ(got[i + 1].Text(), "C1") << i;
  }
  // The first poll that sees row 32 or later starts the decay; 35 passes follow.
  size_t first = got[2].first_poll;
  size_t cue = first;
  while (rig.m.polls[cue].row <= 31) ++cue;
  EXPECT_EQ(rig.m.polls[cue].position, 3);
  EXPECT_EQ(first + passes - 1 - cue, 35u);
  EXPECT_EQ(d.Globals<BurningWordsVars>().FireLevel, 4);
  for (size_t p = first; p < first + passes; ++p) EXPECT_EQ(rig.m.polls[p].position, 3);

  // Before the loop the screen was black; every frame of the loop shows PageA under the
  // fire palette, which the scene keeps in the registers.
  Palette fire;
  scenes::FillFirePalette(fire);
  const DacRegisters fire_dac = DacOf([&](int i, int c) {
    return c == 0 ? fire.r[i] : c == 1 ? fire.g[i] : fire.b[i];
  });
  ASSERT_EQ(rig.m.dacs.size(), passes);
  for (const auto& dac : rig.m.dacs) ASSERT_EQ(dac, fire_dac);
  EXPECT_EQ(rig.m.vm.Dac(), fire_dac);

  // The first frame: the flames stand only in the bottom window rows.
  const Page softened = SoftenedWords();
  const Page& f1 = rig.m.screens[0];
  int lit_bottom = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      int before = At(softened, x, y);
      int now = At(f1, x, y);
      if (!InWindow(x, y) || before == 0) {
        ASSERT_EQ(now, before) << x << "," << y;
      } else if (y == 67 || y == 106 || y == 143) {
        lit_bottom += now > 3;
      } else {
        ASSERT_EQ(now, y >= 120 ? 3 : 1) << x << "," << y;
      }
    }
  }
  EXPECT_GT(lit_bottom, 100);
  // The flames climb one row a frame: the second frame lights flame row 197 in "kemra"
  // (window row 142), not yet row 196.
  int lit_second = 0, lit_second_above = 0;
  for (int x = 70; x <= 260; ++x) {
    lit_second += At(rig.m.screens[1], x, 142) != 3;
    lit_second_above += At(rig.m.screens[1], x, 141) != 3;
  }
  EXPECT_GT(lit_second, 50);
  EXPECT_EQ(lit_second_above, 0);

  // The letters below "kemra"'s window keep their softened red; burnt pixels stay out.
  for (int y = 144; y <= 146; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(At(d.PageA, x, y), At(softened, x, y)) << x << "," << y;
  }
  for (size_t f = 1; f < rig.m.screens.size(); ++f) {
    for (int o = 0; o < frame::kPageBytes; ++o) {
      if (rig.m.screens[f - 1][o] == 0) {
        ASSERT_EQ(rig.m.screens[f][o], 0) << f << " " << o;
      }
    }
  }
  // The carried seed is the last seed pixel; the screen is cleared at the end.
  EXPECT_EQ(d.Globals<BurningWordsVars>().FireSeed, At(d.PageB, 200, 199));
  EXPECT_TRUE(AllZero(d.Screen));
  EXPECT_EQ(At(d.PageB, 201, 199), 0);
}

TEST(BurningWords, DrawsOneRealPerColumnAndASeedPerTenth) {
  SceneRig rig("burning_draws", testing_support::S3mSpec{22, 1, 125, {}});
  frame::Demo& d = rig.d();
  d.RandSeed = 777;
  d.Globals<BurningWordsVars>().FireSeed = 13;
  scenes::BurningWords(d);
  // Replay the draws frame by frame on a twin generator, with the levels of the run.
  const size_t passes = rig.m.dacs.size();
  testing_support::DemoFixture twin(".", false);
  twin.d().RandSeed = 777;
  uint8_t level = 40, seed = 13;
  std::vector<uint8_t> row(201);
  const size_t first = Tokens(rig.m)[2].first_poll;
  for (size_t f = 0; f < passes; ++f) {
    if (level < 40) --level;
    for (int x = 0; x <= 200; ++x) {
      if (twin.d().Random() < 0.1) seed = static_cast<uint8_t>(twin.d().Random(level * 5));
      row[x] = seed;
    }
    if (level == 40 && rig.m.polls[first + f].row > 31) level = 39;
  }
  EXPECT_EQ(d.RandSeed, twin.d().RandSeed);
  EXPECT_EQ(d.Globals<BurningWordsVars>().FireSeed, seed);
  for (int x = 0; x <= 200; ++x) EXPECT_EQ(At(d.PageB, x, 199), row[x]) << x;
}

TEST(BurningWords, Position4BeforeRow32EndsItAtFullStrength) {
  // Position 3 breaks after row 20, so row 32 never comes there.
  SceneRig rig("burning_early", WithBreak(testing_support::MakeS3m({22, 1, 125, {}}), 3, 20));
  scenes::BurningWords(rig.d());
  std::vector<Token> got = Tokens(rig.m);
  ASSERT_GE(got.size(), 4u);
  const size_t first = got[2].first_poll;
  const size_t passes = rig.m.polls.size() - first;
  EXPECT_EQ(rig.d().Globals<BurningWordsVars>().FireLevel, 40);
  EXPECT_EQ(rig.m.polls.back().position, 4);
  for (size_t p = first; p + 1 < rig.m.polls.size(); ++p) {
    EXPECT_EQ(rig.m.polls[p].position, 3);
    EXPECT_LE(rig.m.polls[p].row, 20);
  }
  EXPECT_GT(passes, 25u);
  EXPECT_TRUE(AllZero(rig.d().Screen));
}

TEST(BurningWords, EscIsTestedOncePerPassAfterTheRetrace) {
  // Held from the middle of the flames: the pass that sees it ends the demo before it polls.
  SceneRig rig("burning_esc", testing_support::S3mSpec{22, 1, 125, {}});
  const int64_t at = 3 * 56448 + 10 * 630;
  rig.m.vm.AddKeyPress(platform::kKeyEsc, at, 44100);
  EXPECT_THROW(scenes::BurningWords(rig.d()), frame::DemoExit);
  std::vector<Token> got = Tokens(rig.m);
  EXPECT_EQ(got.back().Text(), "K1");
  EXPECT_EQ(got[got.size() - 2].Text(), "W1");
  EXPECT_GE(rig.m.vm.Time(), at);
  EXPECT_LT(rig.m.vm.Time(), at + 630);
}

// ---------------------------------------------------------------------------------------
// Credits

TEST(Credits, SixLinesFadeUpAndToWhite) {
  SceneRig rig("credits");
  rig.m.keep_screens = true;
  frame::Demo& d = rig.d();
  d.ScreenPalette.r.fill(30);  // whatever the scenes before left
  scenes::Credits(d);

  // The load writes every register black as it reads; then the two waits and fades.
  std::vector<Token> waits = ExpectPhases(rig.m, Phases().Add("D256").Wait().Fade(2).Wait().Fade(2));
  ASSERT_EQ(waits.size(), 2u);
  ExpectWaitEndsOn(rig.m, waits[0], frame::AtPosition(4));
  ExpectWaitEndsOn(rig.m, waits[1], frame::AtRow(32));
  EXPECT_EQ(rig.m.polls[waits[1].first_poll + waits[1].count - 1].position, 4);

  const auto kirja = KirjaPalette();
  ASSERT_EQ(rig.m.dacs.size(), 256u);
  for (int s = 0; s < 64; ++s) {
    for (int f : {2 * s, 2 * s + 1}) {
      EXPECT_EQ(rig.m.dacs[f], DacOf([&](int i, int c) { return std::min<int>(kirja[3 * i + c], s); })) << f;
      EXPECT_EQ(rig.m.dacs[128 + f], DacOf([&](int i, int c) { return std::min(63, kirja[3 * i + c] + s); }))
          << f;
    }
  }

  // The lines: their columns and rows, and the glyph of each position.
  const Page& shown = rig.m.screens[0];
  const struct {
    const char* text;
    int left, right, top, bottom, first_x, pitch_step;
  } lines[] = {
      {"code", 114, 191, 25, 35, 95, 2},  {"morvex", 39, 271, 45, 65, 0, 1},
      {"music", 104, 200, 75, 85, 85, 2}, {"keldra", 39, 271, 95, 115, 0, 1},
      {"gfx", 119, 176, 125, 135, 100, 2}, {"tuvan", 59, 252, 145, 165, 20, 1},
  };
  Page rest = shown;
  for (const auto& l : lines) {
    int left = 320, right = -1, top = 200, bottom = -1;
    for (int y = l.top - 2; y <= l.bottom + 2; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (At(shown, x, y) == 0) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
        rest[320 * y + x] = 0;
      }
    }
    EXPECT_EQ(left, l.left) << l.text;
    EXPECT_EQ(right, l.right) << l.text;
    EXPECT_EQ(top, l.top) << l.text;
    EXPECT_EQ(bottom, l.bottom) << l.text;
    for (size_t k = 1; k <= std::string(l.text).size(); ++k) {
      int x = l.first_x + static_cast<int>(39 * k) / l.pitch_step;
      EXPECT_EQ(At(shown, x, l.top), GlyphColour(l.text[k - 1])) << l.text << " " << k;
    }
  }
  EXPECT_TRUE(AllZero(rest));
  for (const auto& s : rig.m.screens) ASSERT_EQ(s, shown);

  // It leaves a white screen: everything 63, the page cleared to colour 0.
  EXPECT_TRUE(AllZero(d.Screen));
  EXPECT_EQ(rig.m.vm.Dac(), DacOf([](int, int) { return 63; }));
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(d.ScreenPalette.r[i] & d.ScreenPalette.g[i] & d.ScreenPalette.b[i], 63) << i;
    EXPECT_EQ(d.PicturePalette.b[i], kirja[3 * i + 2]) << i;
  }
  EXPECT_EQ(d.PageA, FontSheet());
}

TEST(Credits, BlackUntilPosition4) {
  SceneRig rig("credits_black");
  struct Sink : platform::FrameSink {
    std::vector<DacRegisters>* dacs;
    std::vector<bool>* lit;
    frame::Demo* d;
    void OnFrame(int64_t, const platform::DisplayMemory& s, const DacRegisters& dac) override {
      if (d->Info.position >= 4) return;
      dacs->push_back(dac);
      lit->push_back(std::any_of(s.begin(), s.end(), [](uint8_t v) { return v != 0; }));
    }
  } sink;
  std::vector<DacRegisters> dacs;
  std::vector<bool> lit;
  sink.dacs = &dacs, sink.lit = &lit, sink.d = &rig.d();
  rig.m.vm.AddFrameSink(&sink);
  scenes::Credits(rig.d());
  ASSERT_GT(dacs.size(), 1000u);
  for (size_t f = 0; f < dacs.size(); ++f) {
    ASSERT_EQ(dacs[f], DacOf([](int, int) { return 0; })) << f;
    ASSERT_TRUE(lit[f]) << f;
  }
}
