// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/png.h"

#include "output/part_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace output {

using platform::DacRegisters;
using platform::Expand6;
using platform::kScreenHeight;
using platform::kScreenWidth;

namespace {

// libpng reports through these; the message waits here for our exception. The
// functions that call libpng under setjmp hold no object with a destructor, so the
// longjmp out of an error skips nothing that needs one.
struct Complaint {
  // Empty until OnError fills it, and Why reads an empty one as "libpng gave no reason". A longer
  // message is cut to 199 characters and its terminator.
  char message[200] = "";
};

// libpng requires that its error handler not return. The jump lands at the setjmp of whichever of
// ReadHeader, ReadRows or WriteAll is running, which then returns false. Each of them sets its
// own, because a jump into a function that has already returned is undefined.
[[noreturn]] void OnError(png_structp png, png_const_charp msg) {
  auto* c = static_cast<Complaint*>(png_get_error_ptr(png));
  std::snprintf(c->message, sizeof c->message, "%s", msg);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// What went wrong, in the file's terms where the file itself failed.
std::string Why(const Complaint& c, FILE* f, const char* otherwise) {
  // The stream is asked first, since libpng would only report a general read or write error. errno
  // must still be that of the failed call, so callers run this before they destroy the libpng
  // structs.
  if (std::ferror(f)) return std::strerror(errno);
  if (std::feof(f)) return "the file ends early";
  return c.message[0] ? c.message : otherwise;
}

// Filled through a pointer, so the results live in the caller's memory and not in locals of the
// function that calls setjmp, whose changed values a longjmp may lose.
struct Header {
  png_uint_32 width = 0, height = 0;
  int kind = 0;  // PngImage::Kind after the transforms
  size_t row_bytes = 0;
  int palette_entries = 0;
  png_color palette[256];
};

// Reads up to the pixels and sets the transforms to 8-bit samples without alpha.
bool ReadHeader(png_structp png, png_infop info, FILE* f, Header* h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  // ReadPng has already taken the 8 signature bytes from the stream; without this libpng would
  // look for them again and fail.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  h->width = png_get_image_width(png, info);
  h->height = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_PALETTE) {
    // One index to a byte, values unchanged: a row of 5 pixels at 4 bits goes from 3 bytes to 5.
    if (depth < 8) png_set_packing(png);
    png_colorp plte = nullptr;
    int n = 0;
    // libpng keeps ownership of the array it returns here, so the entries are copied out before
    // the structs are destroyed.
    png_get_PLTE(png, info, &plte, &n);
    h->palette_entries = n < 256 ? n : 256;
    std::memcpy(h->palette, plte, sizeof(png_color) * static_cast<size_t>(h->palette_entries));
    h->kind = static_cast<int>(PngImage::Kind::Indexed);
  } else if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    // Unlike packing, this also scales the levels to the full range: a 1-bit 1 becomes 255, a
    // 4-bit 7 becomes 119.
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_strip_alpha(png);
    h->kind = static_cast<int>(PngImage::Kind::Grey);
  } else {
    if (type == PNG_COLOR_TYPE_RGB_ALPHA) png_set_strip_alpha(png);
    h->kind = static_cast<int>(PngImage::Kind::Rgb);
  }
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  // Must follow all the transforms: only then does the row size count them. A 16-bit RGBA row 10
  // pixels wide drops from 80 bytes to 30.
  png_read_update_info(png, info);
  h->row_bytes = png_get_rowbytes(png, info);
  return true;
}

// `rows` needs one pointer per picture row, each to row_bytes of space. Reading on to the end
// chunk means that damage after the pixels also fails the read.
bool ReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

struct Writing {
  png_uint_32 width, height;
  int colour_type;
  const uint8_t* pixels;
  size_t row_bytes;
  const png_color* palette;
  int palette_entries;
  int aspect_x, aspect_y, compression;
};

bool WriteAll(png_structp png, png_infop info, FILE* f, const Writing& w) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, w.width, w.height, 8, w.colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (w.palette_entries > 0) png_set_PLTE(png, info, w.palette, w.palette_entries);
  // With 5 and 6 the units are 6 across and 5 down, so 320x200 measures 53.3 by 40, which is 4:3.
  if (w.aspect_x > 0 && w.aspect_y > 0) {
    // Pixels per unit: a pixel aspect_x wide and aspect_y tall has aspect_y across
    // for every aspect_x down.
    png_set_pHYs(png, info, static_cast<png_uint_32>(w.aspect_y), static_cast<png_uint_32>(w.aspect_x),
                 PNG_RESOLUTION_UNKNOWN);
  }
  if (w.compression >= 0) png_set_compression_level(png, w.compression);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < w.height; ++y) png_write_row(png, w.pixels + y * w.row_bytes);
  png_write_end(png, info);
  return true;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

PngImage ReadPng(const std::string& path, size_t max_pixels) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) throw PngError{"cannot read " + path + ": " + std::strerror(errno)};
  uint8_t sig[8];
  if (std::fread(sig, 1, 8, f.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
    throw PngError{path + " is not a PNG file"};
  }
  Complaint complaint;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &complaint, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Frees the libpng structs and hands back the error for the caller to throw. Nothing else owns
  // them, so an early exit added below has to go through here too. It copes with either pointer
  // being null.
  auto fail = [&](const std::string& why) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngError{"cannot read " + path + ": " + why};
  };
  if (!info) throw fail("out of memory");
  auto header = std::make_unique<Header>();
  if (!ReadHeader(png, info, f.get(), header.get())) throw fail(Why(complaint, f.get(), "not a readable PNG"));
  // Multiplied in 64 bits: 65536x65536 would wrap to 0 in 32 and pass. Exactly max_pixels is still
  // accepted.
  if (static_cast<uint64_t>(header->width) * header->height > max_pixels) {
    PngError e = fail("a picture of " + std::to_string(header->width) + "x" + std::to_string(header->height) +
                      " is larger than anything read here");
    e.width = static_cast<int>(header->width);
    e.height = static_cast<int>(header->height);
    throw e;
  }
  PngImage image;
  image.kind = static_cast<PngImage::Kind>(header->kind);
  image.width = static_cast<int>(header->width);
  image.height = static_cast<int>(header->height);
  // Rows lie without padding, row_bytes being width times channels, which is the size WritePng
  // demands. The row pointers below point into this buffer, so it must not be resized until
  // ReadRows is done.
  image.pixels.resize(header->row_bytes * header->height);
  for (int i = 0; i < header->palette_entries; ++i) {
    image.palette.insert(image.palette.end(),
                         {header->palette[i].red, header->palette[i].green, header->palette[i].blue});
  }
  std::vector<png_bytep> rows(header->height);
  for (png_uint_32 y = 0; y < header->height; ++y) rows[y] = image.pixels.data() + y * header->row_bytes;
  if (!ReadRows(png, rows.data())) throw fail(Why(complaint, f.get(), "not a readable PNG"));
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

void WritePng(FILE* f, const std::string& name, const PngImage& image) {
  // Indexed by PngImage::Kind, so the order must follow that enum.
  static constexpr int kTypes[] = {PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB,
                                   PNG_COLOR_TYPE_RGB_ALPHA};
  const size_t row_bytes = static_cast<size_t>(image.width) * static_cast<size_t>(PngImage::Channels(image.kind));
  // A 320x200 picture needs 64000 bytes as Indexed and 192000 as Rgb. The 768 limit also keeps the
  // loop below inside palette[256]. A negative width makes row_bytes huge, but it is refused
  // first.
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != row_bytes * static_cast<size_t>(image.height) ||
      image.palette.size() > 768 || image.palette.size() % 3 != 0) {
    throw OutputError{"cannot write " + name + ": the picture's sizes do not agree"};
  }
  png_color palette[256];
  const int entries = static_cast<int>(image.palette.size() / 3);
  for (int i = 0; i < entries; ++i) {
    palette[i] = {image.palette[3 * static_cast<size_t>(i)], image.palette[3 * static_cast<size_t>(i) + 1],
                  image.palette[3 * static_cast<size_t>(i) + 2]};
  }
  const Writing w{static_cast<png_uint_32>(image.width),
                  static_cast<png_uint_32>(image.height),
                  kTypes[static_cast<int>(image.kind)],
                  image.pixels.data(),
                  row_bytes,
                  palette,
                  image.kind == PngImage::Kind::Indexed ? entries : 0,
                  image.aspect_x,
                  image.aspect_y,
                  image.compression};
  Complaint complaint;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &complaint, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool ok = info && WriteAll(png, info, f, w);
  // With no message and no stream error, a struct could not be created, hence the fallback text.
  const std::string why = ok ? "" : Why(complaint, f, "out of memory");
  png_destroy_write_struct(&png, &info);
  if (!ok) throw OutputError{"cannot write " + name + ": " + why};
}

void WritePng(const std::string& path, const PngImage& image) {
  // Under a name of its own until whole: a failure leaves the old file, or none.
  PartFile out(path);
  try {
    WritePng(out.Stream(), path, image);
  } catch (const OutputError&) {
    // Throws in place of the first error if the stream failed; otherwise that error goes on.
    // Either way Commit is not reached and the destructor of `out` removes the partial file.
    out.Check();  // the system's reason, when a write failed
    throw;
  }
  out.Commit();
}

// `pixels` must hold a whole screen, kScreenWidth * kScreenHeight bytes with one palette index
// each; no length is passed to check.
void WriteIndexedPng(const std::string& path, const uint8_t* pixels, const DacRegisters& dac) {
  PngImage image;
  image.kind = PngImage::Kind::Indexed;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.pixels.assign(pixels, pixels + kScreenWidth * kScreenHeight);
  image.palette.resize(768);
  // Only the low six bits of a register count: 64 is taken as 0, 127 as 63.
  for (size_t i = 0; i < 768; ++i) image.palette[i] = Expand6(dac[i] & 63);
  image.aspect_x = 5;  // the pixel of a 320x200 picture shown at 4:3
  image.aspect_y = 6;
  image.compression = 3;  // a run writes thousands: speed over the last few bytes
  WritePng(path, image);
}

}  // namespace output
