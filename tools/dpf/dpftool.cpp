// dpftool: picture files to PNG and back, and what a picture file holds.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dpf_codec.h"
#include "frame/dpf.h"
#include "platform/capture.h"

namespace {

constexpr const char* kUsage =
    "usage: dpftool decode IN.dpf OUT.png\n"
    "       dpftool encode [--dither] IN.png OUT.dpf\n"
    "       dpftool info IN.dpf\n"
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

frame::DpfPicture Decode(const std::string& path, size_t* size) {
  std::vector<uint8_t> bytes = dpf::ReadFileBytes(path);
  *size = bytes.size();
  return frame::DecodeDpf(bytes.data(), bytes.size());
}

int DoDecode(const std::string& in, const std::string& out) {
  size_t size = 0;
  frame::DpfPicture pic = Decode(in, &size);
  platform::WriteIndexedPng(out, pic.pixels.data(), pic.palette);
  return 0;
}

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
  std::printf("bytes past the picture: %zu\n", size > s.bytes_read ? size - s.bytes_read : 0);
  int high = 0;
  for (uint8_t c : pic.palette) high += c > 63;
  if (high) std::printf("palette: %d components above 63 (the display keeps their low 6 bits)\n", high);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  try {
    const std::string& cmd = args[0];
    if (cmd == "decode" && args.size() == 3) return DoDecode(args[1], args[2]);
    if (cmd == "info" && args.size() == 2) return DoInfo(args[1]);
    if (cmd == "encode") {
      bool dither = args.size() == 4 && args[1] == "--dither";
      if (args.size() == 3 || dither) return DoEncode(args[args.size() - 2], args.back(), dither);
    }
  } catch (const dpf::PictureError& e) {
    std::fprintf(stderr, "dpftool: %s\n", e.what.c_str());
    return 1;
  } catch (const platform::OutputError& e) {
    std::fprintf(stderr, "dpftool: %s\n", e.what.c_str());
    return 1;
  }
  std::fputs(kUsage, stderr);
  return 2;
}
