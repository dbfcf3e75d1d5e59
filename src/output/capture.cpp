// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/capture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "output/png.h"

namespace platform {

namespace {

std::string Why(const std::string& path) { return path + ": " + std::strerror(errno); }

FILE* OpenForWriting(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw OutputError{"cannot write " + Why(path)};
  return f;
}

void PutLe(FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc((v >> (8 * i)) & 0xFF, f);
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

WavWriter::WavWriter(const std::string& path) : file_(OpenForWriting(path)) {
  // The header is written again with the sizes at the end.
  uint8_t header[44] = {};
  std::fwrite(header, 1, sizeof header, file_);
}

WavWriter::~WavWriter() { Close(); }

void WavWriter::OnAudio(const int16_t* frames, size_t count) {
  if (!file_) return;
  // WAV is little-endian, like every machine this runs on; write bytes to be sure.
  uint8_t buf[8192];
  size_t n = 0;
  for (size_t i = 0; i < 2 * count; ++i) {
    uint16_t v = static_cast<uint16_t>(frames[i]);
    buf[n++] = static_cast<uint8_t>(v & 0xFF);
    buf[n++] = static_cast<uint8_t>(v >> 8);
    if (n == sizeof buf) {
      std::fwrite(buf, 1, n, file_);
      n = 0;
    }
  }
  std::fwrite(buf, 1, n, file_);
  frames_ += count;
}

void WavWriter::Close() {
  if (!file_) return;
  uint32_t data = static_cast<uint32_t>(frames_ * 4);
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite("RIFF", 1, 4, file_);
  PutLe(file_, 36 + data, 4);
  std::fwrite("WAVEfmt ", 1, 8, file_);
  PutLe(file_, 16, 4);
  PutLe(file_, 1, 2);  // PCM
  PutLe(file_, 2, 2);  // stereo
  PutLe(file_, kSampleRate, 4);
  PutLe(file_, kSampleRate * 4, 4);
  PutLe(file_, 4, 2);
  PutLe(file_, 16, 2);
  std::fwrite("data", 1, 4, file_);
  PutLe(file_, data, 4);
  std::fclose(file_);
  file_ = nullptr;
}

void WriteTimeline(const std::string& path, const std::vector<RowStart>& rows) {
  FILE* f = OpenForWriting(path);
  for (const RowStart& r : rows) {
    std::fprintf(f, "%lld %u %u\n", static_cast<long long>(r.sample), r.position, r.row);
  }
  bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed) throw OutputError{"cannot write " + Why(path)};
}

void CheckWritable(const std::string& path) {
  bool existed = std::filesystem::exists(path);
  FILE* f = std::fopen(path.c_str(), existed ? "ab" : "wb");
  if (!f) throw OutputError{"cannot write " + Why(path)};
  std::fclose(f);
  if (!existed) std::remove(path.c_str());
}

}  // namespace platform
