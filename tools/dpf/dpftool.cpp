// SPDX-License-Identifier: GPL-3.0-or-later
// dpftool: picture files to PNG and back, and what a picture file holds.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dpf_codec.h"
#include "frame/dpf.h"
#include "output/png.h"
#include "platform/os.h"
#include "platform/std_streams.h"

namespace {

// Command-line front end with three commands: decode turns a picture file into a PNG, encode does
// the reverse, and info prints what the decoder found. Run parses options and operands, calls one
// of the Do functions and turns the errors they throw into a message and an exit code. Each
// failure in Run passes through Fail, which prints it and also keeps it in g_failure, so that main
// can show it again in a message box.
constexpr const char* kUsage =
    "usage: dpftool decode IN.dpf OUT.png\n"
    "       dpftool encode [--dither] IN.png OUT.dpf\n"
    "       dpftool info IN.dpf\n"
    "       dpftool --help | --version\n"
    "\n"
    "decode  writes the picture as an 8-bit indexed PNG with the file's palette\n"
    "        (6-bit components shown as (c << 2) | (c >> 4)).\n"
    "encode  writes a picture file from a 320x200 PNG. An indexed PNG keeps its\n"
    "        indexes, a grey one uses each level as its index over a grey ramp, a\n"
    "        truecolour one keeps its colours when 256 are enough and is reduced to\n"
    "        256 by libimagequant otherwise (--dither: with error diffusion).\n"
    "        Components become 6-bit as round(c * 63 / 255). Colour 254 cannot stand\n"
    "        alone in the stream: it is moved to a free index, or mapped to the\n"
    "        nearest colour when none is free; either is reported.\n"
    "info    the file's size, how its stream ended, the colours used and the\n"
    "        bytes past the picture.\n";

// Reads and decodes in one step; the file size goes out through `size`, which must not be null.
frame::DpfPicture Decode(const std::string& path, size_t* size) {
  std::vector<uint8_t> bytes = dpf::ReadFileBytes(path);
  *size = bytes.size();
  return frame::DecodeDpf(bytes.data(), bytes.size());
}

int DoDecode(const std::string& in, const std::string& out) {
  size_t size = 0;
  frame::DpfPicture pic = Decode(in, &size);
  output::WriteIndexedPng(out, pic.pixels.data(), pic.palette);
  return 0;
}

// The steps run PNG, indexed picture, token bytes, file. Nothing is written to `out` until the
// conversion and encoding have succeeded, and what they changed in the colours is reported on
// standard output.
int DoEncode(const std::string& in, const std::string& out, bool dither) {
  dpf::PngPicture png = dpf::ReadPng(in);
  dpf::ConvertReport conv;
  dpf::IndexedPicture pic = dpf::PictureFromPng(png, {dither}, &conv);
  if (conv.quantized) {
    std::printf("%s: truecolour reduced to %d colours%s\n", in.c_str(), conv.colours,
                dither ? " with dithering" : "");
  }
  dpf::EncodeReport rep;
  std::vector<uint8_t> bytes = dpf::EncodeDpf(pic, &rep);
  // At most one of this message and the next appears: EncodeDpf either swaps 254 with another
  // index or maps pixels to the nearest colour.
  if (rep.moved_254_to >= 0) {
    std::printf("%s: colour 254 stands alone, so it moved to index %d (palette entry and pixels)\n",
                in.c_str(), rep.moved_254_to);
  }
  if (rep.nearest_pixels > 0) {
    std::printf("%s: no index is free for colour 254; %zu pixels of it took the nearest colour\n",
                in.c_str(), rep.nearest_pixels);
  }
  dpf::WriteFileBytes(out, bytes);
  std::printf("%s: %zu bytes\n", out.c_str(), bytes.size());
  return 0;
}

int DoInfo(const std::string& in) {
  size_t size = 0;
  frame::DpfPicture pic = Decode(in, &size);
  const frame::DpfStats& s = pic.stats;
  std::printf("%s: %zu bytes\n", in.c_str(), size);
  // Tested first, so a file that ended early is reported as such even if its last run was cut as
  // well.
  if (s.past_end_reads > 0) {
    std::printf("stream: the file ended early; %zu bytes read past its end as colour 26\n",
                s.past_end_reads);
  } else if (s.last_run_cut) {
    std::printf("stream: the last run was cut at pixel 64000\n");
  } else {
    std::printf("stream: ended exactly at pixel 64000\n");
  }
  std::set<uint8_t> used(pic.pixels.begin(), pic.pixels.end());
  std::printf("colours used: %zu\n", used.size());
  // Both are unsigned, so the comparison keeps the difference from wrapping round to a huge number
  // when the decoder counted more bytes than the file has.
  std::printf("bytes past the picture: %zu\n", size > s.bytes_read ? size - s.bytes_read : 0);
  int high = 0;
  // Adds one for each component over 63, the comparison counting as 0 or 1.
  for (uint8_t c : pic.palette) high += c > 63;
  if (high) std::printf("palette: %d components above 63 (the display keeps their low 6 bits)\n", high);
  return 0;
}

std::string g_failure;  // the last error, for a message box

// Hands `code` back so that a caller can report and leave in one statement, as in return
// Fail(e.what, 1).
int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "dpftool: %s\n", message.c_str());
  g_failure = "dpftool: " + message;
  return code;
}

// The hint goes to standard error only; g_failure keeps just the reason.
int Usage(const std::string& reason) {
  Fail(reason, 64);
  std::fputs("Try 'dpftool --help' for more information.\n", stderr);
  return 64;  // EX_USAGE, as firechronicle's
}

int Run(int argc, char** argv) {
  // Long options without a letter get values from 256 up, which no character returned by
  // getopt_long can equal.
  enum { kDither = 256, kVersion };
  const option table[] = {{"help", no_argument, nullptr, 'h'},
                          {"version", no_argument, nullptr, kVersion},
                          {"dither", no_argument, nullptr, kDither},
                          {nullptr, 0, nullptr, 0}};
  bool dither = false;
  opterr = 0;  // our own one-line messages
  // The leading colon in ":h" also keeps getopt_long from printing messages of its own.
  for (int c; (c = getopt_long(argc, argv, ":h", table, nullptr)) != -1;) {
    if (c == 'h') {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (c == kVersion) {
      std::puts("dpftool (firechronicle) " FC_VERSION);
      return 0;
    }
    if (c == kDither) {
      dither = true;
      continue;
    }
    std::string word = argv[optind - 1];
    if (word.rfind("--", 0) != 0) return Usage(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
    // Drops a value given with the option, so --dither=1 is named as --dither. Without an equals
    // sign find gives npos and the whole word stays.
    word = word.substr(0, word.find('='));
    // For a long option, optopt is 0 when the name was not recognised, and holds the option's own
    // value when it was given an argument it does not take: --dither=1 leaves 256.
    return Usage("option '" + word + (optopt != 0 ? "' takes no value" : "' is unknown or ambiguous"));
  }
  // GNU getopt_long moves operands behind the options, so --dither may also follow the command
  // word.
  std::vector<std::string> args(argv + optind, argv + argc);
  if (args.empty()) return Usage("no command given (decode, encode or info)");
  const std::string& cmd = args[0];
  // Chosen before the command is checked; an unknown one gets 2 here but is refused on the next
  // line, before the count is used.
  const size_t operands = cmd == "info" ? 1 : 2;
  if (cmd != "decode" && cmd != "encode" && cmd != "info") return Usage("unknown command '" + cmd + "'");
  if (args.size() != operands + 1) {
    return Usage(cmd + " wants " + (operands == 1 ? "one file" : "two files") + ", got " +
                 std::to_string(args.size() - 1));
  }
  if (dither && cmd != "encode") return Usage("--dither is for encode only");
  try {
    if (cmd == "decode") return DoDecode(args[1], args[2]);
    if (cmd == "info") return DoInfo(args[1]);
    return DoEncode(args[1], args[2], dither);
  } catch (const dpf::PictureError& e) {
    // Code 1 means the work itself failed, as opposed to 64 for a wrong command line.
    return Fail(e.what, 1);
  } catch (const output::OutputError& e) {
    return Fail(e.what, 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::OpenStandardStreams();  // before anything opens a file
  // Over a file size limit a write fails and the old file stays, as on a full disk.
  platform::ReportOversizedWrites();
  const int code = Run(argc, argv);
  // Help or a report into a full device is a failed write, not a success. errno is
  // what the failed write left.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "dpftool: cannot write standard output%s%s\n", errno ? ": " : "",
                 errno ? std::strerror(errno) : "");
    // A failed output turns only a success into 74; an earlier error keeps its own code.
    return code == 0 ? 74 : code;
  }
  // Double-clicked, or given a file dropped on it, on Windows: its console closes as
  // it ends, before anyone reads it.
  if (code != 0 && !platform::os::MessagesSeen()) {
    // g_failure is filled by now: every nonzero code from Run comes through Fail, and the output
    // failure above has already returned.
    platform::os::ShowMessage("dpftool", g_failure + "\n\n"
                              "dpftool is a command-line program: run it from a Command Prompt in its "
                              "folder, for example\n\n"
                              "    dpftool.exe decode data\\borealis.dpf borealis.png\n\n"
                              "dpftool.exe --help says all it does.");
  }
  return code;
}
