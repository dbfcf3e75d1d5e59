// SPDX-License-Identifier: GPL-3.0-or-later
#include "helpers/trace_machine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "helpers/demo_fixture.h"
#include "text/font.h"

namespace testing_support {

// Turns a recorded trace into runs that tests can compare with expected phases, and builds the
// pictures, palettes and modules for the traced demo. Tokens splits the trace, ExpectPhases checks
// it and hands back the cue waits, and ExpectWaitEndsOn looks those up in the recorded polls.
// SceneRig writes its fixture files first and then starts the demo on them.
std::vector<Token> Tokens(const TraceMachine& m) {
  std::vector<Token> out;
  size_t poll = 0;
  const std::string& t = m.trace;
  for (size_t i = 0; i < t.size();) {
    char kind = t[i];
    size_t width = 1;
    // A key read directly followed by a poll is one C, so "DDWKPKP" gives D2, W1, C2.
    if (kind == 'K' && i + 1 < t.size() && t[i + 1] == 'P') kind = 'C', width = 2;
    if (out.empty() || out.back().kind != kind) out.push_back({kind, 0, poll});
    ++out.back().count;
    if (kind == 'C' || kind == 'P') ++poll;
    i += width;
  }
  return out;
}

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
      // One missing token shifts the rest, so stop at the first mismatch. The returned list can
      // then be shorter than the phases ask for.
      if (got[i].Text() != expected.tokens[i]) break;
    }
  }
  return waits;
}

void ExpectWaitEndsOn(const TraceMachine& m, const Token& wait, const frame::Cue& cue) {
  for (int i = 0; i < wait.count; ++i) {
    const PlayInfo& p = m.polls[wait.first_poll + i];
    // The cue may hold only at the last poll: with first_poll 5 and count 3, polls 5 and 6 must
    // miss it and 7 must meet it.
    EXPECT_EQ(cue.Holds(p), i == wait.count - 1)
        << "poll " << i << " of " << wait.count << " at " << p.position << "/" << p.row;
  }
}

uint8_t GlyphColour(char c) {
  text::GlyphPlace g = text::FindGlyph(static_cast<uint8_t>(c));
  return static_cast<uint8_t>(1 + 8 * g.sheet_row + g.cell);
}

Page FontSheet() {
  Page sheet{};
  for (int row = 0; row < 6; ++row) {
    const text::SheetRow& s = text::kSheetRows[row];
    for (int j = 0; j <= s.last; ++j) {
      // Eight cells of 38 pixels, coloured by the formula GlyphColour uses: row 2, x 100 gives 1 +
      // 16 + 2 = 19. Colour 0 is left for what lies outside the cells.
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
    // Stays below 200 and so clear of 254, which EncodeTestDpf cannot write as a single pixel.
    for (int x = 0; x < 320; ++x) p[y * 320 + x] = static_cast<uint8_t>((x / 3 + y) % 200);
  }
  return p;
}

std::vector<uint8_t> WithBreak(std::vector<uint8_t> f, int pattern, int row) {
  auto get16 = [&f](size_t at) { return f[at] | (f[at + 1] << 8); };
  size_t orders = get16(0x20), instruments = get16(0x22);
  // The pattern pointers follow the orders and the instrument pointers: with 24 orders and one
  // instrument, pattern 3 has its pointer at 96 + 24 + 2 + 6 = 128.
  size_t pointer = 0x60 + orders + 2 * instruments + 2 * pattern;
  while (f.size() % 16) f.push_back(0);
  // The new pattern goes at the end, so the other pointers stay right; the old body is left where
  // it was.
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

bool AllZero(const Page& p) {
  return std::all_of(p.begin(), p.end(), [](uint8_t v) { return v == 0; });
}

SceneRig::SceneRig(const std::string& name, const std::vector<uint8_t>& module) {
  dir = TempDir(name);
  WriteFile(dir + "/cfire.s3m", module);
  WriteTestDpf(dir + "/kirja.dpf", FontSheet(), KirjaPalette());
  WriteTestDpf(dir + "/borealis.dpf", BorealisPicture(), BorealisPalette());
  buffers = frame::DemoBuffers::Allocate(pool);
  frame::DemoConfig config;
  config.data_dir = dir;
  demo = std::make_unique<frame::Demo>(m, buffers, pool, config);
  demo->SetVideoMode(platform::kGraphicsMode);
  demo->StartMusic("cfire.s3m");
}

}  // namespace testing_support
