// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame/dpf.h"

#include <cerrno>
#include <cstdio>

#include "frame/data_files.h"
#include "frame/demo.h"
#include "platform/data_file.h"

namespace frame {

namespace {

// A file read through a buffer, one byte at a time; a read error is an I/O error.
class DpfFileSource {
 public:
  explicit DpfFileSource(FILE* f) : f_(f) {}
  // Inlined into the decoder, so that only a refill is a call that may throw (on the web
  // build every such call goes through a JavaScript trampoline: once a byte, otherwise).
  [[gnu::always_inline]] uint8_t Next() {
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
  [[gnu::noinline]] bool Refill() {
    if (eof_) return false;
    len_ = std::fread(buf_, 1, sizeof buf_, f_);
    pos_ = 0;
    if (std::ferror(f_)) throw DataFileError{errno == EISDIR ? kDosAccessDenied : kDosReadFault};
    if (len_ == 0) eof_ = true;
    return len_ > 0;
  }

  FILE* f_;
  uint8_t buf_[8192];
  size_t pos_ = 0, len_ = 0, read_ = 0, past_end_ = 0;
  bool eof_ = false;
};

}  // namespace

template <class Source>
void Demo::DecodeDpfInto(Source& src, Page& destination, PaletteHandling handling) {
  auto on_entry = [this, handling](uint8_t i, uint8_t r, uint8_t g, uint8_t b) {
    switch (handling) {
      case PaletteHandling::Keep:
        PicturePalette.r[i] = r, PicturePalette.g[i] = g, PicturePalette.b[i] = b;
        break;
      case PaletteHandling::KeepScreenWhite:
        PicturePalette.r[i] = r, PicturePalette.g[i] = g, PicturePalette.b[i] = b;
        ScreenPalette.r[i] = ScreenPalette.g[i] = ScreenPalette.b[i] = 63;
        break;
      case PaletteHandling::KeepScreenAndRegistersBlack:
        PicturePalette.r[i] = r, PicturePalette.g[i] = g, PicturePalette.b[i] = b;
        ScreenPalette.r[i] = ScreenPalette.g[i] = ScreenPalette.b[i] = 0;
        SetDacEntry(i, 0, 0, 0);
        break;
      case PaletteHandling::KeepRegistersBlack:
        SetDacEntry(i, 0, 0, 0);
        PicturePalette.r[i] = r, PicturePalette.g[i] = g, PicturePalette.b[i] = b;
        break;
      case PaletteHandling::StraightToRegisters:
        SetDacEntry(i, r, g, b);
        break;
      case PaletteHandling::Drop:
        break;
      case PaletteHandling::ZeroPicture:
        PicturePalette.r[i] = PicturePalette.g[i] = PicturePalette.b[i] = 0;
        break;
    }
  };
  DecodeDpfStream(src, on_entry, destination.data());
}

void Demo::LoadDpfBytes(const uint8_t* data, size_t size, Page& destination,
                        PaletteHandling handling) {
  DpfMemorySource src(data, size);
  DecodeDpfInto(src, destination, handling);
}

void Demo::LoadDpf(const std::string& file_name, Page& destination, PaletteHandling handling) {
  const std::string place = "LoadDpf(" + file_name + ")";
  FILE* f = nullptr;
  try {
    std::string path = FindDataFile(config.data_dir, file_name);
    platform::OpenedFile opened = platform::OpenDataFile(path);
    f = opened.file;
    if (!f) throw DataFileError{DosOpenError(opened.error)};
    DpfFileSource src(f);
    DecodeDpfInto(src, destination, handling);
    std::fclose(f);
  } catch (const DataFileError& e) {
    if (f) std::fclose(f);
    RuntimeError(e.code, place);
  }
}

}  // namespace frame
