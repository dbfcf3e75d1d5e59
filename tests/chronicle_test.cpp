// SPDX-License-Identifier: GPL-3.0-or-later
// The chronicles: the ring bytes, the heat profile and lookup, the painters, the page
// cues, and runs of both scenes on a fast little module with picture fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "scenes/chronicle.h"
#include "scenes/scenes.h"
#include "scenes/vortex_landscape.h"
#include "text/font.h"

using frame::Page;
using frame::Table;

// A ring coordinate has to fit a byte, and the two axes do it differently. Y keeps 0..255 and
// turns anything outside, negative or large, into 255, which lies below the last screen row, so
// the block is not drawn. X is halved with truncation toward zero and then cut to its low byte:
// 333 gives 166, and -160 gives -80, stored as 176. Values of 160 and up fail the painter's half-x
// test, so negative x drops out too.
TEST(ChronicleRings, ByteRules) {
  const struct {
    long value;
    uint8_t y, x;
  } cases[] = {
      {0, 0, 0},       {199, 199, 99},  {255, 255, 127}, {256, 255, 128},
      {-1, 255, 0},    // half of -1 truncates to 0, not -1
      {-3, 255, 255},  // -1 as a byte
      {-49, 255, 232}, // -24, not -25
      {-160, 255, 176}, {333, 255, 166},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scenes::RingYByte(c.value), c.y) << c.value;
    EXPECT_EQ(scenes::RingXByte(c.value), c.x) << c.value;
  }
}

// Entries are numbered 126 * ring + step, with steps 1 to 126 and rings 0 to 40. Ring 8, step 1 is
// therefore entry 1009, and ring 40, step 126 is entry 5166, the last one. Each ring is 8 pixels
// wider than the one inside it: ring 8 starts at x 160 + 64 = 224, stored halved as 112.
TEST(ChronicleRings, Entries) {
  Table rx{}, ry{};
  scenes::FillChronicleRings(scenes::MakeRingTrig(), rx, ry);
  const struct {
    const char* name;
    int n;
    uint8_t x, y;
  } cases[] = {
      {"ring 0 is the centre", 1, 80, 100},
      {"ring 8 starts the large blocks", 1009, 112, 100},
      {"ring 40, step 20: y 268 is above 255, x 333", 5060, 166, 255},
      {"ring 40, step 43: y 267, x -15 halves to -7", 5083, 249, 255},
      {"ring 40, step 63: x -160", 5103, 176, 98},
      {"ring 40, step 80: y -51, x -49", 5120, 232, 255},
      {"the last large block: ring 34, step 16", 4300, 175, 204},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rx[c.n], c.x) << c.name;
    EXPECT_EQ(ry[c.n], c.y) << c.name;
  }
  // Entry 0 is no point of any ring and must stay zero; the rings start at entry 1.
  EXPECT_EQ(rx[0], 0);
  EXPECT_EQ(ry[0], 0);
  EXPECT_EQ(rx[5167], 0);  // past the last entry
}

// The profile rises to 52, dips to 50 in the middle and falls again as a mirror image. Entry i
// pairs with entry 127 - i, so the peaks at 57 and 58 return at 70 and 69. Entry 0 has no partner
// inside the table.
TEST(HeatProfile, RiseMirrorAndPeaks) {
  const scenes::HeatProfileTable p = scenes::MakeHeatProfile();
  EXPECT_EQ(*std::max_element(p.begin(), p.end()), 52);
  for (int i = 0; i < 127; ++i) {
    const bool peak = i == 57 || i == 58 || i == 69 || i == 70;
    EXPECT_EQ(p[i] == 52, peak) << i;
  }
  for (int i = 1; i <= 63; ++i) EXPECT_EQ(p[i], p[127 - i]) << i;
  const struct {
    int i, v;
  } cases[] = {{0, 0}, {1, 0}, {4, 1}, {12, 5}, {20, 13}, {32, 29}, {63, 50}, {64, 50}, {65, 51}, {126, 0}};
  for (const auto& c : cases) EXPECT_EQ(p[c.i], c.v) << c.i;
}

// The lookup is (sway - n) * 4 cut to 16 bits and only then taken modulo 120. The order matters
// once n exceeds sway, because 65536 is not a multiple of 120: for a difference of -1 the product
// wraps to 65532, and 65532 - 546 * 120 = 12, where a signed modulo would lead to 116.
TEST(ChronicleHeat, SixteenBitLookup) {
  const struct {
    uint16_t sway, n, q;
  } cases[] = {
      {69, 70, 12},    // 65535·4 = 65532 in 16 bits, mod 120; not 116
      {69, 1, 32},     // 272 mod 120
      {69, 69, 0},
      {91, 125, 0},    // -34·4 = 65400, a multiple of 120
      {90, 1, 116},    // 356 mod 120
      {68, 125, 28},   // -57·4 = 65308
  };
  for (const auto& c : cases) EXPECT_EQ(scenes::HeatIndex(c.sway, c.n), c.q) << c.sway << ", " << c.n;
}

// One step moves each entry outward by 125 places and adds 2, then writes new heat into entries 1
// to 125. The places shift by 125 while a ring has 126 entries, so the pattern also turns by one
// step as it travels outward.
TEST(ChronicleHeat, ScrollOutwardThenNewHeatDrawnInOrder) {
  testing_support::DemoFixture fx(".", false);
  const scenes::HeatProfileTable profile = scenes::MakeHeatProfile();
  Table heat{};
  // Values 125 places apart differ by 875, which is 107 in a byte, so an entry taken from the
  // wrong place shows. Copying in ascending order would also show: entry 251 would then hold the
  // old entry 1 plus 4 instead of the old entry 126 plus 2.
  for (int n = 0; n < 10000; ++n) heat[n] = static_cast<uint8_t>(n * 7);
  // These two sit where the move carries them to entries 126 and 135, to show that the added 2
  // wraps in a byte and does not stop at 255.
  heat[1] = 254;
  heat[10] = 255;
  const Table before = heat;
  uint32_t seed = 777;
  fx.d().RandSeed = seed;
  scenes::StepHeat(fx.d(), profile, 69, heat);
  // Descending, so each value moves one place only.
  for (int n = 126; n < 10000; ++n) {
    ASSERT_EQ(heat[n], static_cast<uint8_t>(before[n - 125] + 2)) << n;
  }
  EXPECT_EQ(heat[126], 0);    // 254 + 2 wraps
  EXPECT_EQ(heat[135], 1);    // 255 + 2 wraps
  // One Random(10) per new entry, n = 1 first.
  for (uint16_t n = 1; n <= 125; ++n) {
    // The test runs the generator alongside the scene's own: multiply and add in 32 bits, then
    // take the high word of seed * 10, which gives 0 to 9. Because each draw depends on the one
    // before, a match at every n also proves the order of the draws.
    seed = seed * 134775813u + 1u;
    const int r = static_cast<int>((static_cast<uint64_t>(seed) * 10) >> 32);
    ASSERT_EQ(heat[n], profile[scenes::HeatIndex(69, n)] + 140 + r) << n;
    ASSERT_GE(heat[n], 140);
    // The bound is the profile's peak 52 plus the base 140 plus the largest draw 9. New heat
    // therefore never wraps when it is written; only the later additions of 2 can do that.
    ASSERT_LE(heat[n], 201);
  }
  // Equal seeds after the loop mean exactly 125 draws were made. An extra draw would change all
  // the random values that follow in the demo.
  EXPECT_EQ(fx.d().RandSeed, seed);
  EXPECT_EQ(heat[0], before[0]);
}

// Blocks are written by linear offset y * 320 + x, with no clipping at the right edge. The one
// limit is the end of the page: from (318, 199) a 6x6 block starts at offset 63998 and has room
// for just 2 bytes, and its later rows would start past 64000.
TEST(ChronicleBlocks, SizesLinearOffsetsAndThePageEnd) {
  const struct {
    const char* name;
    void (*draw)(Page&, uint16_t, uint16_t, uint8_t);
    uint16_t x, y;
    int written, first, last;
  } cases[] = {
      {"6x6", scenes::DrawBlock6, 20, 30, 36, 30 * 320 + 20, 35 * 320 + 25},
      {"12x9", scenes::DrawBlock12x9, 20, 30, 108, 30 * 320 + 20, 38 * 320 + 31},
      {"12x9 past column 319 goes on in the next row", scenes::DrawBlock12x9, 318, 30, 108,
       30 * 320 + 318, 39 * 320 + 9},
      {"6x6 cut at the end of the page", scenes::DrawBlock6, 318, 199, 2, 63998, 63999},
      {"12x9 from row 195: five rows", scenes::DrawBlock12x9, 100, 195, 60, 195 * 320 + 100,
       199 * 320 + 111},
      {"12x9 from row 199 near the right: one row, cut", scenes::DrawBlock12x9, 300, 199, 12,
       199 * 320 + 300, 199 * 320 + 311},
  };
  for (const auto& c : cases) {
    Page p{};
    c.draw(p, c.x, c.y, 9);
    // The offsets are collected in ascending order, so the front and back of the list are the
    // block's first and last bytes.
    std::vector<int> lit;
    for (int o = 0; o < frame::kPageBytes; ++o) {
      if (p[o] == 9) lit.push_back(o);
      else ASSERT_EQ(p[o], 0) << c.name;
    }
    ASSERT_EQ(static_cast<int>(lit.size()), c.written) << c.name;
    EXPECT_EQ(lit.front(), c.first) << c.name;
    EXPECT_EQ(lit.back(), c.last) << c.name;
  }
}

// The entry number picks the block size: 1 to 1008 are 6x6, 1009 to 4300 are 12x9, and the rest
// are skipped. The position tests look only at the starting point, y below 200 and half-x below
// 160, so a block that starts on the screen may still run over its edge.
TEST(ChronicleBlocks, VortexEntriesAndTheirTests) {
  Table rx{}, ry{}, heat{};
  ry.fill(255);  // every entry off the screen but those set below
  const struct {
    const char* name;
    int n;
    uint8_t x, y;
    int width, height;  // 0: not drawn
  } cases[] = {
      {"entry 0 is no point", 0, 10, 20, 0, 0},
      {"the first small block", 1, 20, 20, 6, 6},
      {"the last small block", 1008, 40, 20, 6, 6},
      {"the first large block", 1009, 60, 20, 12, 9},
      {"the last large block", 4300, 80, 20, 12, 9},
      {"entries from 4301 on are never drawn", 4301, 100, 20, 0, 0},
      {"row 199 is drawn", 2000, 20, 199, 12, 1},
      {"row 200 is off the screen", 2001, 30, 200, 0, 0},
      {"half-x 159 is drawn", 2002, 159, 100, 12, 9},
      {"half-x 160 is off the screen", 2003, 160, 120, 0, 0},
  };
  for (const auto& c : cases) {
    rx[c.n] = c.x;
    ry[c.n] = c.y;
    // The remainder plus one gives each listed entry its own value, never 0, so a pixel tells
    // which entry painted it and cannot be mistaken for the cleared page.
    heat[c.n] = static_cast<uint8_t>(c.n % 251 + 1);
  }
  Page p{};
  scenes::DrawChronicleVortex(p, rx, ry, heat);
  int expected = 0;
  for (const auto& c : cases) {
    const int o = c.y * 320 + 2 * c.x;
    if (c.width == 0) {
      // Row 200 with half-x 30 gives offset 64060, past the page, so there is no pixel to look at
      // for that case.
      if (o < frame::kPageBytes) {
        EXPECT_EQ(p[o], 0) << c.name;
      }
      continue;
    }
    expected += c.width * c.height;
    EXPECT_EQ(p[o], heat[c.n]) << c.name;
    EXPECT_EQ(p[o + (c.height - 1) * 320 + c.width - 1], heat[c.n]) << c.name;
    // The row below is checked only for full 12x9 blocks. For the block on row 199 that offset
    // would lie outside the page.
    if (c.height == 9) {
      EXPECT_NE(p[o + 9 * 320], heat[c.n]) << c.name;
    }
    EXPECT_NE(p[o + c.width], heat[c.n]) << c.name;
  }
  // 199 is cut to one row; 159·2 = 318 runs on into the next row.
  EXPECT_EQ(std::count_if(p.begin(), p.end(), [](uint8_t v) { return v != 0; }), expected);

  // A later block covers an earlier one.
  rx[1] = 20, ry[1] = 20, heat[1] = 1;
  // This large block covers x 40..51 and y 18..26, and so all of small entry 1 at x 40..45, y
  // 20..25. Entries are painted in ascending order, so the pixel they share must show the higher
  // entry's heat.
  rx[1009] = 20, ry[1009] = 18, heat[1009] = 2;
  p.fill(0);
  scenes::DrawChronicleVortex(p, rx, ry, heat);
  EXPECT_EQ(p[20 * 320 + 40], 2);
}

// The blocks lie over the picture, and the frame round x 13..306, y 13..186 is black
// though both reach into it.
TEST(ChronicleDraw, TheBlocksOverThePictureInABlackFrame) {
  testing_support::DemoFixture fx(".", false);
  frame::Demo& d = fx.d();
  scenes::FillChronicleRings(scenes::MakeRingTrig(), d.TableA, d.TableB);
  // Heat of 2 to 51 over a picture of 1 cannot wrap when added, and a block pixel (3 or more)
  // stays distinct from the bare picture.
  for (size_t n = 0; n < d.TableC.size(); ++n) d.TableC[n] = static_cast<uint8_t>(n % 50 + 2);
  d.PageB.fill(1);
  d.PageA.fill(99);  // whatever the page held
  // A null layer means a frame without text.
  scenes::ChronicleDraw(d, scenes::MakeChronicleSpans(d.TableA, d.TableB), nullptr);
  Page blocks{};
  scenes::DrawChronicleVortex(blocks, d.TableA, d.TableB, d.TableC);
  int border_blocks = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int o = 320 * y + x;
      const bool inside = x >= 13 && x <= 306 && y >= 13 && y <= 186;
      ASSERT_EQ(d.Screen[o], inside ? blocks[o] + 1 : 0) << x << "," << y;
      border_blocks += !inside && blocks[o] != 0;
    }
  }
  // Without this the black frame would prove little: some blocks must really reach into it and be
  // cut away.
  EXPECT_GT(border_blocks, 0);
}

// The lines drawn once onto a layer stand for drawing them over every frame: the
// last glyph wins where glyphs overlap, the sheet's zeros let the frame through, and
// lines running past the frame or the page are cut as the frame is.
TEST(ChronicleDraw, TheTextLayerAsTheLinesDrawnOverTheFrame) {
  testing_support::DemoFixture fx(".", false);
  frame::Demo& d = fx.d();
  scenes::FillChronicleRings(scenes::MakeRingTrig(), d.TableA, d.TableB);
  for (size_t n = 0; n < d.TableC.size(); ++n) d.TableC[n] = static_cast<uint8_t>(n % 50 + 2);
  // The multiplier is odd, so the picture runs through all byte values. Some sums with the heat
  // pass 255, and there too the scene must give the same byte as the reference.
  for (size_t o = 0; o < d.PageB.size(); ++o) d.PageB[o] = static_cast<uint8_t>(o * 131 + o / 320);
  // A sheet of glyph cells speckled with zeros.
  for (size_t o = 0; o < d.PageC.size(); ++o) d.PageC[o] = o % 7 == 0 ? 0 : static_cast<uint8_t>(o / 3 + 1);
  const scenes::RingSpans spans = scenes::MakeChronicleSpans(d.TableA, d.TableB);
  // The second line starts 4 columns right of the first and 3 rows below it, and the third starts
  // exactly where the first does, so the result depends on the lines being drawn in array order.
  const scenes::ChronicleLine overlapping[] = {{5, 30, 3, "Oct 23,1993"}, {9, 33, 2, "abc"}, {5, 30, 1, "z"}};
  const scenes::ChronicleLine edges[] = {{280, 60, 2, "right edge"}, {10, 180, 1, "bottom"},
                                         {0, 5, 3, "top left"}, {300, 194, 1, "page end"}};
  const scenes::ChronicleLine unknown[] = {{20, 100, 3, "###"}};
  const struct {
    const char* name;
    std::span<const scenes::ChronicleLine> lines;
  } cases[] = {{"overlapping glyphs", overlapping}, {"past the frame and the page", edges}, {"nothing to draw", unknown}};
  for (const auto& c : cases) {
    // The reference is built in the plain order: blocks, picture added, text written over the sum,
    // frame cleared last. Text drawn before the addition would have the picture's values added to
    // it, and text drawn after the clearing would stand in the black frame.
    Page want{};
    scenes::FillRingSpans(want, spans, d.TableC.data());
    frame::Demo::AddPage(d.PageB, want);
    for (const auto& line : c.lines) text::DrawText(line.x, line.y, line.text, want, d.PageC, line.step);
    frame::Demo::ClearOutside(want, {13, 13, 307, 187});
    Page layer;
    // The layer starts dirty, so anything DrawChronicleText fails to reset would show up in the
    // frame as stray 9s.
    layer.fill(9);  // whatever it held
    scenes::DrawChronicleText(c.lines, d.PageC, layer);
    d.Screen.fill(99);
    scenes::ChronicleDraw(d, spans, &layer);
    EXPECT_TRUE(d.Screen == want) << c.name;
  }
}

// Red climbs by one every 4 entries to 32 at entry 128 and then falls at the same rate: entry 191
// is 32 - 63 / 4 = 17. Green starts climbing only at entry 64, reaches 16 at 128 and falls half as
// fast: entry 191 is 16 - 63 / 8 = 9.
TEST(ChroniclePalette, RampsUpAndDown) {
  frame::Palette p;
  // Blue is preset so that the check at the end shows the function clears it.
  p.b.fill(5);
  scenes::FillChroniclePalette(p);
  const struct {
    int i, r, g;
  } cases[] = {{0, 0, 0},    {63, 15, 0},   {64, 16, 0},   {127, 31, 15},
               {128, 32, 16}, {191, 17, 9}, {192, 16, 8}, {255, 1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(p.r[c.i], c.r) << c.i;
    EXPECT_EQ(p.g[c.i], c.g) << c.i;
  }
  EXPECT_TRUE(std::all_of(p.b.begin(), p.b.end(), [](uint8_t v) { return v == 0; }));
}

// The page tests run one after another on the same poll, each seeing the page the one before it
// left. From page 2 at position 8, row 51, the position gives page 3, row 32 or later gives 4, and
// a row above 50 gives 5, all in one call. From page 0 at position 7, row 32, it stops at 2,
// because page 3 needs position 8.
TEST(ChroniclePageCues, FiveTestsInOrderOnOnePoll) {
  // The first value is the position that opens page 1 and the second the one that opens page 3. No
  // case here reaches the third, at which the scene ends.
  const scenes::ChronicleCues first{7, 8, 9}, second{15, 16, 17};
  const struct {
    const char* name;
    const scenes::ChronicleCues& cues;
    uint8_t page;
    uint16_t position, row;
    uint8_t after;
  } cases[] = {
      {"waits for its position", first, 0, 6, 40, 0},
      {"page 1 at the position", first, 0, 7, 0, 1},
      {"row 32 seen at once: page 1 is skipped", first, 0, 7, 32, 2},
      {"page 1 stays below row 32", first, 1, 8, 31, 1},
      {"row 32 at any position", first, 1, 3, 32, 2},
      {"page 3 and on to 4 on the same poll", first, 2, 8, 40, 4},
      {"pages 3, 4 and the end on one poll", first, 2, 8, 51, 5},
      {"page 4 from row 32", first, 3, 8, 32, 4},
      {"page 4 stays up to row 50", first, 3, 8, 50, 4},
      {"page 4 is left at row 51", first, 4, 8, 51, 5},
      {"finished stays finished", first, 5, 0, 0, 5},
      {"the second chronicle's positions", second, 0, 7, 40, 0},
      {"the second chronicle's first page", second, 0, 15, 2, 1},
      {"the second chronicle's third page", second, 2, 16, 2, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scenes::AdvanceChroniclePage(c.page, {c.position, c.row}, c.cues), c.after) << c.name;
  }
}

namespace {

// The sway of step a: the value and step after `frames` frames from (69, start).
std::pair<uint16_t, int16_t> SwayAfter(int16_t start, int frames) {
  // The sway starts from 69 in each scene, but the step is handed in. From step 0 the first frame
  // leaves it at 69 and sets the step to 1; frame 23 reaches 91 and turns it to -1.
  uint16_t sway = 69;
  int16_t step = start;
  for (int f = 0; f < frames; ++f) {
    sway = static_cast<uint16_t>(sway + step);
    // The limits are tested after the addition, so a new step takes effect on the next frame.
    // Between 70 and 90 the step is kept, which is why it must be returned along with the sway.
    if (sway < 70) step = 1;
    if (sway > 90) step = -1;
  }
  return {sway, step};
}

enum class Sheet { Glyphs, NoGlyphs };

// Module of 1002-sample rows, a war picture and a font sheet. The sheet lights 6384
// bytes either over the glyphs a..h or where no glyph lies: the same number of noise
// draws, so both runs draw the same vortex and differ only in their text.
std::string ChronicleData(const std::string& name, Sheet sheet) {
  const std::string dir = testing_support::TempDir(name);
  testing_support::WriteS3m(dir, {22, 1, 110, {}});
  const std::array<uint8_t, 768> palette{};
  Page war{};
  // Vertical bands of 20 to 99, never 0, so the picture cannot pass for the black border or a
  // blank screen.
  for (int o = 0; o < frame::kPageBytes; ++o) war[o] = static_cast<uint8_t>(20 + (o % 320) / 4);
  testing_support::WriteTestDpf(dir + "/war.dpf", war, palette);
  Page kirja{};
  if (sheet == Sheet::Glyphs) {
    // 21 rows of 304 bytes make the 6384 lit bytes; the other sheet lights the same number in one
    // unbroken stretch from row 150.
    for (int y = 0; y <= 20; ++y) std::fill_n(kirja.begin() + y * 320, 304, 1);
  } else {
    std::fill_n(kirja.begin() + 150 * 320, 21 * 304, 1);
  }
  testing_support::WriteTestDpf(dir + "/kirja.dpf", kirja, palette);
  return dir;
}

bool BorderClear(const platform::DisplayMemory& s) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool border = y < 13 || y > 186 || x < 13 || x > 306;
      if (border && s[y * 320 + x] != 0) return false;
    }
  }
  return true;
}

bool Black(const platform::DisplayMemory& s) {
  return std::all_of(s.begin(), s.end(), [](uint8_t v) { return v == 0; });
}

// The three lists run in step: index i in each is the same frame.
struct ChronicleRun {
  std::vector<platform::DisplayMemory> screens;
  std::vector<platform::DacRegisters> dacs;
  std::vector<uint8_t> pages;  // ChroniclePage as each frame is taken
  scenes::ChronicleVars vars;
};

// Records the page state with every frame taken.
class PageLog : public platform::FrameSink {
 public:
  // The sink keeps a reference to the caller's pointer and list, so both must outlive the frames
  // it records. While the pointer is null it logs page 0.
  PageLog(frame::Demo*& d, std::vector<uint8_t>& pages) : d_(d), pages_(pages) {}
  void OnFrame(int64_t, const platform::DisplayMemory&, const platform::DacRegisters&) override {
    pages_.push_back(d_ ? d_->Globals<scenes::ChronicleVars>().ChroniclePage : 0);
  }

 private:
  frame::Demo*& d_;
  std::vector<uint8_t>& pages_;
};

ChronicleRun RunFirstChronicleFrom(uint16_t position, Sheet sheet, const std::string& name) {
  testing_support::DemoFixture fx(ChronicleData(name, sheet), true, true);
  ChronicleRun run;
  frame::Demo* d = &fx.d();
  PageLog log(d, run.pages);
  fx.vm.AddFrameSink(&log);
  // Waiting can produce frames of its own. They are left out by noting the frame count here and
  // emptying the page log at the same moment; doing only one of the two would shift the pages
  // against the screens.
  d->WaitCue(frame::AtPosition(position));
  const size_t first = fx.frames.screens.size();
  run.pages.clear();
  scenes::FirstChronicle(*d);
  run.screens.assign(fx.frames.screens.begin() + first, fx.frames.screens.end());
  run.dacs.assign(fx.frames.dacs.begin() + first, fx.frames.dacs.end());
  run.vars = d->Globals<scenes::ChronicleVars>();
  // The scene must leave all colour registers black for whatever follows.
  EXPECT_TRUE(std::all_of(fx.vm.Dac().begin(), fx.vm.Dac().end(), [](uint8_t c) { return c == 0; }));
  return run;
}

}  // namespace

// The first chronicle run once with the glyph sheet and once without, for the facts
// below.
class FirstChronicleRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Position 6 is one before the cue for page 1, so the warm-up and the fade-in have a whole
    // position to run in.
    text_ = std::make_unique<ChronicleRun>(RunFirstChronicleFrom(6, Sheet::Glyphs, "chronicle_glyphs"));
    plain_ = std::make_unique<ChronicleRun>(RunFirstChronicleFrom(6, Sheet::NoGlyphs, "chronicle_plain"));
    // The warm-up frames show nothing; frame 31 is the first drawn.
    while (shown_ < text_->screens.size() && Black(text_->screens[shown_])) ++shown_;
  }
  static void TearDownTestSuite() {
    text_.reset();
    plain_.reset();
  }
  static const ChronicleRun& text() { return *text_; }
  static const ChronicleRun& plain() { return *plain_; }
  static size_t Count() { return text_->screens.size(); }
  // The first frame drawn, and the last before the closing fade.
  static size_t Shown() { return shown_; }
  // The closing fade takes the last 33 frames, from Count() - 33 to Count() - 1, so the last drawn
  // frame is the one before them.
  static size_t Last() { return Count() - 34; }

  // The tests index both runs with one frame number and reach as far as Shown() + 34, so equal
  // lengths and enough frames are checked before each of them.
  void SetUp() override {
    ASSERT_EQ(text().screens.size(), plain().screens.size());
    ASSERT_LT(Shown() + 34, Count());
  }

 private:
  static inline std::unique_ptr<ChronicleRun> text_, plain_;
  static inline size_t shown_ = 0;
};

TEST_F(FirstChronicleRuns, TurnsAllItsPages) { EXPECT_EQ(text().vars.ChroniclePage, 5); }

TEST_F(FirstChronicleRuns, TheFirstDrawnFrameIsUnderBlackRegisters) {
  // The first drawn frame itself is included: it reaches the screen while the registers are still
  // black, so it cannot flash up before the fade.
  for (size_t i = 0; i <= Shown(); ++i) {
    ASSERT_TRUE(std::all_of(text().dacs[i].begin(), text().dacs[i].end(), [](uint8_t c) { return c == 0; }));
  }
}

TEST_F(FirstChronicleRuns, TheFadeInIs33StepsOverTheFirstDrawnFrame) {
  const size_t s = Shown();
  for (int k = 0; k <= 32; ++k) {
    ASSERT_EQ(text().screens[s + 1 + k], text().screens[s]) << "fade-in step " << k;
    // Entry 127 has red 31 in the full palette, so step k shows 31 * k / 32, rounded: step 8 is
    // 7.75 and gives 8, step 32 gives the full 31.
    EXPECT_EQ(text().dacs[s + 1 + k][3 * 127], frame::Round(k * 31 / 32.0)) << "fade-in step " << k;
  }
  // Once the fade is over the vortex moves again.
  EXPECT_NE(text().screens[s + 34], text().screens[s]);
}

TEST_F(FirstChronicleRuns, TheClosingFadeIs33StepsOverTheLastFrame) {
  for (int k = 32; k >= 0; --k) {
    const size_t i = Count() - 1 - k;
    ASSERT_EQ(text().screens[i], text().screens[Last()]) << "fade step " << k;
    // Entry 128 has red 32, so the register equals k itself and falls by exactly one a step, from
    // full colour at the first fade frame to black at the last.
    EXPECT_EQ(text().dacs[i][3 * 128], frame::Round(k * 32 / 32.0)) << "fade step " << k;
  }
}

TEST_F(FirstChronicleRuns, TheBorderStaysClear) {
  for (size_t i = Shown(); i < Count(); ++i) ASSERT_TRUE(BorderClear(text().screens[i])) << i;
}

TEST_F(FirstChronicleRuns, OnlyPages1To4PutTextOnThePicture) {
  size_t with_text = 0;
  for (size_t i = Shown(); i < Count(); ++i) {
    // Pages 0 and 5 are the states before the first text and after the last.
    const bool shows = text().pages[i] >= 1 && text().pages[i] <= 4;
    // Before and after them the runs agree.
    if (i > Shown() + 33) {
      // The fade-in frames are left out because they all hold the first drawn picture, so their
      // screens could not follow a page change.
      ASSERT_EQ(text().screens[i] != plain().screens[i], shows) << i << " page " << int(text().pages[i]);
    }
    with_text += shows;
  }
  // Guards against a run in which the text pages hardly appear and the comparison proves nothing.
  EXPECT_GT(with_text, 100u);
}

TEST_F(FirstChronicleRuns, TheLastFrameIsDrawnWithoutText) {
  // Page 4 was left at row 51.
  EXPECT_EQ(text().pages[Last()], 5);
  // The pass that leaves page 4 still draws a frame, now without text, and that is the picture the
  // closing fade holds.
  EXPECT_EQ(text().screens[Last()], plain().screens[Last()]);
  EXPECT_EQ(text().pages[Last() - 1], 4);
  EXPECT_NE(text().screens[Last() - 1], plain().screens[Last() - 1]);
}

// Position 9 is the first chronicle's end cue. It is obeyed even before anything has been drawn:
// the scene makes one pass, turns no page and still runs its full 33-step fade over a black
// screen.
TEST(ChronicleScene, EndPositionDuringTheWarmUp) {
  const ChronicleRun run = RunFirstChronicleFrom(9, Sheet::Glyphs, "chronicle_end");
  EXPECT_EQ(run.vars.ChronicleFrame, 1);
  EXPECT_EQ(run.vars.ChroniclePage, 0);
  ASSERT_EQ(run.screens.size(), 33u);  // the fade to black only
  for (const auto& s : run.screens) EXPECT_TRUE(Black(s));
}

TEST(ChronicleScene, SwayStepCarriesIntoTheSecondChronicle) {
  testing_support::DemoFixture fx(ChronicleData("chronicle_sway", Sheet::Glyphs), true, false);
  frame::Demo& d = fx.d();
  scenes::ChronicleVars& v = d.Globals<scenes::ChronicleVars>();
  d.WaitCue(frame::AtPosition(7));
  scenes::FirstChronicle(d);
  // The second scene counts its own frames in the same variable, so the first count is taken now.
  const int first_frames = v.ChronicleFrame;
  EXPECT_EQ(v.ChroniclePage, 5);
  const auto [sway1, step1] = SwayAfter(0, first_frames);
  EXPECT_EQ(v.Sway, sway1);
  EXPECT_EQ(v.SwayStep, step1);

  d.WaitCue(frame::AtPosition(15));
  scenes::SecondChronicle(d);
  EXPECT_EQ(v.ChroniclePage, 5);
  // The second starts from 69 + the step the first left, not from a fresh 0.
  const auto [sway2, step2] = SwayAfter(step1, v.ChronicleFrame);
  EXPECT_EQ(v.Sway, sway2);
  EXPECT_EQ(v.SwayStep, step2);
  // The two starting steps must lead to different results for this number of frames, or the checks
  // above could not tell a carried step from a fresh one.
  EXPECT_NE(SwayAfter(0, v.ChronicleFrame), SwayAfter(step1, v.ChronicleFrame));
}

// The spans are the painters' result worked out once: drawing every block in order on
// a cleared page and filling the spans must give the same page, for both vortices and
// for blocks cut at the page's end or running on into the next row.
TEST(RingSpans, SameAsDrawingEveryBlock) {
  const scenes::RingTrig trig = scenes::MakeRingTrig();
  std::vector<uint8_t> chronicleX(10000), chronicleY(10000), vortexX(5000), vortexY(5000);
  {
    Table rx{}, ry{};
    scenes::FillChronicleRings(trig, rx, ry);
    std::copy(rx.begin(), rx.end(), chronicleX.begin());
    std::copy(ry.begin(), ry.end(), chronicleY.begin());
  }
  scenes::FillVortexRings(trig, vortexX.data(), vortexY.data());
  // Blocks at the edges: cut at the page's end, past column 319, off the screen.
  std::vector<uint8_t> edgeX(5000, 0), edgeY(5000, 255);
  // Each triple is entry, half-x, row. Entry 1500 starts at x 318 on row 195, so it both runs on
  // into the next rows and is cut at the page's end; entry 4300 fills rows 191 to 199 and just
  // fits; 2001 and 2002 lie one step past the x and y limits.
  const int edges[][3] = {{5, 159, 199}, {6, 150, 197}, {1500, 159, 195}, {1501, 0, 0},
                              {1502, 3, 0},  {2000, 159, 100}, {2001, 160, 10}, {2002, 10, 200},
                              {2003, 9, 198}, {4300, 100, 191}};
  for (const auto& e : edges) {
    edgeX[static_cast<size_t>(e[0])] = static_cast<uint8_t>(e[1]);
    edgeY[static_cast<size_t>(e[0])] = static_cast<uint8_t>(e[2]);
  }
  // The plain painters, block by block.
  auto chronicle = [](Page& page, const uint8_t* x, const uint8_t* y, const uint8_t* heat) {
    // The chronicle's painter takes whole tables while the spans are made from plain pointers.
    // Copying 5000 entries is enough, as nothing past 4300 is drawn.
    Table rx{}, ry{}, h{};
    std::copy_n(x, 5000, rx.begin());
    std::copy_n(y, 5000, ry.begin());
    std::copy_n(heat, 5000, h.begin());
    scenes::DrawChronicleVortex(page, rx, ry, h);
  };
  const struct {
    const char* name;
    const uint8_t *x, *y;
    // The last entry drawn, and the first row at which a block may no longer start.
    int last, y_limit;
    void (*paint)(Page&, const uint8_t*, const uint8_t*, const uint8_t*);
  } cases[] = {
      {"chronicle", chronicleX.data(), chronicleY.data(), 4300, 200, chronicle},
      {"vortex", vortexX.data(), vortexY.data(), 4600, 190, scenes::DrawVortex},
      {"edges", edgeX.data(), edgeY.data(), 4300, 200, chronicle},
  };
  for (const auto& c : cases) {
    const scenes::RingSpans spans = scenes::MakeRingSpans(c.x, c.y, 1008, c.last, c.y_limit, 320);
    // The scenes make them in one piece per warm-up frame.
    scenes::RingSpanMaker maker(c.x, c.y, 1008, c.last, c.y_limit, 320);
    // 37 divides neither the entry counts nor the 200 rows, so the work cannot split evenly and no
    // remainder may be lost. All pieces are made before the result is taken.
    for (int k = 0; k < 37; ++k) maker.Piece(k, 37);
    const scenes::RingSpans pieces = maker.Take();
    for (int frame = 0; frame < 3; ++frame) {
      std::vector<uint8_t> heat(5000);
      // Heat is never 0, so a missing block differs from the cleared page, and neighbouring
      // entries differ, so a span tied to the wrong entry shows. The values change with the frame
      // while the spans stay the same, which is how the scenes reuse them.
      for (size_t n = 0; n < heat.size(); ++n) heat[n] = static_cast<uint8_t>((n * 37 + frame * 101) % 255 + 1);
      Page drawn{};
      c.paint(drawn, c.x, c.y, heat.data());
      Page filled;
      // The filling must write the background as 0 too, since the scenes do not clear the page for
      // it; a byte no span covers would stay 77.
      filled.fill(77);  // whatever the page held before
      scenes::FillRingSpans(filled, spans, heat.data());
      EXPECT_TRUE(drawn == filled) << c.name << ", frame " << frame;
      filled.fill(77);
      scenes::FillRingSpans(filled, pieces, heat.data());
      EXPECT_TRUE(drawn == filled) << c.name << " in pieces, frame " << frame;
      // Clipped to a frame, as the scenes show them: the same inside, 0 outside.
      for (const frame::Rect& visible : {frame::Rect{13, 13, 307, 187}, frame::Rect{16, 6, 305, 193},
                                         frame::Rect{0, 0, 320, 200}, frame::Rect{1, 199, 319, 200}}) {
        const scenes::RingSpans clipped = scenes::ClipRingSpans(spans, visible);
        filled.fill(77);
        scenes::FillRingSpans(filled, clipped, heat.data());
        Page framed = drawn;
        frame::Demo::ClearOutside(framed, visible);
        EXPECT_TRUE(framed == filled) << c.name << " clipped to " << visible.left << ", " << visible.top;
        // A full-width rectangle may cut nothing, so fewer spans are expected only from the
        // narrower ones.
        if (visible.right - visible.left < 320) {
          EXPECT_LT(clipped.spans.size(), spans.spans.size()) << c.name;
        }
      }
    }
  }
}
