// SPDX-License-Identifier: GPL-3.0-or-later
// The video recorder: frames and sound of the virtual machine fed to the `ffmpeg`
// program while it encodes .mp4 (H.264 + AAC) or .mkv (FFV1 + FLAC, lossless). The
// 4:3 picture is sharp-scaled (whole-number nearest up, then area down; 1600x1200 is
// exactly 5x6) or drawn here with the monitor look; at 60 fps each output frame shows
// the demo frame on screen at its instant.
//
// The file is written under a temporary name beside the target and renamed only when
// ffmpeg has finished cleanly, so a failed or interrupted recording leaves nothing
// under the requested name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "output/capture.h"
#include "output/crt_look.h"
#include "platform/sinks.h"
#include "platform/child_process.h"

namespace output {

enum class VideoFormat { Mp4, Mkv };

struct RecordSettings {
  enum class Look { kSharp, kCrt };
  enum class Preset { kFast, kQuality, kLossless };
  int width = 1600;  // the 4:3 picture
  int height = 1200;
  int fps = 70;      // 70 or 60
  Look look = Look::kSharp;
  Preset preset = Preset::kFast;
  // The monitor look steps down to sharp below 3x vertical.
  bool Crt() const;
  std::string ffmpeg;  // --ffmpeg: the program to run; empty: the recorder's own choice
};

// The format a file name asks for by its extension (any case); false when neither.
bool VideoFormatOf(const std::string& path, VideoFormat* format);

// Everything after "ffmpeg" on its command line: video raw RGB from `video_in`, sound
// raw 16-bit stereo from `audio_in` (the child process's names for its two pipes), the
// file to `output`.
std::vector<std::string> FfmpegArguments(VideoFormat format, const std::string& output,
                                         const RecordSettings& settings = {},
                                         const std::string& video_in = "pipe:3",
                                         const std::string& audio_in = "pipe:4");
// Output frame n (from 1, shown from n/fps s) shows demo frame n * 70 / fps.
inline int64_t DemoFrameOf(int64_t n, int fps) { return n * 70 / fps; }

class VideoRecorder : public platform::FrameSink, public platform::AudioSink {
 public:
  // Starts ffmpeg: `settings.ffmpeg` if given, else `program`, looked up as
  // ChildProcess::Launch does. Throws OutputError when the name has no video extension,
  // the place cannot be written or the program cannot be started.
  explicit VideoRecorder(const std::string& path, const RecordSettings& settings = {},
                         const std::string& program = "ffmpeg");
  // Without Finish: stops ffmpeg and removes the temporary file.
  ~VideoRecorder() override;
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  void OnFrame(int64_t k, const platform::DisplayMemory& screen, const platform::DacRegisters& dac) override;
  void OnAudio(const int16_t* frames, size_t count) override;

  // Ends both streams, waits for ffmpeg and moves the file to its name. Throws
  // OutputError (and leaves no file) when ffmpeg failed or wrote nothing, MachineExit
  // (and leaves no file) when a signal came meanwhile.
  void Finish();
  // Stops ffmpeg at once and removes the temporary file.
  void Abandon();

  const std::string& TemporaryPath() const { return temp_path_; }
  // Output frames handed to ffmpeg so far.
  int64_t FramesWritten() const { return written_; }

 private:
  // A pipe to ffmpeg with what it has not taken yet.
  struct Stream {
    int input = 0;  // which of the child's pipes
    std::vector<uint8_t> pending;
    size_t sent = 0;  // bytes of `pending` already written
    size_t limit;     // wait for ffmpeg beyond this many unsent bytes
    size_t Unsent() const { return pending.size() - sent; }
  };
  void Queue(Stream& s, const uint8_t* data, size_t n);
  void ToRgb(const platform::DisplayMemory& screen, const platform::DacRegisters& dac);
  // Writes what the pipes take; with `block`, waits until `s` is under its limit
  // (or empty, when `drain`), writing to both pipes meanwhile so neither side stalls.
  void Pump(Stream* wait_for, bool drain);
  bool WriteSome(Stream& s);
  bool FfmpegSaidSomething() const;
  void CloseStreams();
  [[noreturn]] void Fail(const std::string& why);

  std::string path_;
  std::string temp_path_;
  std::unique_ptr<platform::ChildProcess> child_;
  Stream video_;
  Stream audio_;
  RecordSettings settings_;
  std::unique_ptr<CrtLook> crt_;
  int64_t frames_ = 0;   // demo frames seen
  int64_t written_ = 0;  // output frames sent
  std::vector<uint8_t> rgb_;
  bool done_ = false;
  bool cpu_seen_moving_ = false;  // the child's CPU time can be followed here
};

}  // namespace output
