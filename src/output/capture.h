// SPDX-License-Identifier: GPL-3.0-or-later
// What the virtual machine can write: frames as PNG files, frame hashes, the sound as WAV.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/frame_hashes.h"
#include "output/output_error.h"
#include "output/png.h"
#include "output/part_file.h"
#include "platform/sinks.h"
#include "platform/module_player.h"

namespace output {

class PngFrameWriter : public platform::FrameSink {
 public:
  explicit PngFrameWriter(std::string dir);  // throws OutputError when dir cannot be written
  void OnFrame(int64_t k, const platform::DisplayMemory& screen, const platform::DacRegisters& dac) override;

 private:
  std::string dir_;
};

class WavWriter : public platform::AudioSink {
 public:
  explicit WavWriter(const std::string& path);  // throws OutputError
  void OnAudio(const int16_t* frames, size_t count) override;
  // Writes the sizes into the header (a file; a pipe was told the length is open) and
  // moves the file into place. Throws OutputError.
  void Close();
  // Sample frames written so far.
  uint64_t Frames() const { return frames_; }

 private:
  PartFile file_;
  uint64_t frames_ = 0;
  bool closed_ = false;
};

// Writes the row starts as lines "<sample> <position> <row>".
void WriteTimeline(const std::string& path, const std::vector<platform::RowStart>& rows);
// Proves, before the run starts, that a file can be made beside `path` (a folder is
// refused), without touching `path` itself.
void CheckWritable(const std::string& path);

}  // namespace output
