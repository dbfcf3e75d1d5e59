// SPDX-License-Identifier: GPL-3.0-or-later
// Reading picture files: the token stream, the end of the picture, the bytes past the
// end of the file, the palette handlings, the lookup by name and the I/O errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "frame/data_files.h"
#include "frame/dpf.h"
#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "platform/virtual_machine.h"

using frame::DecodeDpf;
using frame::PaletteHandling;

namespace {

// Builds picture files in memory or in a temporary folder and checks what the decoder and the
// loader make of them. WithHeader puts 4 bytes and a 768-byte palette before a token stream, Cat
// joins pieces, and FillAllBut pads a case to 64000 pixels, so a test can place a run exactly at
// the end of the picture. The decoder tests call DecodeDpf or DecodeDpfStream directly; the loader
// tests use LoadFixture, whose SetUp writes kirja.dpf before each test. The look-up tests call
// FindDataFile, and the failing loads must end in a DemoExit.
std::vector<uint8_t> WithHeader(std::vector<uint8_t> stream, uint8_t palette_byte = 1) {
  std::vector<uint8_t> f(4 + 768, palette_byte);
  for (uint8_t b : stream) f.push_back(b);
  return f;
}

// A stream that fills 64000 - n pixels with colour 1, leaving n to the case.
std::vector<uint8_t> FillAllBut(int n) {
  std::vector<uint8_t> s;
  int left = 64000 - n;
  // A run is 254, a count byte and a colour, and covers count + 4 pixels, so count 255 gives the
  // longest run, 259. For n = 0 the loop writes 247 runs (63973 pixels) and leaves 27.
  while (left >= 259) {
    s.insert(s.end(), {254, 255, 1});
    left -= 259;
  }
  // A rest of 4 or more fits one run: 27 becomes 254, 23, 1. One to three pixels are too few for a
  // run and go out as literals below.
  if (left >= 4) {
    s.insert(s.end(), {254, static_cast<uint8_t>(left - 4), 1});
    left = 0;
  }
  s.insert(s.end(), static_cast<size_t>(left), 1);
  return s;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  for (uint8_t x : b) a.push_back(x);
  return a;
}

}  // namespace

// The listed offsets sit at the edges of the runs. In "run of 4" the count 0 covers offsets 0 to
// 3, the literal 9 lands at 4 and the filler starts at 5.
TEST(DpfDecoder, Tokens) {
  const struct {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<std::pair<int, uint8_t>> pixels;  // offset, colour
    size_t bytes_read;
  } cases[] = {
      {"run of 4", Cat({254, 0, 7, 9}, FillAllBut(5)), {{0, 7}, {3, 7}, {4, 9}, {5, 1}}, 0},
      {"run of 259", Cat({254, 255, 7, 9}, FillAllBut(260)), {{258, 7}, {259, 9}}, 0},
      {"literals 26 and 13 and 10", Cat({26, 13, 10}, FillAllBut(3)), {{0, 26}, {1, 13}, {2, 10}}, 0},
      {"run ending at 64000, next byte unread", Cat(FillAllBut(10), {254, 6, 8, 99}),
       {{63990, 8}, {63999, 8}}, 0},
      {"run cut at the last pixel", Cat(FillAllBut(2), {254, 0, 8, 99}), {{63998, 8}, {63999, 8}}, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> file = WithHeader(c.stream);
    frame::DpfPicture pic = DecodeDpf(file.data(), file.size());
    for (auto [o, v] : c.pixels) EXPECT_EQ(pic.pixels[o], v) << c.name << " at " << o;
    EXPECT_EQ(pic.stats.past_end_reads, 0u) << c.name;
    // Only the streams ending in 99 carry a byte after the picture. bytes_read counts the header
    // too, hence the whole file size less one.
    if (c.stream.back() == 99) {
      EXPECT_EQ(pic.stats.bytes_read, file.size() - 1) << c.name;  // 99 never read
    }
  }
}

TEST(DpfDecoder, RunCutAtTheLastPixelWritesNothingBeyond) {
  // Decode into the middle of a larger buffer and look at the guard bytes after it.
  std::vector<uint8_t> file = WithHeader(Cat(FillAllBut(1), {254, 255, 8}));
  // The run covers 259 pixels and one fits, so an uncut run would spill 258 bytes, all within the
  // 300 guard bytes. 0xAA differs from both colours in the stream, 1 and 8.
  std::vector<uint8_t> buf(64000 + 300, 0xAA);
  frame::DpfMemorySource src(file.data(), file.size());
  frame::DpfStats stats = frame::DecodeDpfStream(src, [](uint8_t, uint8_t, uint8_t, uint8_t) {}, buf.data());
  EXPECT_EQ(buf[63999], 8);
  EXPECT_EQ(std::count(buf.begin() + 64000, buf.end(), 0xAA), 300);
  EXPECT_TRUE(stats.last_run_cut);
}

// Each byte read past the end comes back as 26. As 26 is not the run marker 254, each missing
// pixel is a literal and costs one read: 768 for the palette, then 64000 for the pixels.
TEST(DpfDecoder, HeaderOnlyFileIsAllTwentySix) {
  std::vector<uint8_t> file = {1, 2, 3, 4};
  frame::DpfPicture pic = DecodeDpf(file.data(), file.size());
  EXPECT_EQ(std::count(pic.palette.begin(), pic.palette.end(), 26), 768);
  EXPECT_EQ(std::count(pic.pixels.begin(), pic.pixels.end(), 26), 64000);
  EXPECT_EQ(pic.stats.past_end_reads, 768u + 64000u);
}

TEST(DpfDecoder, RunOfColour26FromPastTheEnd) {
  // 254 as the last byte: count and colour read 26 past the end: 30 pixels of 26.
  std::vector<uint8_t> file = WithHeader({5, 254});
  frame::DpfPicture pic = DecodeDpf(file.data(), file.size());
  // Pixel 0 is the literal 5, so the 30 pixels of the run are 1 to 30.
  EXPECT_EQ(pic.pixels[0], 5);
  EXPECT_EQ(pic.pixels[1], 26);
  EXPECT_EQ(pic.pixels[30], 26);
}

namespace {

struct LoadFixture : ::testing::Test {
  std::string dir = testing_support::TempDir("dpf");
  void SetUp() override {
    testing_support::WriteS3m(dir);
    std::vector<uint8_t> file(4, 0);
    for (int i = 0; i < 256; ++i) {
      // Components stay within 0 to 63; entry 70, for example, is red 6, green 57, blue 17.
      // PaletteHandlings computes the same colours again, so both places must change together.
      file.push_back(static_cast<uint8_t>(i % 64));
      file.push_back(static_cast<uint8_t>(63 - i % 64));
      file.push_back(static_cast<uint8_t>(i / 4));
    }
    file = Cat(file, FillAllBut(0));
    testing_support::WriteFile(dir + "/kirja.dpf", file);
  }
};

frame::Palette Filled(uint8_t v) {
  frame::Palette p;
  p.r.fill(v), p.g.fill(v), p.b.fill(v);
  return p;
}

}  // namespace

TEST_F(LoadFixture, PaletteHandlings) {
  frame::Palette file;
  for (int i = 0; i < 256; ++i) {
    file.r[i] = static_cast<uint8_t>(i % 64);
    file.g[i] = static_cast<uint8_t>(63 - i % 64);
    file.b[i] = static_cast<uint8_t>(i / 4);
  }
  const frame::Palette old = Filled(33), white = Filled(63), black = Filled(0);
  struct Expect {
    PaletteHandling handling;
    frame::Palette picture, screen;
    int dac;  // -1: untouched (stays 11), 0: black, 1: the file's colours
  };
  const Expect cases[] = {
      {PaletteHandling::Keep, file, old, -1},
      {PaletteHandling::KeepScreenWhite, file, white, -1},
      {PaletteHandling::KeepScreenAndRegistersBlack, file, black, 0},
      {PaletteHandling::KeepRegistersBlack, file, old, 0},
      {PaletteHandling::StraightToRegisters, old, old, 1},
      {PaletteHandling::Drop, old, old, -1},
      {PaletteHandling::ZeroPicture, black, old, -1},
  };
  // Read at the load, and read before at the title card, the same.
  for (bool preloaded : {false, true}) {
  for (const Expect& c : cases) {
    testing_support::DemoFixture fx(dir);
    if (preloaded) fx.d().PreloadPictures();
    fx.d().PicturePalette = old;
    fx.d().ScreenPalette = old;
    for (int i = 0; i < 256; ++i) fx.d().SetDacEntry(static_cast<uint8_t>(i), 11, 11, 11);
    fx.d().PageA.fill(7);
    fx.d().LoadDpf("kirja.dpf", fx.d().PageA, c.handling);
    int n = static_cast<int>(c.handling) + (preloaded ? 100 : 0);
    EXPECT_EQ(fx.d().PicturePalette.r, c.picture.r) << n;
    EXPECT_EQ(fx.d().PicturePalette.b, c.picture.b) << n;
    EXPECT_EQ(fx.d().ScreenPalette.g, c.screen.g) << n;
    for (int i = 0; i < 256; i += 37) {
      const uint8_t* reg = &fx.vm.Dac()[3 * i];
      uint8_t want_r = c.dac < 0 ? 11 : c.dac == 0 ? 0 : file.r[i];
      uint8_t want_b = c.dac < 0 ? 11 : c.dac == 0 ? 0 : file.b[i];
      EXPECT_EQ(reg[0], want_r) << n << " entry " << i;
      EXPECT_EQ(reg[2], want_b) << n << " entry " << i;
    }
    EXPECT_EQ(fx.d().PageA[123], 1);
    EXPECT_EQ(fx.d().PageA[63999], 1);
  }
  }
}

// The pictures are read as a run begins, each run its own: a run follows the files as
// they are when it starts, whatever an earlier run in the same program read, and a file
// that could not be read ends the run at the scene that loads it, with the scene's name.
TEST_F(LoadFixture, EachRunReadsThePicturesAsItsFilesAre) {
  struct Outcome {
    int code, pixel;
    std::string console;
  };
  auto run = [this] {
    static uint8_t seen;
    std::ostringstream console;
    platform::VirtualMachine vm(console);
    frame::DemoConfig config;
    config.data_dir = dir;
    const std::vector<frame::Scene> scenes = {
        {"title", [](frame::Demo& d) { d.PreloadPictures(); }, true},
        {"pages", [](frame::Demo& d) {
           d.LoadDpf("KIRJA.dpf", d.PageA, PaletteHandling::Drop);
           seen = d.PageA[500];
         }}};
    seen = 0;
    const int code = frame::RunDemo(vm, config, scenes);
    return Outcome{code, seen, console.str()};
  };
  EXPECT_EQ(run().pixel, 1);
  testing_support::WriteFile(dir + "/kirja.dpf", WithHeader({254, 255, 9, 254, 255, 9, 254, 255, 9}));
  EXPECT_EQ(run().pixel, 9);
  std::filesystem::remove(dir + "/kirja.dpf");
  const Outcome missing = run();
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.console, "Runtime error 002 at LoadDpf(KIRJA.dpf).\n");
}

TEST_F(LoadFixture, NamesMatchWithoutRegardToCaseAndNeverAsPaths) {
  testing_support::DemoFixture fx(dir);
  fx.d().LoadDpf("Kirja.dpf", fx.d().PageB, PaletteHandling::Drop);
  EXPECT_EQ(fx.d().PageB[0], 1);
  // The file's own spelling, also where the file system ignores case (Windows).
  EXPECT_EQ(std::filesystem::path(frame::FindDataFile(dir, "KIRJA.DPF")), std::filesystem::path(dir + "/kirja.dpf"));
  // Names with a folder part, the empty name and ".." must end in DataFileError.
  for (const char* name : {"../kirja.dpf", "/etc/passwd", "sub/kirja.dpf", "", ".."}) {
    EXPECT_THROW(frame::FindDataFile(dir, name), frame::DataFileError) << name;
  }
}

// The request's own spelling does not decide: with Kirja.dpf and kirja.dpf both present, asking
// for "Kirja.dpf" still gives kirja.dpf.
TEST(DataFiles, EverySpellingOfANameReachesTheSameOneFile) {
  // On a file system that tells case apart, one name may have several files: the
  // all-lower-case one wins, else the first in byte order ('K' < 'k').
  const struct {
    const char* what;
    std::vector<std::string> files;
    const char* chosen;
  } cases[] = {
      {"lower case beside another", {"Kirja.dpf", "kirja.dpf"}, "kirja.dpf"},
      {"no lower case", {"kirja.DPF", "Kirja.dpf", "KIRJA.DPF"}, "KIRJA.DPF"},
      {"one file in another case", {"KiRjA.dPf"}, "KiRjA.dPf"},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    if (c.files.size() > 1) continue;  // a file system blind to case holds one of them
#endif
    // Each case needs an empty folder: a kirja.dpf left over from the first would win in the
    // second.
    std::string dir = testing_support::TempDir("case_rule");
    for (const std::string& f : c.files) testing_support::WriteFile(dir + "/" + f, {1});
    for (const char* spelling : {"kirja.dpf", "Kirja.dpf", "KIRJA.DPF"}) {
      EXPECT_EQ(std::filesystem::path(frame::FindDataFile(dir, spelling)), std::filesystem::path(dir + "/" + c.chosen))
          << c.what << ", " << spelling;
    }
  }
}

TEST(DataFiles, AFolderThatCannotBeListedStillFindsExactNames) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows: a folder's mode does not deny listing";
#else
  std::string dir = testing_support::TempDir("case_unlisted");
  testing_support::WriteFile(dir + "/kirja.dpf", {1});
  testing_support::WriteFile(dir + "/War.dpf", {1});
  chmod(dir.c_str(), 0311);  // searchable, not readable
  // Root lists any folder: the look-ups run in a child as an ordinary user.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first, because a process that has given up root may no longer change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    // One bit for each look-up, so the single exit status tells which of them failed.
    int wrong = 0;
    // Turns the exception into a value, so that it does not unwind out of the child's branch into
    // the test framework.
    auto find = [&](const char* name) {
      try {
        return frame::FindDataFile(dir, name);
      } catch (const frame::DataFileError&) {
        return std::string("none");
      }
    };
    if (find("kirja.dpf") != dir + "/kirja.dpf") wrong |= 1;
    if (find("Kirja.dpf") != dir + "/kirja.dpf") wrong |= 2;  // its lower case exists
    if (find("War.dpf") != dir + "/War.dpf") wrong |= 4;
    if (find("war.dpf") != "none") wrong |= 8;  // would need the listing
    // _exit skips the exit handlers and static destructors copied from the parent, which would
    // otherwise run twice.
    _exit(wrong);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Makes the folder listable again before the checks below, one of which can leave the test
  // early.
  chmod(dir.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 kirja, 2 Kirja, 4 War, 8 war (100: no ordinary user)";
#endif
}

TEST_F(LoadFixture, FilesThatCannotBeReadEndTheRunWithTheirNumber) {
  // A folder under a picture's name exists but cannot be read as a file, which gives 5 where a
  // missing name gives 2.
  std::filesystem::create_directories(dir + "/war.dpf");
  const struct { const char* name; const char* message; int code; } cases[] = {
      {"borealis.dpf", "Runtime error 002 at LoadDpf(borealis.dpf).\n", 2},
      {"war.dpf", "Runtime error 005 at LoadDpf(war.dpf).\n", 5},
  };
  for (const auto& c : cases) {
    testing_support::DemoFixture fx(dir);
    try {
      fx.d().LoadDpf(c.name, fx.d().Screen, PaletteHandling::Keep);
      ADD_FAILURE() << c.name;
    } catch (const frame::DemoExit& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.message, c.message);
    }
  }
  // With the data folder itself missing, the load must end in the same exception type.
  testing_support::DemoFixture fx(dir + "/nowhere", false);
  EXPECT_THROW(fx.d().LoadDpf("kirja.dpf", fx.d().Screen, PaletteHandling::Keep), frame::DemoExit);
}

// What each failed open reports; the unreadable file itself cannot be made as root.
TEST(DosOpenError, ErrnoToDosNumber) {
  const struct {
    int errno_value;
    int dos;
  } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {EISDIR, 5},
      {EIO, 100},  {EMFILE, 100}, {ENAMETOOLONG, 100}, {0, 100},
  };
  // Zero and the errors without a number of their own in this table all give 100.
  for (const auto& c : cases) EXPECT_EQ(frame::DosOpenError(c.errno_value), c.dos) << c.errno_value;
}

TEST_F(LoadFixture, UnreadableFileIsAccessDenied) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows: a file's mode does not deny reading";
#else
  if (geteuid() == 0) {
    // Root reads anything; drop to an ordinary user for the open if we can.
    GTEST_SKIP() << "running as root: file permissions do not apply";
  }
  // The name is still found in the folder; it is the open that fails, with EACCES, and that maps
  // to 5.
  chmod((dir + "/kirja.dpf").c_str(), 0);
  testing_support::DemoFixture fx(dir);
  try {
    fx.d().LoadDpf("kirja.dpf", fx.d().PageA, PaletteHandling::Keep);
    ADD_FAILURE();
  } catch (const frame::DemoExit& e) {
    EXPECT_EQ(e.code, 5);
  }
#endif
}
