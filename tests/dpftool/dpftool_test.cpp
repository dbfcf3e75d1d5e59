// SPDX-License-Identifier: GPL-3.0-or-later
// dpftool: the shortest stream, the moves of colour 254, decode then encode giving the
// same file, truecolour and grey PNGs, the errors, and the command line.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "dpf_codec.h"
#include "frame/dpf.h"
#include "output/png.h"

namespace {

namespace fs = std::filesystem;
using dpf::IndexedPicture;

// One scratch folder per run, removed at exit.
struct Scratch {
  // The process id in the name keeps two runs at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("dpftool_test_" + std::to_string(getpid()));
  ~Scratch() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing; an
    // exception leaving a destructor would end the program.
    fs::remove_all(dir, ec);
  }
};

std::string TempPath(const std::string& name) {
  // Built on the first call and destroyed at program exit, so the folder outlives all the tests
  // that hold paths into it.
  static Scratch scratch;
  fs::create_directories(scratch.dir);
  return (scratch.dir / name).string();
}

// Runs dpftool with `args`; gives its exit code and puts stdout + stderr in *out.
int RunTool(const std::string& args, std::string* out = nullptr) {
  // Each call uses the same log and the shell truncates it, so the text must be read into *out
  // before the next run.
  std::string log = TempPath("tool.log");
  // The command goes through the shell with `args` unquoted: words split at spaces, and paths must
  // hold no character special to the shell. 2>&1 comes after the file redirection so that both
  // streams land in the log.
  int status = std::system((std::string(DPFTOOL) + " " + args + " >" + log + " 2>&1").c_str());
  if (out) {
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
  }
#ifdef _WIN32
  return status;  // the exit code itself
#else
  // std::system gives a wait status here, not the code itself: exit 64 has to be taken out of its
  // upper byte.
  return WEXITSTATUS(status);
#endif
}

// Writes 8-bit PNGs with libpng's simplified API. `data` must hold w * h * channels bytes, as the
// row stride of 0 means tightly packed rows. It returns void because ASSERT_TRUE needs that; a
// failure leaves this helper, not the calling test.
void WritePng(const std::string& path, int w, int h, png_uint_32 format, const std::vector<uint8_t>& data) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = format;
  ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, data.data(), 0, nullptr)) << img.message;
}

// Every colour used, a palette where no two entries look alike.
IndexedPicture AllColours() {
  IndexedPicture p;
  for (int i = 0; i < 256; ++i) {
    // Red holds the low six bits of i and green holds bits 2 to 7, so the two together give back
    // the whole index and no two entries can be equal. Index 200 becomes (8, 50, 56).
    p.palette[3 * i] = static_cast<uint8_t>(i & 63);
    p.palette[3 * i + 1] = static_cast<uint8_t>((i >> 2) & 63);
    p.palette[3 * i + 2] = static_cast<uint8_t>((i * 7) & 63);
  }
  // Neighbours differ by 37 (38 where a new row starts), so no two adjacent pixels match and there
  // are no runs. As 37 is odd, 256 pixels in one row go through all 256 values: the first row
  // starts 0, 37, 74.
  for (int o = 0; o < 64000; ++o) p.pixels[o] = static_cast<uint8_t>((o * 37 + o / 320) & 255);
  return p;
}

// Each pixel shows the same colour in both pictures.
bool LooksTheSame(const IndexedPicture& a, const frame::DpfPicture& b) {
  // Compares colours through each picture's own palette, not the indices, so a picture whose 254
  // was exchanged with another index still counts as equal.
  for (int o = 0; o < 64000; ++o) {
    for (int c = 0; c < 3; ++c) {
      if (a.palette[3 * a.pixels[o] + c] != b.palette[3 * b.pixels[o] + c]) return false;
    }
  }
  return true;
}

frame::DpfPicture Decoded(const std::vector<uint8_t>& bytes) {
  // Decodes with the frame library's decoder and not with code from the dpf namespace, so an
  // encoder test does not check the encoder against itself.
  return frame::DecodeDpf(bytes.data(), bytes.size());
}

TEST(DpfEncoder, WritesTheShortestStream) {
  // Stretch lengths of one colour and the bytes they cost; the rest of the picture is
  // one colour in runs of 259 (3 bytes each).
  struct Case {
    // A run covers 4 to 259 pixels in 3 bytes, and a colour other than 254 can also be a one-byte
    // literal. So 260 pixels of 7 cost 4 bytes, a run of 259 and a literal. 260 pixels of 254 cost
    // 6: the leftover pixel cannot be a literal, so the stretch splits into two runs such as 256 +
    // 4.
    uint8_t colour;
    int length;
    size_t cost;
  } cases[] = {
      {7, 1, 1},   {7, 3, 3},   {7, 4, 3},   {7, 259, 3}, {7, 260, 4}, {7, 262, 6},
      {254, 4, 3}, {254, 260, 6}, {254, 262, 6}, {254, 518, 6}, {254, 519, 9},
  };
  for (const Case& c : cases) {
    IndexedPicture p;
    const int filler = 64000 - c.length;
    std::fill(p.pixels.begin(), p.pixels.end(), uint8_t{9});
    // The stretch is laid over the filler at the start of the picture; its colours 7 and 254
    // differ from the filler's 9, so the two never merge into one run.
    std::fill(p.pixels.begin(), p.pixels.begin() + c.length, c.colour);
    std::vector<uint8_t> bytes = dpf::EncodeDpf(p);
    // The filler's own cost: whole runs, a remainder as literals or one more run.
    int q = filler / 259, r = filler % 259;
    // For a stretch of 1 the filler is 63999 pixels: 247 whole runs and 26 left over, which makes
    // 741 + 3 = 744 bytes.
    size_t filler_cost = static_cast<size_t>(3 * q + (r >= 4 ? 3 : r));
    // 772 is the size of everything in the file but the pixel data. With a single pixel of 7 the
    // file is 772 + 1 + 744 = 1517 bytes.
    EXPECT_EQ(bytes.size(), 772 + c.cost + filler_cost) << int(c.colour) << " x" << c.length;
    frame::DpfPicture back = Decoded(bytes);
    EXPECT_EQ(back.pixels, p.pixels) << int(c.colour) << " x" << c.length;
    // No reads past the end, and as many bytes read as the file holds: the stream neither stops
    // short nor carries spare bytes.
    EXPECT_EQ(back.stats.past_end_reads, 0u);
    EXPECT_EQ(back.stats.bytes_read, bytes.size());
  }
}

TEST(DpfEncoder, EndsWithACutRunForAShort254AtTheEnd) {
  IndexedPicture p;
  std::fill(p.pixels.begin(), p.pixels.end(), uint8_t{3});
  // Two pixels of 254 are too few for a run and cannot be literals. At the very end the encoder
  // may write a longer run anyway, since the decoder cuts it at the picture's edge and no later
  // pixel is disturbed.
  p.pixels[63998] = p.pixels[63999] = 254;
  dpf::EncodeReport rep;
  std::vector<uint8_t> bytes = dpf::EncodeDpf(p, &rep);
  // -1 alone does not prove that the picture was kept, as it also comes with pixels given the
  // nearest colour; so the count is checked too.
  EXPECT_EQ(rep.moved_254_to, -1);
  EXPECT_EQ(rep.nearest_pixels, 0u);
  frame::DpfPicture back = Decoded(bytes);
  EXPECT_EQ(back.pixels, p.pixels);
  EXPECT_TRUE(back.stats.last_run_cut);
  EXPECT_EQ(back.stats.bytes_read, bytes.size());
}

// Pictures with lone pixels of 254: moved to a free index, to an index seen only in
// runs, or (no such index) given the nearest colour.
TEST(DpfEncoder, Lone254MovesOrTakesTheNearestColour) {
  struct Case {
    const char* name;
    // Changes a fresh AllColours picture into the case's fixture; the lambdas capture nothing, so
    // they convert to a plain function pointer.
    void (*make)(IndexedPicture&);
    // The index that 254 changes places with, or -1 if there is no move.
    int moved_to;
    // How many pixels of 254 are expected to take another colour; 0 skips the check of the
    // fixture's count.
    size_t nearest;
  } cases[] = {
      {"index 200 unused",
       [](IndexedPicture& p) {
         for (uint8_t& v : p.pixels) v = v == 200 ? 201 : v;
       },
       200, 0},
      {"index 77 only in a run",
       [](IndexedPicture& p) {
         // First every 77 is removed, then ten are put back side by side. After the exchange the
         // lone pixels become 77, which can be a literal, and the ten become 254, which is long
         // enough for a run.
         for (uint8_t& v : p.pixels) v = v == 77 ? 78 : v;
         std::fill(p.pixels.begin() + 1000, p.pixels.begin() + 1010, uint8_t{77});
       },
       77, 0},
      {"every index stands alone somewhere",
       [](IndexedPicture& p) {
         // 254 looks nearly like 100, so that is the nearest colour.
         p.palette[3 * 254] = p.palette[3 * 100];
         p.palette[3 * 254 + 1] = p.palette[3 * 100 + 1];
         // Flipping the lowest bit of blue keeps the entries apart: 100 is (36, 25, 60) and 254
         // becomes (36, 25, 61). The replacement therefore really changes the colour, and the
         // check below must compare indices, not looks.
         p.palette[3 * 254 + 2] = static_cast<uint8_t>(p.palette[3 * 100 + 2] ^ 1);
       },
       -1, 250},
  };
  for (const Case& c : cases) {
    IndexedPicture p = AllColours();
    c.make(p);
    size_t lone = 0;
    // Counts all pixels of 254. In these fixtures each one stands alone, because its neighbours in
    // AllColours differ from it.
    for (int o = 0; o < 64000; ++o) lone += p.pixels[o] == 254;
    // Without a lone 254 the encoder would have nothing to move and the case would prove nothing.
    ASSERT_GT(lone, 0u);
    if (c.nearest) {
      // 250 is one pixel in 256 of the 64000.
      ASSERT_EQ(lone, c.nearest) << "fixture";
    }
    dpf::EncodeReport rep;
    std::vector<uint8_t> bytes = dpf::EncodeDpf(p, &rep);
    frame::DpfPicture back = Decoded(bytes);
    EXPECT_EQ(rep.moved_254_to, c.moved_to) << c.name;
    EXPECT_EQ(rep.nearest_pixels, c.nearest) << c.name;
    EXPECT_EQ(back.stats.bytes_read, bytes.size()) << c.name;
    // After a move the indices may differ but the colours must not. Without one, the pixels of 254
    // turn into 100 and all the others keep their index.
    if (c.moved_to >= 0) {
      EXPECT_TRUE(LooksTheSame(p, back)) << c.name;
    } else {
      for (int o = 0; o < 64000; ++o) {
        ASSERT_EQ(back.pixels[o], p.pixels[o] == 254 ? 100 : p.pixels[o]) << c.name << " at " << o;
      }
    }
  }
}

TEST(DpfEncoder, SixBitRoundingAndItsInverse) {
  for (int c = 0; c < 64; ++c) {
    // (c << 2) | (c >> 4) widens six bits to eight by repeating the top bits, and To6 must undo it
    // for all 64 values: 37 widens to 150, and 150 * 63 / 255 = 37.06 goes back to 37.
    EXPECT_EQ(dpf::To6(static_cast<uint8_t>((c << 2) | (c >> 4))), c);
  }
  EXPECT_EQ(dpf::To6(2), 0);  // 0.49
  // Dropping the two low bits would give 0 here, so this pins rounding to the nearest level.
  EXPECT_EQ(dpf::To6(3), 1);  // 0.74
  EXPECT_EQ(dpf::To6(255), 63);
}

// A picture of all 256 colours with lone pixels of 254 goes out through dpftool and
// comes back the same; a second decode and encode gives the same bytes.
TEST(Dpftool, DecodeThenEncodeReproducesThePicture) {
  IndexedPicture p = AllColours();
  // Clearing 31 first and then writing four pixels of it, the shortest run, leaves all 256 indices
  // in use and 31 as the one index that does not stand alone.
  for (uint8_t& v : p.pixels) v = v == 31 ? 30 : v;
  std::fill(p.pixels.begin() + 5000, p.pixels.begin() + 5004, uint8_t{31});  // 31 only in a run
  dpf::EncodeReport rep;
  std::vector<uint8_t> first = dpf::EncodeDpf(p, &rep);
  // After this exchange 254 occurs just in the run of four, which can be written as it is. That is
  // why the second encode has nothing to move.
  ASSERT_EQ(rep.moved_254_to, 31);
  const std::string a = TempPath("a.dpf"), png = TempPath("a.png"), b = TempPath("b.dpf");
  dpf::WriteFileBytes(a, first);
  ASSERT_EQ(RunTool("decode " + a + " " + png), 0);
  std::string out;
  ASSERT_EQ(RunTool("encode " + png + " " + b, &out), 0) << out;
  // Paths and sizes may hold the digits 254 too: look for the report itself.
  EXPECT_EQ(out.find("colour 254"), std::string::npos) << "nothing should move the second time: " << out;
  // Equal bytes need the PNG to carry the indices and the palette order through unchanged, not
  // just the look of the picture.
  EXPECT_EQ(dpf::ReadFileBytes(b), first);
  frame::DpfPicture back = Decoded(first);
  EXPECT_TRUE(LooksTheSame(p, back));
  std::set<uint8_t> used(back.pixels.begin(), back.pixels.end());
  // All 256 indices must still be in use: a merge of two colours on the way would leave fewer.
  EXPECT_EQ(used.size(), 256u);
}

TEST(Dpftool, EncodeReportsTheMoveOf254) {
  IndexedPicture p = AllColours();
  for (uint8_t& v : p.pixels) v = v == 9 ? 10 : v;  // 9 is free
  const std::string png = TempPath("m.png"), out_dpf = TempPath("m.dpf");
  output::WriteIndexedPng(png, p.pixels.data(), p.palette);
  std::string out;
  ASSERT_EQ(RunTool("encode " + png + " " + out_dpf, &out), 0) << out;
  // Index 9 is the gap made above. A palette built anew from the 255 colours in use would leave
  // its gap elsewhere, so this also shows that the PNG's own indices were kept.
  EXPECT_NE(out.find("moved to index 9"), std::string::npos) << out;
  std::vector<uint8_t> bytes = dpf::ReadFileBytes(out_dpf);
  EXPECT_TRUE(LooksTheSame(p, Decoded(bytes)));
}

// Truecolour: few colours are kept exactly; many go through the quantizer and stay
// close. Grey: the level is the index.
TEST(Dpftool, EncodesTruecolourAndGreyPngs) {
  std::vector<uint8_t> few(64000 * 3), many(64000 * 3), grey(64000);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      int o = y * 320 + x;
      // 8 x 5 blocks of flat colour
      few[3 * o] = static_cast<uint8_t>(x / 40 * 36);
      few[3 * o + 1] = static_cast<uint8_t>(y / 40 * 60);
      few[3 * o + 2] = static_cast<uint8_t>((x / 40 + y / 40) * 20);
      // Red and green run from 0 to 255 across and down the picture, giving far more than 256
      // colours and so forcing the quantizer.
      many[3 * o] = static_cast<uint8_t>(x * 255 / 319);
      many[3 * o + 1] = static_cast<uint8_t>(y * 255 / 199);
      // Blue jumps between 128 and 228 in a checkerboard of 20-pixel squares, so the smooth ramps
      // also have hard edges.
      many[3 * o + 2] = static_cast<uint8_t>(128 + 100 * ((x / 20 + y / 20) % 2));
      grey[o] = static_cast<uint8_t>((x + y) & 255);
    }
  }
  const std::string pf = TempPath("few.png"), pm = TempPath("many.png"), pg = TempPath("grey.png");
  WritePng(pf, 320, 200, PNG_FORMAT_RGB, few);
  WritePng(pm, 320, 200, PNG_FORMAT_RGB, many);
  WritePng(pg, 320, 200, PNG_FORMAT_GRAY, grey);

  dpf::ConvertReport rep;
  IndexedPicture f = dpf::PictureFromPng(dpf::ReadPng(pf), {}, &rep);
  EXPECT_FALSE(rep.quantized);
  // 8 columns times 5 rows of blocks, each with a colour of its own.
  EXPECT_EQ(rep.colours, 40);
  for (int o = 0; o < 64000; ++o) {
    // Exact means exact in six bits: the source component is rounded by To6 before it is compared.
    for (int c = 0; c < 3; ++c) ASSERT_EQ(f.palette[3 * f.pixels[o] + c], dpf::To6(few[3 * o + c]));
  }
  EXPECT_EQ(f.pixels[0], 0) << "darkest first: black takes index 0";

  IndexedPicture m = dpf::PictureFromPng(dpf::ReadPng(pm), {}, &rep);
  EXPECT_TRUE(rep.quantized);
  EXPECT_LE(rep.colours, 256);
  double err = 0;
  for (int o = 0; o < 64000; ++o) {
    // Sums the absolute differences over 192000 components; the limit of 1.5 below lets the sum
    // come close to 288000.
    for (int c = 0; c < 3; ++c) err += std::abs(m.palette[3 * m.pixels[o] + c] - dpf::To6(many[3 * o + c]));
  }
  EXPECT_LT(err / (64000 * 3), 1.5) << "mean error per component, 6-bit units";

  IndexedPicture g = dpf::PictureFromPng(dpf::ReadPng(pg), {}, &rep);
  for (int o = 0; o < 64000; ++o) ASSERT_EQ(g.pixels[o], grey[o]);
  EXPECT_EQ(g.palette[3 * 255], 63);
  // 128 * 63 / 255 is 31.6, so the middle grey is level 32.
  EXPECT_EQ(g.palette[3 * 128 + 1], dpf::To6(128));

  // And through the tool, dithered: a valid file of the same picture size.
  const std::string out = TempPath("many.dpf");
  std::string log;
  ASSERT_EQ(RunTool("encode --dither " + pm + " " + out, &log), 0) << log;
  EXPECT_NE(log.find("reduced"), std::string::npos) << log;
  std::vector<uint8_t> bytes = dpf::ReadFileBytes(out);
  frame::DpfPicture back = Decoded(bytes);
  EXPECT_EQ(back.stats.bytes_read, bytes.size());
}

TEST(Dpftool, ClearErrors) {
  const std::string small = TempPath("small.png"), text = TempPath("text.png");
  // One column short of 320; the vector's zeros make it a valid black PNG, so its size is the one
  // thing to object to.
  WritePng(small, 319, 200, PNG_FORMAT_GRAY, std::vector<uint8_t>(319 * 200));
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // tool opens the file.
  std::ofstream(text) << "not a picture\n";
  struct Case {
    std::string args, says;
  } cases[] = {
      {"encode " + small + " " + TempPath("x.dpf"), "is 319x200; a picture must be 320x200"},
      {"encode " + text + " " + TempPath("x.dpf"), "is not a PNG file"},
      {"encode " + TempPath("missing.png") + " " + TempPath("x.dpf"), "No such file"},
      {"decode " + TempPath("missing.dpf") + " " + TempPath("x.png"), "No such file"},
      {"info " + TempPath("missing.dpf"), "No such file"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(RunTool(c.args, &out), 1) << c.args;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
  }
}

TEST(Dpftool, UsageErrorsAreOneLineAndExit64) {
  // Neither file is created here. A usage error must be found before a file is opened, or the
  // answer would be exit 1 and a missing file.
  const std::string in = TempPath("usage.dpf"), png = TempPath("usage.png");
  const struct {
    std::string args, reason;
  } cases[] = {
      {"", "no command given (decode, encode or info)"},
      {"frobnicate", "unknown command 'frobnicate'"},
      {"--bogus info " + in, "option '--bogus' is unknown or ambiguous"},
      {"-x info " + in, "unknown option '-x'"},
      {"--version=2", "option '--version' takes no value"},
      {"info", "info wants one file, got 0"},
      {"decode " + in, "decode wants two files, got 1"},
      {"--dither decode " + in + " " + png, "--dither is for encode only"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(RunTool(c.args, &out), 64) << c.args;
    // The whole output is compared, so an extra line, or a part of the normal output, fails the
    // case.
    EXPECT_EQ(out, "dpftool: " + c.reason + "\nTry 'dpftool --help' for more information.\n") << c.args;
  }
  std::string out;
  EXPECT_EQ(RunTool("--version", &out), 0);
  // FC_VERSION must be a string literal, as it is joined to its neighbours at compile time.
  EXPECT_EQ(out, "dpftool (firechronicle) " FC_VERSION "\n");
}

TEST(Dpftool, OptionsGoAnywhereAndDoubleDashEndsThem) {
  const std::string dpf = TempPath("order.dpf"), png = TempPath("order.png");
  // The local string `dpf` does not hide the namespace here: a name before :: is looked up among
  // namespaces and types, not variables.
  dpf::WriteFileBytes(dpf, dpf::EncodeDpf(AllColours()));
  std::string log;
  ASSERT_EQ(RunTool("decode " + dpf + " " + png, &log), 0) << log;
  EXPECT_EQ(RunTool("encode " + png + " " + dpf + " --dither", &log), 0) << log;
  // After "--" a word is a file name, even one that looks like an option.
  EXPECT_EQ(RunTool("info -- --dither", &log), 1) << log;
  // Exit 1 with a missing file, rather than 64, shows that the word was opened as a file and not
  // read as an option.
  EXPECT_NE(log.find("--dither"), std::string::npos) << log;
  EXPECT_NE(log.find("No such file"), std::string::npos) << log;
}

TEST(Dpftool, HelpAndInfo) {
  std::string out;
  ASSERT_EQ(RunTool("--help", &out), 0);
  for (const char* word : {"decode", "encode", "info", "--dither", "254"}) {
    EXPECT_NE(out.find(word), std::string::npos) << word;
  }
  IndexedPicture p;
  std::fill(p.pixels.begin(), p.pixels.end(), uint8_t{5});
  // One pixel of 1 before 63999 of 5 gives the two colours that info must count.
  p.pixels[0] = 1;
  std::vector<uint8_t> bytes = dpf::EncodeDpf(p);
  bytes.push_back(42);  // one byte past the picture
  const std::string f = TempPath("info.dpf");
  dpf::WriteFileBytes(f, bytes);
  ASSERT_EQ(RunTool("info " + f, &out), 0);
  EXPECT_NE(out.find(std::to_string(bytes.size()) + " bytes"), std::string::npos) << out;
  EXPECT_NE(out.find("ended exactly"), std::string::npos) << out;
  EXPECT_NE(out.find("colours used: 2"), std::string::npos) << out;
  EXPECT_NE(out.find("bytes past the picture: 1"), std::string::npos) << out;
  // The file was 1518 bytes with the extra one, so 800 ends inside the pixel data. info still
  // exits with 0: it describes a short file instead of refusing it.
  bytes.resize(800);  // cut short
  dpf::WriteFileBytes(f, bytes);
  ASSERT_EQ(RunTool("info " + f, &out), 0);
  EXPECT_NE(out.find("ended early"), std::string::npos) << out;
}

}  // namespace

// Runs dpftool under a file size limit of `blocks` KB, which stands in for a full disk.
int RunToolLimited(int blocks, const std::string& args, std::string* out) {
  std::string log = TempPath("limited.log");
  // bash is named because its ulimit -f counts in units of 1024 bytes. exec puts dpftool in the
  // shell's place, under the same limit. `args` sits inside single quotes and must not contain
  // one.
  std::string cmd = "bash -c 'ulimit -f " + std::to_string(blocks) + "; exec " + DPFTOOL + " " + args +
                    "' >" + log + " 2>&1";
  int status = std::system(cmd.c_str());
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
#ifdef _WIN32
  return status;  // not reached: the test skips there
#else
  // A write over the limit raises SIGXFSZ, which by default kills the process. Mapping a death by
  // signal to 128 + its number keeps it apart from the exit code 1 the test expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
}

// What goes to standard output must arrive: into a full device it is 74, not success.
TEST(Dpftool, StandardOutputIntoAFullDeviceIsExit74) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/full";
#else
  const std::string f = TempPath("full.dpf"), log = TempPath("full.log");
  dpf::WriteFileBytes(f, dpf::EncodeDpf(AllColours()));
  for (const std::string& args : {std::string("--help"), std::string("--version"), "info " + f}) {
    // /dev/full opens normally but fails each write for lack of space. Standard error goes to the
    // log alone, so the message can be compared whole.
    int status = std::system((std::string(DPFTOOL) + " " + args + " >/dev/full 2>" + log).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 74) << args;
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "dpftool: cannot write standard output: No space left on device\n") << args;
  }
#endif
}

TEST(Dpftool, AFailedWriteKeepsTheOldFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit (ulimit -f) to stand in for a full disk";
#endif
  IndexedPicture p = AllColours();
  uint32_t seed = 1;  // noise: neither file packs small
  // A linear congruential generator with wrap-around at 32 bits. The top byte is taken because the
  // low bits of such a generator repeat after short periods; the first pixel is 65.
  for (uint8_t& v : p.pixels) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  const std::string dpf_file = TempPath("keep.dpf"), png = TempPath("keep.png");
  dpf::WriteFileBytes(dpf_file, dpf::EncodeDpf(p, nullptr));
  ASSERT_EQ(RunTool("decode " + dpf_file + " " + png), 0);
  const std::vector<uint8_t> old_dpf = dpf::ReadFileBytes(dpf_file), old_png = dpf::ReadFileBytes(png);
  // 8u << 10 is 8192 bytes, the same 8 KB given to RunToolLimited below. A smaller file would fit
  // under the limit and the write would not fail.
  ASSERT_GT(old_dpf.size(), 8u << 10);
  ASSERT_GT(old_png.size(), 8u << 10);
  const struct {
    const char* what;
    std::string args, target;
    // A reference to old_dpf or old_png above, which must live as long as the table.
    const std::vector<uint8_t>& old;
  } cases[] = {
      {"encode over a picture file", "encode " + png + " " + dpf_file, dpf_file, old_dpf},
      {"decode over a PNG", "decode " + dpf_file + " " + png, png, old_png},
  };
  // The order matters: the second case reads the .dpf that the first one tried to overwrite, so it
  // depends on that file having survived.
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(RunToolLimited(8, c.args, &out), 1) << c.what << ": " << out;
    EXPECT_NE(out.find("cannot write " + c.target + ": File too large"), std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(dpf::ReadFileBytes(c.target), c.old) << c.what;
    // A failed write must also leave no partial file beside the target.
    EXPECT_FALSE(fs::exists(c.target + ".part")) << c.what;
  }
}
