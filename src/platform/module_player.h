// SPDX-License-Identifier: GPL-3.0-or-later
// The music kit's replacement: an S3M player over libxmp, rendered one tick at a time
// at 44100 Hz, 16-bit stereo, with the sample at which each row starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace platform {

// More than any module the kit could load: 99 samples of 64000 bytes and 100 full
// patterns fit in it.
inline constexpr int64_t kMaxModuleBytes = 8 << 20;

struct RowStart {
  int64_t sample;  // first sample of the row's first tick, counted from the module start
  uint16_t position;
  uint16_t row;
};

// Row starts in playing order; answers "which row is heard at sample t".
class RowTimeline {
 public:
  void Add(const RowStart& start) { rows_.push_back(start); }
  // The last row that started at or before t (position 0, row 0 before any).
  MusicStatus At(int64_t t) const;
  const std::vector<RowStart>& Rows() const { return rows_; }
  void Clear() { rows_.clear(); }

 private:
  std::vector<RowStart> rows_;
};

// Reads a whole file for the loader; throws MusicError with the code of the failure.
// Only a regular file of at most kMaxModuleBytes is read.
std::vector<uint8_t> ReadModuleFile(const std::string& path);

class ModulePlayer {
 public:
  // Unheard: nobody listens (a headless run), so the player only keeps time: every
  // channel muted, so libxmp mixes nothing, in mono at its lowest rate, so it has
  // little silence to write out. The ticks and rows are those of a heard player to
  // the sample.
  enum class Sound { Heard, Unheard };
  explicit ModulePlayer(Sound sound = Sound::Heard);
  ~ModulePlayer();
  ModulePlayer(const ModulePlayer&) = delete;
  ModulePlayer& operator=(const ModulePlayer&) = delete;

  // Loads an S3M module and starts it at its first order. Throws MusicError.
  void Load(const std::string& path);
  void LoadFromMemory(const std::vector<uint8_t>& bytes);
  void Unload();

  struct Tick {
    int64_t start = 0;   // sample at which this tick begins
    int samples = 0;     // stereo frames in `pcm`
    // Interleaved left, right; valid until the next tick; none when Unheard.
    const int16_t* pcm = nullptr;
    bool row_start = false;
    uint16_t position = 0;
    uint16_t row = 0;
    int pass = 0;  // how often the song has wrapped to its repeating part before this tick
  };
  // Renders the next tick. The song wraps to its start at the end of the order list.
  // Throws MusicError when the player stops moving time on (a tick of no samples).
  Tick RenderTick();
  // The song's length by libxmp's estimate, in samples (0 when unknown).
  int64_t LengthSamples() const { return length_; }
  // Samples rendered so far.
  int64_t Rendered() const { return rendered_; }

 private:
  void* ctx_ = nullptr;  // xmp_context
  Sound sound_;
  bool loaded_ = false;
  bool first_tick_ready_ = false;  // the loader's probe rendered tick 0 already
  int64_t rendered_ = 0;
  int64_t length_ = 0;
};

}  // namespace platform
