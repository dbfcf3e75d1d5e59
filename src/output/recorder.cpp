// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/crt.h"
#include "platform/interrupt.h"

extern char** environ;

namespace platform {

namespace {

constexpr int kVideoFd = 3;
constexpr int kAudioFd = 4;
constexpr size_t kRgbFrameBytes = static_cast<size_t>(kScreenBytes) * 3;
// How long ffmpeg may take nothing from full pipes: after it reported an error, and at all.
constexpr auto kStallAfterError = std::chrono::seconds(1);
constexpr auto kStall = std::chrono::seconds(15);

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A descriptor moved above the ones the child gets (0..4), so the dup2s cannot collide.
int Lift(int fd) {
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return high;
}

// SIGPIPE held back while writing: a pipe whose reader died gives EPIPE, not a kill.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigpipeHeld() {
    if (!was_pending_) {
      // Take the SIGPIPE our own writes raised, if any, before unblocking.
      timespec zero{};
      while (sigtimedwait(&set_, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t set_;
  sigset_t old_;
  bool was_pending_ = false;
};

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
                                         const RecordSettings& settings) {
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
      "-video_size", input_size, "-framerate", fps, "-i", "pipe:" + std::to_string(kVideoFd),
      "-probesize", "32", "-analyzeduration", "0",
      "-thread_queue_size", "256", "-f", "s16le", "-ar", "44100", "-ac", "2",
      "-i", "pipe:" + std::to_string(kAudioFd),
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

  int video_pipe[2], audio_pipe[2];
  if (pipe2(video_pipe, O_CLOEXEC) != 0) throw OutputError{"recording: no pipe: " + std::string(std::strerror(errno))};
  if (pipe2(audio_pipe, O_CLOEXEC) != 0) {
    close(video_pipe[0]);
    close(video_pipe[1]);
    throw OutputError{"recording: no pipe: " + std::string(std::strerror(errno))};
  }
  int video_read = Lift(video_pipe[0]), audio_read = Lift(audio_pipe[0]);
  video_.fd = Lift(video_pipe[1]);
  audio_.fd = Lift(audio_pipe[1]);
  // A deeper video pipe means fewer wake-ups; the default works too.
  fcntl(video_.fd, F_SETPIPE_SZ, 1 << 20);
  fcntl(video_.fd, F_SETFL, O_NONBLOCK);
  fcntl(audio_.fd, F_SETFL, O_NONBLOCK);

  FILE* log = std::tmpfile();
  if (log) {
    log_fd_ = Lift(dup(fileno(log)));
    std::fclose(log);
  }

  std::vector<std::string> args = FfmpegArguments(format, temp_path_, settings_);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (log_fd_ >= 0) posix_spawn_file_actions_adddup2(&actions, log_fd_, 2);
  posix_spawn_file_actions_adddup2(&actions, video_read, kVideoFd);
  posix_spawn_file_actions_adddup2(&actions, audio_read, kAudioFd);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group: Ctrl+C reaches only us, and we end ffmpeg ourselves.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);

  int rc = posix_spawnp(&pid_, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(video_read);
  close(audio_read);
  if (rc != 0) {
    pid_ = -1;
    CloseStreams();
    if (log_fd_ >= 0) close(log_fd_);
    log_fd_ = -1;
    std::remove(temp_path_.c_str());
    throw OutputError{rc == ENOENT
                          ? "--record needs the '" + program + "' program, which is not on the PATH"
                          : "--record: cannot start '" + program + "': " + std::strerror(rc)};
  }
}

VideoRecorder::~VideoRecorder() {
  if (!done_) Abandon();
  if (log_fd_ >= 0) close(log_fd_);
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
  while (s.fd >= 0 && s.Unsent() > 0) {
    ssize_t w = write(s.fd, s.pending.data() + s.sent, s.Unsent());
    if (w > 0) {
      s.sent += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // EPIPE: ffmpeg has gone
  }
  return true;
}

bool VideoRecorder::FfmpegSaidSomething() const {
  struct stat st {};
  return log_fd_ >= 0 && fstat(log_fd_, &st) == 0 && st.st_size > 0;
}

void VideoRecorder::Pump(Stream* wait_for, bool drain) {
  SigpipeHeld held;
  auto last_progress = std::chrono::steady_clock::now();
  for (;;) {
    const size_t before = video_.Unsent() + audio_.Unsent();
    if (!WriteSome(video_) || !WriteSome(audio_)) Fail("ffmpeg stopped reading");
    size_t left = wait_for ? wait_for->Unsent() : 0;
    if (left == 0 || (!drain && left <= wait_for->limit)) return;
    // ffmpeg that cannot write its file (a full disk) waits and stops reading: when it
    // has reported an error (it reports nothing else) or has taken nothing for a long
    // while, it is not coming back.
    const auto now = std::chrono::steady_clock::now();
    if (video_.Unsent() + audio_.Unsent() < before) last_progress = now;
    const auto still = now - last_progress;
    if ((FfmpegSaidSomething() && still > kStallAfterError) || still > kStall) {
      Fail("ffmpeg stopped taking frames");
    }
    // Wait on both pipes: ffmpeg may need the other stream before it takes more of this.
    pollfd fds[2];
    nfds_t n = 0;
    for (Stream* s : {&video_, &audio_}) {
      if (s->Unsent() > 0) fds[n++] = {s->fd, POLLOUT, 0};
    }
    if (poll(fds, n, 200) < 0 && errno != EINTR) Fail(std::string("poll: ") + std::strerror(errno));
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents & (POLLERR | POLLHUP)) Fail("ffmpeg stopped reading");
    }
    if (PendingInterrupt()) return;  // the machine unwinds at its next wait
  }
}

void VideoRecorder::CloseStreams() {
  for (Stream* s : {&video_, &audio_}) {
    if (s->fd >= 0) close(s->fd);
    s->fd = -1;
    s->pending.clear();
    s->sent = 0;
  }
}

int VideoRecorder::WaitChild() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;
      break;
    }
  }
  pid_ = -1;
  return status;
}

std::string VideoRecorder::FfmpegMessage() {
  if (log_fd_ < 0) return "";
  std::string text;
  char buf[4096];
  lseek(log_fd_, 0, SEEK_SET);
  for (ssize_t n; (n = read(log_fd_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

void VideoRecorder::Fail(const std::string& why) {
  done_ = true;
  CloseStreams();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);  // it may be stuck on its own output for ever
    WaitChild();
  }
  std::remove(temp_path_.c_str());
  std::string detail = FfmpegMessage();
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
    return;
  }
  done_ = true;
  CloseStreams();
  int status = WaitChild();
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    done_ = false;
    Fail(WIFSIGNALED(status) ? "ffmpeg was killed by signal " + std::to_string(WTERMSIG(status))
                             : "ffmpeg failed (exit " + std::to_string(WEXITSTATUS(status)) + ")");
  }
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    std::string why = std::strerror(errno);
    std::remove(temp_path_.c_str());
    throw OutputError{"recording " + path_ + ": cannot move it into place: " + why};
  }
}

void VideoRecorder::Abandon() {
  if (done_) return;
  done_ = true;
  CloseStreams();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    WaitChild();
  }
  std::remove(temp_path_.c_str());
}

}  // namespace platform
