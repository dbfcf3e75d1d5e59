// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/capture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "output/png.h"
#include "platform/os.h"

namespace output {

using platform::DacRegisters;
using platform::DisplayMemory;
using platform::RowStart;
using platform::kSampleRate;
namespace os = platform::os;

namespace {

void PutLe(uint8_t* at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = (v >> (8 * i)) & 0xFF;
}

}  // namespace

PngFrameWriter::PngFrameWriter(std::string dir) : dir_(std::move(dir)) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (!std::filesystem::is_directory(dir_)) {
    throw OutputError{"cannot make the frame folder " + dir_ + (ec ? ": " + ec.message() : "")};
  }
  CheckWritable(dir_ + "/frame_000001.png");
}

void PngFrameWriter::OnFrame(int64_t k, const DisplayMemory& screen, const DacRegisters& dac) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%06lld.png", static_cast<long long>(k));
  WriteIndexedPng(dir_ + name, screen.data(), dac);
}

namespace {

// The 44-byte header for `data_bytes` of 44100 Hz 16-bit stereo.
void WavHeader(uint8_t* h, uint32_t data_bytes) {
  std::memcpy(h, "RIFF", 4);
  // A stream that cannot seek back says "as long as it goes", as other tools do.
  PutLe(h + 4, data_bytes == 0xFFFFFFFFu ? data_bytes : 36 + data_bytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);  // PCM
  PutLe(h + 22, 2, 2);  // stereo
  PutLe(h + 24, kSampleRate, 4);
  PutLe(h + 28, kSampleRate * 4, 4);
  PutLe(h + 32, 4, 2);
  PutLe(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  PutLe(h + 40, data_bytes, 4);
}

}  // namespace

WavWriter::WavWriter(const std::string& path) : file_(path) {
  // A file gets its sizes at the end; a pipe is told the length is open.
  uint8_t header[44];
  WavHeader(header, file_.Seekable() ? 0 : 0xFFFFFFFFu);
  file_.Write(header, sizeof header);
}

void WavWriter::OnAudio(const int16_t* frames, size_t count) {
  if (closed_) return;
  // WAV is little-endian, like every machine this runs on; write bytes to be sure.
  uint8_t buf[8192];
  size_t n = 0;
  for (size_t i = 0; i < 2 * count; ++i) {
    uint16_t v = static_cast<uint16_t>(frames[i]);
    buf[n++] = static_cast<uint8_t>(v & 0xFF);
    buf[n++] = static_cast<uint8_t>(v >> 8);
    if (n == sizeof buf) {
      file_.Write(buf, n);
      n = 0;
    }
  }
  file_.Write(buf, n);
  frames_ += count;
}

void WavWriter::Close() {
  if (closed_) return;
  closed_ = true;
  if (file_.Seekable()) {
    uint8_t header[44];
    WavHeader(header, static_cast<uint32_t>(frames_ * 4));
    if (std::fseek(file_.Stream(), 0, SEEK_SET) != 0) file_.Check();
    file_.Write(header, sizeof header);
  }
  file_.Commit();
}

void WriteTimeline(const std::string& path, const std::vector<RowStart>& rows) {
  PartFile out(path);
  for (const RowStart& r : rows) {
    std::fprintf(out.Stream(), "%lld %u %u\n", static_cast<long long>(r.sample), r.position, r.row);
  }
  out.Commit();
}

void CheckWritable(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw OutputError{"cannot write " + path + ": it is a folder"};
  if (os::IsStandardOutput(path)) return;
  // A pipe or device is opened when it is written; a file's folder must take a new file.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) return;
  std::remove(ReservePartPath(path).c_str());
}

}  // namespace output
