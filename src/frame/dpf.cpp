// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame/dpf.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frame/data_files.h"
#include "frame/demo.h"
#include "platform/data_file.h"

namespace frame {

namespace {

// A file read through a buffer, one byte at a time; a read error is an I/O error.
class DpfFileSource {
 public:
  // The file is borrowed: ReadPicture opens it and closes it, and this source must not outlive
  // that.
  explicit DpfFileSource(FILE* f) : f_(f) {}
  // Inlined into the decoder, so that only a refill is a call that may throw (on the web
  // build every such call goes through a JavaScript trampoline: once a byte, otherwise).
  [[gnu::always_inline]] uint8_t Next() {
    // Counted before the end is checked, so reads past the end are in both totals: five calls on a
    // 3-byte file leave read_ at 5 and past_end_ at 2.
    ++read_;
    if (pos_ == len_ && !Refill()) {
      ++past_end_;
      return kDpfPastEnd;
    }
    return buf_[pos_++];
  }
  size_t BytesRead() const { return read_; }
  size_t PastEndReads() const { return past_end_; }

 private:
  // False means no byte is left. eof_ keeps that answer, so a decoder that goes on asking gets
  // kDpfPastEnd each time without another fread.
  [[gnu::noinline]] bool Refill() {
    if (eof_) return false;
    len_ = std::fread(buf_, 1, sizeof buf_, f_);
    pos_ = 0;
    // Tested before the length, since a failed fread can also return 0 and would pass for the end
    // of the file. A directory that could be opened shows itself only here, as EISDIR.
    if (std::ferror(f_)) throw DataFileError{errno == EISDIR ? kDosAccessDenied : kDosReadFault};
    // A short block is still handed out; only an empty one is the end. A file of 8200 bytes gives
    // 8192, then 8, then 0.
    if (len_ == 0) eof_ = true;
    return len_ > 0;
  }

  FILE* f_;
  uint8_t buf_[8192];
  size_t pos_ = 0, len_ = 0, read_ = 0, past_end_ = 0;
  bool eof_ = false;
};

}  // namespace

namespace {

// One palette entry of a picture as `handling` treats it.
void TakeEntry(Demo& d, PaletteHandling handling, uint8_t i, uint8_t r, uint8_t g, uint8_t b) {
  switch (handling) {
    case PaletteHandling::Keep:
      d.PicturePalette.r[i] = r, d.PicturePalette.g[i] = g, d.PicturePalette.b[i] = b;
      break;
    case PaletteHandling::KeepScreenWhite:
      d.PicturePalette.r[i] = r, d.PicturePalette.g[i] = g, d.PicturePalette.b[i] = b;
      // 63 is full brightness for a component, the value at which StepToWhite stops.
      d.ScreenPalette.r[i] = d.ScreenPalette.g[i] = d.ScreenPalette.b[i] = 63;
      break;
    case PaletteHandling::KeepScreenAndRegistersBlack:
      d.PicturePalette.r[i] = r, d.PicturePalette.g[i] = g, d.PicturePalette.b[i] = b;
      d.ScreenPalette.r[i] = d.ScreenPalette.g[i] = d.ScreenPalette.b[i] = 0;
      d.SetDacEntry(i, 0, 0, 0);
      break;
    case PaletteHandling::KeepRegistersBlack:
      d.SetDacEntry(i, 0, 0, 0);
      d.PicturePalette.r[i] = r, d.PicturePalette.g[i] = g, d.PicturePalette.b[i] = b;
      break;
    case PaletteHandling::StraightToRegisters:
      d.SetDacEntry(i, r, g, b);
      break;
    case PaletteHandling::Drop:
      break;
    case PaletteHandling::ZeroPicture:
      d.PicturePalette.r[i] = d.PicturePalette.g[i] = d.PicturePalette.b[i] = 0;
      break;
  }
}

// Opens a picture of the data folder and decodes it with `decode(source)`.
template <class Decode>
void ReadPicture(const std::string& dir, const std::string& file_name, Decode decode) {
  // Declared outside the try so that the handler can close a file whose decoding failed midway; it
  // stays null when the lookup or the open failed.
  FILE* f = nullptr;
  try {
    std::string path = FindDataFile(dir, file_name);
    platform::OpenedFile opened = platform::OpenDataFile(path);
    f = opened.file;
    if (!f) throw DataFileError{DosOpenError(opened.error)};
    DpfFileSource src(f);
    decode(src);
    std::fclose(f);
  } catch (const DataFileError&) {
    if (f) std::fclose(f);
    throw;
  }
}

}  // namespace

// A picture as read at the start: the decoded file, or how reading it failed.
struct PreloadedPicture {
  std::string name;
  // Null when the picture was decoded; PreloadedPixels and LoadDpf test it before they use
  // `picture`.
  std::exception_ptr failure;
  DpfPicture picture;
};
struct PreloadedPictures {
  std::vector<PreloadedPicture> pictures;
};

template <class Source>
void Demo::DecodeDpfInto(Source& src, Page& destination, PaletteHandling handling) {
  auto on_entry = [this, handling](uint8_t i, uint8_t r, uint8_t g, uint8_t b) {
    TakeEntry(*this, handling, i, r, g, b);
  };
  DecodeDpfStream(src, on_entry, destination.data());
}

void Demo::LoadDpfBytes(const uint8_t* data, size_t size, Page& destination,
                        PaletteHandling handling) {
  DpfMemorySource src(data, size);
  DecodeDpfInto(src, destination, handling);
}

void Demo::PreloadPictures() {
  auto store = std::make_shared<PreloadedPictures>();
  store->pictures.reserve(std::size(kDataFileNames));  // a picture is 65 KB: no moves
  for (const char* name : kDataFileNames) {
    const std::string n = name;
    // The length test comes first, because size() - 4 would wrap round for a shorter name.
    // "cfire.s3m" ends in ".s3m" and is passed over.
    if (n.size() < 4 || !SameDataName(n.substr(n.size() - 4), ".dpf")) continue;
    PreloadedPicture& p = store->pictures.emplace_back();
    p.name = n;
    try {
      ReadPicture(config.data_dir, n, [&p](auto& src) {
        p.picture.stats = DecodeDpfStream(
            src,
            [&p](uint8_t i, uint8_t r, uint8_t g, uint8_t b) {
              // Three bytes an entry: entry 2 fills 6 to 8, entry 255 fills 765 to 767.
              p.picture.palette[3 * i] = r;
              p.picture.palette[3 * i + 1] = g;
              p.picture.palette[3 * i + 2] = b;
            },
            p.picture.pixels.data());
      });
    } catch (...) {
      p.failure = std::current_exception();  // thrown again where the scene loads it
    }
  }
  // Replaces an earlier store, so pointers that PreloadedPixels gave out from it must no longer be
  // in use.
  preloaded_ = std::move(store);
}

// The page belongs to the store; callers only read it.
const Page* Demo::PreloadedPixels(const std::string& file_name) const {
  if (!preloaded_) return nullptr;
  for (const PreloadedPicture& p : preloaded_->pictures) {
    if (SameDataName(p.name, file_name)) return p.failure ? nullptr : &p.picture.pixels;
  }
  return nullptr;
}

void Demo::LoadDpf(const std::string& file_name, Page& destination, PaletteHandling handling) {
  const std::string place = "LoadDpf(" + file_name + ")";
  const PreloadedPicture* preloaded = nullptr;
  if (preloaded_) {
    for (const PreloadedPicture& p : preloaded_->pictures) {
      if (SameDataName(p.name, file_name)) preloaded = &p;
    }
  }
  try {
    if (!preloaded) {
      // Without a preloaded entry the picture is decoded straight into the destination and the
      // demo's palettes.
      ReadPicture(config.data_dir, file_name, [&](auto& src) { DecodeDpfInto(src, destination, handling); });
      return;
    }
    // Rethrown inside the try, so a kept DataFileError ends as the same run-time error as a direct
    // read: a missing kirja.dpf gives "Runtime error 002 at LoadDpf(kirja.dpf)." Other exceptions
    // pass through.
    if (preloaded->failure) std::rethrow_exception(preloaded->failure);
  } catch (const DataFileError& e) {
    RuntimeError(e.code, place);
  }
  const std::array<uint8_t, kDpfPaletteBytes>& rgb = preloaded->picture.palette;
  // The stored entries go through TakeEntry just as decoded ones do, so `handling` is applied at
  // each load and one stored picture can serve loads that treat its palette differently.
  for (int i = 0; i < 256; ++i) {
    TakeEntry(*this, handling, static_cast<uint8_t>(i), rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  }
  destination = preloaded->picture.pixels;
}

}  // namespace frame
