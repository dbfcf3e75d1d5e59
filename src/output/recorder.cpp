// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/recorder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cctype>
#include <cstdio>

#include "platform/crt.h"
#include "platform/interrupt.h"
#include "platform/os.h"

namespace output {

using platform::CheckInterrupt;
using platform::ChildProcess;
using platform::ChildProcessError;
using platform::DacRegisters;
using platform::DisplayMemory;
using platform::Expand6;
using platform::PendingInterrupt;
namespace crt = platform::crt;
using platform::kScreenBytes;
using platform::kScreenHeight;
using platform::kScreenWidth;
namespace os = platform::os;

namespace {

constexpr int kVideo = 0;
constexpr int kAudio = 1;
constexpr size_t kRgbFrameBytes = static_cast<size_t>(kScreenBytes) * 3;
// How long ffmpeg may take nothing from full pipes and use no CPU: after it reported an
// error, and at all. A busy ffmpeg on a loaded machine is slow but its CPU time grows;
// one that is stopped or stuck on its output uses none. Past kGiveUp nothing saves it.
constexpr auto kStallAfterError = std::chrono::seconds(1);
constexpr auto kStall = std::chrono::seconds(15);
constexpr auto kGiveUp = std::chrono::seconds(120);

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool VideoFormatOf(const std::string& path, VideoFormat* format) {
  std::string p = Lower(path);
  if (EndsWith(p, ".mp4")) *format = VideoFormat::Mp4;
  else if (EndsWith(p, ".mkv")) *format = VideoFormat::Mkv;
  else return false;
  return true;
}

bool RecordSettings::Crt() const { return look == Look::kCrt && crt::Applies(height); }

std::vector<std::string> FfmpegArguments(VideoFormat format, const std::string& output,
                                         const RecordSettings& settings, const std::string& video_in,
                                         const std::string& audio_in) {
  const RecordSettings& rs = settings;
  // Sharp: whole-number nearest up to at least the size, then area down to it. The
  // monitor look comes at its size already.
  const int kx = (rs.width + kScreenWidth - 1) / kScreenWidth, ky = (rs.height + kScreenHeight - 1) / kScreenHeight;
  std::string input_size = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight);
  std::string scale;
  if (rs.Crt()) {
    input_size = std::to_string(rs.width) + "x" + std::to_string(rs.height);
  } else {
    scale = ",scale=" + std::to_string(kScreenWidth * kx) + ":" + std::to_string(kScreenHeight * ky) + ":flags=neighbor";
    if (kScreenWidth * kx != rs.width || kScreenHeight * ky != rs.height) {
      scale += ",scale=" + std::to_string(rs.width) + ":" + std::to_string(rs.height) + ":flags=area";
    }
  }
  const std::string fps = std::to_string(rs.fps);
  std::vector<std::string> a = {
      "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
      // The inputs are raw with their formats given, so nothing is probed: probing the
      // sound would read seconds of it ahead of the frames, which come in step with it.
      // The frames as the DAC shows them, 70 a second.
      "-probesize", "32", "-analyzeduration", "0",
      "-thread_queue_size", "64", "-f", "rawvideo", "-pix_fmt", "rgb24",
      "-video_size", input_size, "-framerate", fps, "-i", video_in,
      "-probesize", "32", "-analyzeduration", "0",
      "-thread_queue_size", "256", "-f", "s16le", "-ar", "44100", "-ac", "2",
      "-i", audio_in,
      "-map", "0:v", "-map", "1:a",
      // Output frame n is shown from n/fps s on (demo frame k, taken at sample 630k,
      // from k/70 s); the 320x200 picture becomes 4:3 with square pixels.
      "-fps_mode", "passthrough"};
  using Preset = RecordSettings::Preset;
  if (format == VideoFormat::Mp4 && rs.preset == Preset::kLossless) {
    // H.264 in RGB at quantiser 0 and Apple's lossless sound: exact, for editing.
    a.insert(a.end(), {"-vf", "setpts=PTS+1" + scale, "-c:v", "libx264rgb", "-preset", "veryfast", "-qp", "0",
                       "-pix_fmt", "rgb24", "-c:a", "alac", "-movflags", "+faststart", "-f", "mp4"});
  } else if (format == VideoFormat::Mp4) {
    std::string to_yuv = scale.empty() ? ",scale=out_color_matrix=bt709" : scale + ":out_color_matrix=bt709";
    a.insert(a.end(), {"-vf", "setpts=PTS+1" + to_yuv, "-c:v", "libx264"});
    if (rs.preset == Preset::kQuality) {
      // For an upload the site encodes again: a rich source, keyframes twice a second,
      // two B-frames and closed groups, as video sites ask.
      a.insert(a.end(), {"-preset", "slow", "-tune", "animation", "-crf", "12", "-g", std::to_string(rs.fps / 2),
                         "-bf", "2", "-flags", "+cgop"});
    } else {
      // CRF 18 keeps the block edges and the dithering sharp; lower only doubles the file.
      // superfast records at twice real time where veryfast gave 1.1x, for a file half
      // as large again.
      a.insert(a.end(), {"-preset", "superfast", "-tune", "animation", "-crf", "18"});
    }
    a.insert(a.end(), {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                       "bt709", "-c:a", "aac", "-b:a", rs.preset == Preset::kQuality ? "384k" : "256k",
                       "-movflags", "+faststart", "-f", "mp4"});
  } else {
    a.insert(a.end(), {"-vf", "setpts=PTS+1" + scale, "-c:v", "ffv1", "-level", "3", "-slices", "16", "-threads",
                       "16", "-pix_fmt", "bgr0"});
    // Lossless at every preset; beyond fast, the range coder makes the file smaller.
    if (rs.preset != Preset::kFast) a.insert(a.end(), {"-coder", "1", "-context", "1", "-g", "1"});
    a.insert(a.end(), {"-c:a", "flac", "-f", "matroska"});
  }
  a.push_back(output);
  return a;
}

VideoRecorder::VideoRecorder(const std::string& path, const RecordSettings& settings, const std::string& program)
    : path_(path), settings_(settings) {
  VideoFormat format;
  if (!VideoFormatOf(path, &format)) {
    throw OutputError{"--record wants a file ending in .mp4 or .mkv, got '" + path + "'"};
  }
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw OutputError{"cannot record to " + path + ": it is a folder"};
  }
  // ffmpeg opens its output only once the first frames arrive: take the name now, one
  // that no file of the user's has.
  temp_path_ = ReservePartPath(path);

  audio_.limit = 1 << 18;
  if (settings_.Crt()) crt_ = std::make_unique<CrtLook>(settings_.width, settings_.height);
  rgb_.resize(crt_ ? static_cast<size_t>(settings_.width) * settings_.height * 3 : kRgbFrameBytes);
  video_.limit = (crt_ ? 2 : 4) * rgb_.size();

  video_.input = kVideo;
  audio_.input = kAudio;
  try {
    child_ = std::make_unique<ChildProcess>();
  } catch (const ChildProcessError& e) {
    throw OutputError{"recording: " + e.message};
  }
  // With its protocol and as a whole path, ffmpeg takes the name as a file whatever it
  // looks like ("file:x.mp4", "-dash.mp4").
  std::error_code abs_ec;
  const std::string output = "file:" + std::filesystem::absolute(temp_path_, abs_ec).string();
  std::vector<std::string> args =
      FfmpegArguments(format, output, settings_, child_->InputName(kVideo), child_->InputName(kAudio));
  std::string why;
  const std::string& run = settings_.ffmpeg.empty() ? program : settings_.ffmpeg;
  ChildProcess::Start started = child_->Launch(run, args, why);
  if (started != ChildProcess::Start::Started) {
    child_.reset();
    std::remove(temp_path_.c_str());
    if (started == ChildProcess::Start::Failed) throw OutputError{"--record: cannot start '" + run + "': " + why};
    if (!settings_.ffmpeg.empty()) throw OutputError{"--ffmpeg: there is no program '" + run + "'"};
    throw OutputError{"--record needs the '" + run + "' program, " + why + ", or name it with --ffmpeg PATH"};
  }
}

VideoRecorder::~VideoRecorder() {
  if (!done_) Abandon();
}

void VideoRecorder::OnFrame(int64_t, const DisplayMemory& screen, const DacRegisters& dac) {
  ++frames_;
  // At 60 fps some demo frames are on screen at no output frame's instant.
  if (DemoFrameOf(written_ + 1, settings_.fps) != frames_) return;
  if (crt_) {
    crt_->Render(screen, dac, rgb_.data());
  } else {
    ToRgb(screen, dac);
  }
  for (; DemoFrameOf(written_ + 1, settings_.fps) == frames_; ++written_) Queue(video_, rgb_.data(), rgb_.size());
}

void VideoRecorder::ToRgb(const DisplayMemory& screen, const DacRegisters& dac) {
  uint8_t rgb[768];
  for (int i = 0; i < 768; ++i) rgb[i] = Expand6(dac[i]);
  uint8_t* out = rgb_.data();
  for (int p = 0; p < kScreenBytes; ++p, out += 3) {
    const uint8_t* c = rgb + 3 * screen[p];
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
  }
}

void VideoRecorder::OnAudio(const int16_t* frames, size_t count) {
  Queue(audio_, reinterpret_cast<const uint8_t*>(frames), 4 * count);
}

void VideoRecorder::Queue(Stream& s, const uint8_t* data, size_t n) {
  if (done_) return;
  if (s.sent == s.pending.size()) {
    s.pending.clear();
    s.sent = 0;
  } else if (s.sent > s.limit) {
    // Drop what has gone out so the buffer stays small.
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(s.sent));
    s.sent = 0;
  }
  s.pending.insert(s.pending.end(), data, data + n);
  Pump(&s, false);
}

bool VideoRecorder::WriteSome(Stream& s) {
  while (s.Unsent() > 0) {
    long w = child_->Write(s.input, s.pending.data() + s.sent, s.Unsent());
    if (w < 0) return false;  // ffmpeg has gone
    if (w == 0) return true;
    s.sent += static_cast<size_t>(w);
  }
  return true;
}

bool VideoRecorder::FfmpegSaidSomething() const { return child_->WroteToStandardError(); }

void VideoRecorder::Pump(Stream* wait_for, bool drain) {
  auto last_progress = std::chrono::steady_clock::now(), last_taken = last_progress;
  double cpu = child_->CpuSeconds();
  for (;;) {
    const size_t before = video_.Unsent() + audio_.Unsent();
    if (!WriteSome(video_) || !WriteSome(audio_)) Fail("ffmpeg stopped reading");
    size_t left = wait_for ? wait_for->Unsent() : 0;
    if (left == 0 || (!drain && left <= wait_for->limit)) return;
    // ffmpeg that cannot write its file (a full disk) waits and stops reading: when it
    // has reported an error (it reports nothing else) or has taken nothing for a long
    // while, it is not coming back.
    const auto now = std::chrono::steady_clock::now();
    if (video_.Unsent() + audio_.Unsent() < before) last_progress = last_taken = now;
    if (const double c = child_->CpuSeconds(); c > cpu) {
      cpu = c;
      cpu_seen_moving_ = true;
      last_progress = now;
    }
    const auto still = now - last_progress;
    // Where the child's CPU time is never seen to move (Wine shows little of it), a busy
    // ffmpeg looks like a stopped one: only the long rules can judge it there.
    if ((FfmpegSaidSomething() && cpu_seen_moving_ && still > kStallAfterError) || still > kStall || now - last_taken > kGiveUp) {
      Fail("ffmpeg stopped taking frames");
    }
    // Wait on both pipes: ffmpeg may need the other stream before it takes more of this.
    const bool want[ChildProcess::kInputs] = {video_.Unsent() > 0, audio_.Unsent() > 0};
    if (!child_->WaitWritable(want, 200)) Fail("ffmpeg stopped reading");
    if (PendingInterrupt()) return;  // the machine unwinds at its next wait
  }
}

void VideoRecorder::CloseStreams() {
  if (child_) child_->CloseInputs();
  for (Stream* s : {&video_, &audio_}) {
    s->pending.clear();
    s->sent = 0;
  }
}

void VideoRecorder::Fail(const std::string& why) {
  done_ = true;
  // Killed first: it may be stuck on its own output for ever, and on Windows closing a
  // pipe waits for the write the child has not taken.
  child_->Kill();
  CloseStreams();
  std::remove(temp_path_.c_str());
  std::string detail = child_->LastErrorLine();
  throw OutputError{"recording " + path_ + ": " + why + (detail.empty() ? "" : ": " + detail)};
}

void VideoRecorder::Finish() {
  if (done_) return;
  {
    // Everything queued goes out before the end of the streams.
    Pump(&video_, true);
    Pump(&audio_, true);
  }
  if (PendingInterrupt()) {
    Abandon();
    CheckInterrupt();
  }
  done_ = true;
  CloseStreams();
  // ffmpeg may hang after taking everything (a hung network disk): a signal still ends
  // the run within a second.
  while (!child_->Ended(100)) {
    if (PendingInterrupt()) {
      child_->Kill();
      std::remove(temp_path_.c_str());
      CheckInterrupt();
    }
  }
  std::string how;
  if (!child_->Wait(how)) {
    done_ = false;
    Fail("ffmpeg " + how);
  }
  std::error_code size_ec;
  if (std::filesystem::file_size(temp_path_, size_ec) == 0 || size_ec) {
    std::remove(temp_path_.c_str());
    throw OutputError{"recording " + path_ + ": ffmpeg ended without writing the file"};
  }
  std::string why;
  if (!os::RenameReplacing(temp_path_, path_, why)) {
    std::remove(temp_path_.c_str());
    throw OutputError{"recording " + path_ + ": cannot move it into place: " + why};
  }
}

void VideoRecorder::Abandon() {
  if (done_) return;
  done_ = true;
  child_->Kill();  // before the streams close, as in Fail
  CloseStreams();
  std::remove(temp_path_.c_str());
}

}  // namespace output
