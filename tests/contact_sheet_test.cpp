// SPDX-License-Identifier: GPL-3.0-or-later
// --contact-sheet: the middle frame of each graphic scene in its cell, the names under
// them in the font sheet's glyphs, the title card's words in the last cell.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <sstream>

#include "app/contact_sheet.h"
#include "app/options.h"
#include "app/run.h"
#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
    return {p[0], p[1], p[2]};
  }
};

Image ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Image im;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return im;
  png.format = PNG_FORMAT_RGB;
  im.width = static_cast<int>(png.width);
  im.height = static_cast<int>(png.height);
  im.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, im.rgb.data(), 0, nullptr)) im = {};
  return im;
}

// A font sheet whose glyphs are solid blocks of colour 1, white.
void WriteBlockFont(const std::string& dir) {
  frame::Page sheet{};
  for (int y = 0; y < 131; ++y) {
    for (int x = 0; x < 320; ++x) sheet[y * 320 + x] = 1;
  }
  std::array<uint8_t, 768> palette{};
  palette[3] = palette[4] = palette[5] = 63;
  testing_support::WriteTestDpf(dir + "/kirja.dpf", sheet, palette);
}

uint8_t Level(int scene, int colour, int component) {
  return static_cast<uint8_t>((component == 0 ? colour * 2 : component == 1 ? scene * 5 : 63 - colour) & 63);
}

// Scene i shows 2i + 1 frames, frame j all in colour j + 1; the sixth shows none.
template <int I>
void Frames(frame::Demo& d) {
  for (int c = 0; c < 32; ++c) {
    d.SetDacEntry(static_cast<uint8_t>(c), Level(I, c, 0), Level(I, c, 1), Level(I, c, 2));
  }
  if (I == 6) return;
  for (int j = 0; j < 2 * I + 1; ++j) {
    d.Screen.fill(static_cast<uint8_t>(j + 1));
    d.WaitRetrace();
  }
  if (I == 11) d.StopMusic();
}

const std::vector<frame::Scene>& SheetScenes() {
  static const std::vector<frame::Scene> list = {
      {"Title", [](frame::Demo& d) {
         d.ConsoleWrite("Harvalon");
         for (int i = 0; i < 5; ++i) d.ConsoleWrite(".");
       }, true},
      {"one", Frames<1>},   {"two", Frames<2>}, {"three", Frames<3>},   {"four", Frames<4>},
      {"five", Frames<5>},  {"no frames", Frames<6>}, {"seven", Frames<7>}, {"eight", Frames<8>},
      {"nine", Frames<9>},  {"ten", Frames<10>},      {"the eleventh", Frames<11>},
  };
  return list;
}

// Columns of the cell's label strip that hold glyph pixels: [first, last], or -1s.
std::pair<int, int> LabelSpan(const Image& im, int cx, int cy) {
  int first = -1, last = -1;
  for (int x = 0; x < 320; ++x) {
    for (int y = 0; y < app::kSheetLabel; ++y) {
      if (im.At(cx + x, cy + 200 + y) == Rgb{255, 255, 255}) {
        if (first < 0) first = x;
        last = x;
      }
    }
  }
  return {first, last};
}

TEST(ContactSheet, MiddleFramesNamesAndTheTitleWordsInAGrid) {
  std::string dir = testing_support::TempDir("contact_sheet");
  testing_support::WriteS3m(dir);
  WriteBlockFont(dir);
  app::Options o;
  o.data_dir = dir;
  o.contact_sheet = dir + "/sheet.png";
  std::ostringstream out, err;
  ASSERT_EQ(app::RunVirtual(o, SheetScenes(), out, err), 0) << err.str();
  // The counting pass is silent: the console shows the title card once.
  EXPECT_EQ(out.str(), "Harvalon.....\n");  // the dots' line ended at the end of the run

  Image im = ReadPng(o.contact_sheet);
  ASSERT_EQ(im.width, 4 * 320 + 5 * 8);
  ASSERT_EQ(im.height, 3 * (200 + app::kSheetLabel) + 4 * 8);
  for (int cell = 0; cell < 12; ++cell) {
    SCOPED_TRACE(cell);
    int cx = 8 + (cell % 4) * 328, cy = 8 + (cell / 4) * (200 + app::kSheetLabel + 8);
    int scene = cell < 11 ? cell + 1 : 0;
    if (scene != 0) {
      // The middle frame, 2i+1 frames in: frame i, colour i + 1, whole cell.
      Rgb want = scene == 6 ? Rgb{0, 0, 0}
                            : Rgb{platform::Expand6(Level(scene, scene + 1, 0)),
                                  platform::Expand6(Level(scene, scene + 1, 1)),
                                  platform::Expand6(Level(scene, scene + 1, 2))};
      EXPECT_EQ(im.At(cx, cy), want);
      EXPECT_EQ(im.At(cx + 319, cy + 199), want);
      EXPECT_EQ(im.At(cx + 160, cy + 100), want);
    }
    // The name centred under the picture, at half size: 19 columns a glyph.
    std::string name = SheetScenes()[scene].name;
    auto [first, last] = LabelSpan(im, cx, cy);
    int width = (39 * (static_cast<int>(name.size()) - 1)) / 2 + 19;
    EXPECT_EQ(last - first + 1, width) << name;
    EXPECT_LE(std::abs(first - (319 - last)), 1) << name;
  }
  // The title card's word, without its dots, at full size across the middle of the last cell.
  int cx = 8 + 3 * 328, cy = 8 + 2 * (200 + app::kSheetLabel + 8);
  int first = 320, last = -1, top = 200, bottom = -1;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (im.At(cx + x, cy + y) == Rgb{255, 255, 255}) {
        first = std::min(first, x), last = std::max(last, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  }
  EXPECT_EQ(last - first + 1, 39 * 7 + 38);  // "harvalon": eight glyphs at step 1
  EXPECT_EQ(bottom - top + 1, 21);
  EXPECT_LE(std::abs(top - (199 - bottom)), 1);
  // The grey between the cells.
  EXPECT_EQ(im.At(0, 0), (Rgb{24, 24, 24}));
  EXPECT_EQ(im.At(8 + 320, 100), (Rgb{24, 24, 24}));
}

TEST(ContactSheet, TitleWordsDropTheProgressDots) {
  const struct {
    const char* console;
    std::vector<std::string> words;
  } cases[] = {
      {"Harvalon..................", {"Harvalon"}},
      {"Two words..", {"Two", "words"}},
      {"a\nb. c", {"a", "b", "c"}},
      {"", {}},
      {"....", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(app::TitleWords(c.console), c.words) << c.console;
}

TEST(ContactSheet, MissingFontSheetIsAnErrorBeforeTheRun) {
  std::string dir = testing_support::TempDir("contact_sheet_no_font");
  testing_support::WriteS3m(dir);
  app::Options o;
  o.data_dir = dir;
  o.contact_sheet = dir + "/sheet.png";
  std::ostringstream out, err;
  EXPECT_EQ(app::RunVirtual(o, SheetScenes(), out, err), 64);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("kirja.dpf"), std::string::npos) << err.str();
  EXPECT_FALSE(std::filesystem::exists(o.contact_sheet));
}

}  // namespace
