// SPDX-License-Identifier: GPL-3.0-or-later
#include "dpf_codec.h"

#include <libimagequant.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "frame/dpf.h"
#include "output/png.h"
#include "output/part_file.h"

namespace dpf {

namespace {

// Converts between PNG pictures, 320x200 palette pictures in memory and the token stream of a
// picture file. On the way in, ReadPng checks the size and PictureFromPng builds a 6-bit palette
// with one index a pixel, calling Quantize only when a truecolour picture has more than 256
// distinct 6-bit colours. EncodeDpf then cuts the pixels into stretches of one index, rearranges
// index 254 if some stretch of it cannot be written, and emits header, palette and tokens.
// Failures to read, convert or write leave as PictureError.
constexpr int kW = 320, kH = 200, kPixels = kW * kH;
constexpr uint8_t kRun = frame::kDpfRunToken;

struct Stretch {
  int start, length;
};

// Cuts the picture into maximal stretches, left to right and without gaps, ignoring row ends. Two
// neighbouring stretches therefore never share an index, which the token choice in EmitStretch
// relies on to be shortest.
std::vector<Stretch> Stretches(const frame::Page& p) {
  std::vector<Stretch> s;
  for (int i = 0; i < kPixels;) {
    int j = i + 1;
    while (j < kPixels && p[j] == p[i]) ++j;
    s.push_back({i, j - i});
    i = j;
  }
  return s;
}

// A stretch of 254 has a form when it is a run, or a run cut at the end of the picture.
bool Writable254(const Stretch& s) { return s.length >= 4 || s.start + s.length == kPixels; }

// A run is three bytes: token, count less four, index. The count must lie in 4..259 so that count
// - 4 fits the byte: 4 is stored as 0 and 259 as 255.
void EmitRun(std::vector<uint8_t>& out, int count, uint8_t v) {
  out.push_back(kRun);
  out.push_back(static_cast<uint8_t>(count - 4));
  out.push_back(v);
}

void EmitStretch(std::vector<uint8_t>& out, uint8_t v, int length) {
  if (v != kRun) {
    // Runs as long as they go; a remainder under four costs no more as literals.
    while (length >= 4) {
      int t = std::min(length, 259);
      EmitRun(out, t, v);
      length -= t;
    }
    // Zero to three pixels are left here. A stretch of 261 becomes a run of 259 and two literals,
    // five bytes in all.
    out.insert(out.end(), static_cast<size_t>(length), v);
    return;
  }
  // 254 only as runs: leave at least four for the last one. A last stretch shorter
  // than four is a run of four cut at the end of the picture.
  if (length < 4) {
    EmitRun(out, 4, v);
    return;
  }
  while (length > 0) {
    int t = std::min(length, 259);
    // Shortens this run so that the rest can still form a run. For 261, a run of 259 would strand
    // two pixels, so t becomes 257 and the next round writes the remaining four.
    if (length - t > 0 && length - t < 4) t = length - 4;
    EmitRun(out, t, v);
    length -= t;
  }
}

// Squared distance between two palette entries, without a root because it is only compared.
int Distance(const Palette768& pal, int a, int b) {
  int d = 0;
  for (int c = 0; c < 3; ++c) {
    int e = pal[3 * a + c] - pal[3 * b + c];
    d += e * e;
  }
  return d;
}

}  // namespace

std::vector<uint8_t> EncodeDpf(const IndexedPicture& picture, EncodeReport* report) {
  // A working copy, since the index swap and the nearest-colour mapping both change palette or
  // pixels and the caller's picture must stay as it was.
  IndexedPicture pic = picture;
  EncodeReport rep;
  std::vector<Stretch> stretches = Stretches(pic.pixels);

  bool short254 = false;
  std::array<bool, 256> used{}, only_runs{};
  // Starts true for every index, and one stretch under four clears it. A short last stretch clears
  // it too, although 254 itself may end the picture that way.
  only_runs.fill(true);
  for (const Stretch& s : stretches) {
    uint8_t v = pic.pixels[s.start];
    used[v] = true;
    if (s.length < 4) only_runs[v] = false;
    if (v == kRun && !Writable254(s)) short254 = true;
  }
  // When every stretch of 254 can be written, the picture is encoded with its indexes untouched.
  if (short254) {
    int to = -1;
    for (int i = 0; i < 256 && to < 0; ++i)
      if (i != kRun && !used[i]) to = i;
    // An index seen only in runs of four or more can take the place of 254: its pixels become 254
    // and can all be written as runs, while the old 254 pixels may now be literals.
    for (int i = 0; i < 256 && to < 0; ++i)
      if (i != kRun && only_runs[i]) to = i;
    if (to >= 0) {
      // Swap the two indexes in palette and pixels: the picture looks the same.
      for (int c = 0; c < 3; ++c) std::swap(pic.palette[3 * to + c], pic.palette[3 * kRun + c]);
      for (uint8_t& p : pic.pixels) {
        // Both directions are handled in one pass with else, so a pixel just changed from 254 is
        // not changed back.
        if (p == kRun) p = static_cast<uint8_t>(to);
        else if (p == to) p = kRun;
      }
      rep.moved_254_to = to;
    } else {
      // Reached only when each other index is in use and has a short stretch. Ties go to the
      // lowest index, because only a smaller distance replaces the best.
      int nearest = 0, best = 1 << 30;
      for (int i = 0; i < 256; ++i) {
        if (i == kRun) continue;
        int d = Distance(pic.palette, i, kRun);
        if (d < best) best = d, nearest = i;
      }
      for (const Stretch& s : stretches) {
        // Only the stretches that cannot be written lose their colour; longer runs of 254 keep
        // theirs.
        if (pic.pixels[s.start] != kRun || Writable254(s)) continue;
        for (int k = 0; k < s.length; ++k) pic.pixels[s.start + k] = static_cast<uint8_t>(nearest);
        rep.nearest_pixels += static_cast<size_t>(s.length);
      }
    }
    // The pixels have changed, and a replaced stretch may now join a neighbour of the same index,
    // so the old boundaries no longer hold.
    stretches = Stretches(pic.pixels);
  }

  // Header and palette written into place: GCC 12 at -O3 sees a false overflow in
  // inserting the palette after the header.
  std::vector<uint8_t> out(4 + pic.palette.size());
  std::copy(kHeader, kHeader + 4, out.begin());
  std::copy(pic.palette.begin(), pic.palette.end(), out.begin() + 4);
  for (const Stretch& s : stretches) EmitStretch(out, pic.pixels[s.start], s.length);
  if (report) *report = rep;
  return out;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw PictureError{"cannot read " + path + ": " + std::strerror(errno)};
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  // The read loop ends alike at end of file and on an error; ferror tells them apart and has to be
  // asked before the stream is closed.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw PictureError{"cannot read " + path + ": read error"};
  return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Beside the target and renamed over it only when whole: a full disk keeps the old file.
  try {
    output::PartFile out(path);
    out.Write(bytes.data(), bytes.size());
    out.Commit();
  } catch (const output::OutputError& e) {
    throw PictureError{e.what};
  }
}

PngPicture ReadPng(const std::string& path) {
  auto wrong_size = [&](int w, int h) {
    return PictureError{path + " is " + std::to_string(w) + "x" + std::to_string(h) + "; a picture must be 320x200"};
  };
  output::PngImage image;
  try {
    image = output::ReadPng(path, kPixels);  // a larger one is refused unread
  } catch (const output::PngError& e) {
    if (e.width > 0) throw wrong_size(e.width, e.height);
    throw PictureError{e.what};
  }
  // The pixel limit alone would let other shapes through: 200x320 also has 64000 pixels.
  if (image.width != kW || image.height != kH) throw wrong_size(image.width, image.height);
  PngPicture png;
  png.kind = image.kind == output::PngImage::Kind::Indexed ? PngPicture::Kind::Indexed
             : image.kind == output::PngImage::Kind::Grey  ? PngPicture::Kind::Grey
                                                              : PngPicture::Kind::Rgb;
  png.samples = std::move(image.pixels);
  std::copy(image.palette.begin(), image.palette.end(), png.plte8.begin());
  png.plte_entries = static_cast<int>(image.palette.size() / 3);
  return png;
}

namespace {

// Brightness with integer weights that add up to 1000. It serves only for ordering, so it is never
// scaled back.
int Luma(const uint8_t* c) { return 299 * c[0] + 587 * c[1] + 114 * c[2]; }

// Palette darkest first (then by r, g, b), so black lands on index 0, the background of
// the font sheet and the dark end of the brightness pictures; `remap` takes old to new.
void SortPalette(Palette768& pal, int n, std::array<uint8_t, 256>& remap) {
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&pal](int a, int b) {
    int la = Luma(&pal[3 * a]), lb = Luma(&pal[3 * b]);
    if (la != lb) return la < lb;
    return std::lexicographical_compare(&pal[3 * a], &pal[3 * a + 3], &pal[3 * b], &pal[3 * b + 3]);
  });
  Palette768 sorted{};
  for (int k = 0; k < n; ++k) {
    int i = order[static_cast<size_t>(k)];
    std::copy(&pal[3 * i], &pal[3 * i + 3], &sorted[3 * k]);
    // The inverse of `order`: if old entry 7 sorts first, order[0] is 7 and remap[7] is 0. Pixels
    // must go through it, or they would point at the wrong colours.
    remap[static_cast<size_t>(i)] = static_cast<uint8_t>(k);
  }
  pal = sorted;
}

IndexedPicture Quantize(const PngPicture& png, const ConvertOptions& options, ConvertReport& rep) {
  // The quantizer takes four bytes a pixel, so each one gets full opacity. This buffer has to
  // outlive `image`, which refers to it rather than copying it.
  std::vector<uint8_t> rgba(static_cast<size_t>(kPixels) * 4);
  for (int i = 0; i < kPixels; ++i) {
    std::copy(&png.samples[3 * i], &png.samples[3 * i + 3], &rgba[4 * i]);
    rgba[4 * i + 3] = 255;
  }
  liq_attr* attr = liq_attr_create();
  liq_image* image = attr ? liq_image_create_rgba(attr, rgba.data(), kW, kH, 0) : nullptr;
  liq_result* result = nullptr;
  if (!image || liq_set_max_colors(attr, 256) != LIQ_OK ||
      liq_image_quantize(image, attr, &result) != LIQ_OK) {
    if (image) liq_image_destroy(image);
    if (attr) liq_attr_destroy(attr);
    throw PictureError{"the quantizer could not reduce the picture to 256 colours"};
  }
  liq_set_dithering_level(result, options.dither ? 1.0f : 0.0f);
  IndexedPicture pic;
  liq_write_remapped_image(result, image, pic.pixels.data(), pic.pixels.size());
  // Fetched after remapping, because libimagequant may still refine the palette in that step. The
  // result owns it, so the entries are copied out before the result is destroyed.
  const liq_palette* lp = liq_get_palette(result);
  int n = static_cast<int>(lp->count);
  for (int i = 0; i < n; ++i) {
    pic.palette[3 * i] = To6(lp->entries[i].r);
    pic.palette[3 * i + 1] = To6(lp->entries[i].g);
    pic.palette[3 * i + 2] = To6(lp->entries[i].b);
  }
  liq_result_destroy(result);
  liq_image_destroy(image);
  liq_attr_destroy(attr);
  std::array<uint8_t, 256> remap{};
  // Sorting comes after the reduction to 6 bits, so the order follows the colours that are stored.
  SortPalette(pic.palette, n, remap);
  for (uint8_t& p : pic.pixels) p = remap[p];
  rep.quantized = true;
  rep.colours = n;
  return pic;
}

}  // namespace

IndexedPicture PictureFromPng(const PngPicture& png, const ConvertOptions& options,
                              ConvertReport* report) {
  IndexedPicture pic;
  ConvertReport rep;
  switch (png.kind) {
    case PngPicture::Kind::Indexed:
      for (int i = 0; i < 768; ++i) pic.palette[i] = To6(png.plte8[i]);
      // Copies without a bounds check into a page of fixed size: `samples` must hold exactly one
      // byte for each of the 64000 pixels, as ReadPng ensures by its size check.
      std::copy(png.samples.begin(), png.samples.end(), pic.pixels.begin());
      rep.colours = png.plte_entries;
      break;
    case PngPicture::Kind::Grey:
      // Index equals level, but neighbouring levels share a 6-bit shade: 0, 1 and 2 give 0, and 3
      // gives 1.
      for (int i = 0; i < 256; ++i) {
        pic.palette[3 * i] = pic.palette[3 * i + 1] = pic.palette[3 * i + 2] =
            To6(static_cast<uint8_t>(i));
      }
      std::copy(png.samples.begin(), png.samples.end(), pic.pixels.begin());
      rep.colours = 256;
      break;
    case PngPicture::Kind::Rgb: {
      // The file holds 6-bit colours: when 256 of them are enough, keep them exactly.
      std::map<uint32_t, int> colours;
      // Stops at the 257th distinct colour, which already settles that the quantizer is needed.
      for (int i = 0; i < kPixels && colours.size() <= 256; ++i) {
        // Packs three 6-bit components into 18 bits. For 255, 128, 0 they are 63, 32, 0 and the
        // key is 260096.
        uint32_t key = To6(png.samples[3 * i]) << 12 | To6(png.samples[3 * i + 1]) << 6 |
                       To6(png.samples[3 * i + 2]);
        colours.emplace(key, 0);
      }
      // Quantize fills the caller's report itself, since this return skips the copy at the end.
      if (colours.size() > 256) return Quantize(png, options, *(report ? report : &rep));
      int n = 0;
      for (auto& [key, index] : colours) {
        index = n;
        pic.palette[3 * n] = static_cast<uint8_t>(key >> 12);
        pic.palette[3 * n + 1] = static_cast<uint8_t>(key >> 6 & 63);
        pic.palette[3 * n + 2] = static_cast<uint8_t>(key & 63);
        ++n;
      }
      for (int i = 0; i < kPixels; ++i) {
        uint32_t key = To6(png.samples[3 * i]) << 12 | To6(png.samples[3 * i + 1]) << 6 |
                       To6(png.samples[3 * i + 2]);
        // The first loop visited every pixel when it ended with 256 colours or fewer, so the
        // lookup finds each key and adds none.
        pic.pixels[i] = static_cast<uint8_t>(colours[key]);
      }
      std::array<uint8_t, 256> remap{};
      SortPalette(pic.palette, n, remap);
      for (uint8_t& p : pic.pixels) p = remap[p];
      rep.colours = n;
      break;
    }
  }
  if (report) *report = rep;
  return pic;
}

}  // namespace dpf
