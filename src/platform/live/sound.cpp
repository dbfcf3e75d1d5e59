// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/live/sound.h"

#include "platform/os.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

constexpr int kBufferSamples = 1024;  // a power of two: SDL 2.26 mishandles others
constexpr int kServerBufferSamples = 2048;
constexpr int64_t kLookahead = kSampleRate / 10;  // silent rendering ahead of the clock
constexpr int64_t kStallNs = 250'000'000;          // no callback for this long: device gone
// A device that has not begun to pull steadily by then is taken as gone.
constexpr int64_t kStartLimitNs = 4'000'000'000;
// Enough callback records for an hour of playing; Fill stops recording at this count, so a long
// run cannot grow the list without end.
constexpr size_t kMaxHandovers = 3600 * kSampleRate / kBufferSamples;

// Multiplying before dividing keeps the fraction of a second; the result is cut to a whole sample.
int64_t SamplesIn(int64_t ns) { return ns * kSampleRate / 1'000'000'000; }
int64_t NsOf(int64_t samples) { return samples * 1'000'000'000 / kSampleRate; }

}  // namespace

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

#ifdef __linux__
CallbackMutex::CallbackMutex() {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT);
  pthread_mutex_init(&m_, &a);
  pthread_mutexattr_destroy(&a);
}
CallbackMutex::~CallbackMutex() { pthread_mutex_destroy(&m_); }
void CallbackMutex::lock() { pthread_mutex_lock(&m_); }
void CallbackMutex::unlock() { pthread_mutex_unlock(&m_); }
#else
CallbackMutex::CallbackMutex() = default;
CallbackMutex::~CallbackMutex() = default;
void CallbackMutex::lock() { m_.lock(); }
void CallbackMutex::unlock() { m_.unlock(); }
#endif

LiveSound::LiveSound(bool try_device) {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!try_device || !driver) {
    device_note_ = "no audio device";
  } else if (std::strcmp(driver, "dummy") == 0) {
    // The dummy driver pulls at its own uneven pace; a steady clock is truer.
    device_note_ = "dummy audio driver";
  } else {
    SDL_AudioSpec want{}, have{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // A sound server is given 2048 samples (46 ms) at a time: with 1024 (23 ms), a busy
    // machine ran it dry now and then even with the callback's thread realtime. SDL's
    // disk driver, which writes the tests' exact bytes, keeps the pace it was measured at.
    want.samples = std::strcmp(driver, "disk") == 0 ? kBufferSamples : kServerBufferSamples;
    want.callback = &LiveSound::Callback;
    want.userdata = this;
    // No changes allowed: SDL converts for us, and a changed buffer size trips a bug.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      device_note_ = std::string("no audio device (") + SDL_GetError() + ")";
    } else {
      buffer_ = have.samples;
      // A sound server takes a buffer while it still holds the one before it: it reported
      // 35 ms held plus 2-8 ms in its sink with 2048-sample buffers (46 ms). What the disk
      // driver takes it writes at once.
      held_ = std::strcmp(driver, "disk") == 0 ? 0 : buffer_;
      device_note_ = std::string(driver) + " audio, " + std::to_string(buffer_) + "-sample buffer";
    }
  }
  pump_ = std::thread([this] { Pump(); });
}

// The non-zero device_ selects the device clock, while sdl_ = false keeps every SDL call on that
// id from being made. Fill must then be called by hand: after kStallNs without it, Pump takes the
// device for stalled.
std::unique_ptr<LiveSound> LiveSound::WithoutSdl(int buffer) {
  std::unique_ptr<LiveSound> s(new LiveSound());
  s->device_ = 1;
  s->sdl_ = false;
  s->buffer_ = buffer;
  s->device_note_ = "test device, " + std::to_string(buffer) + "-sample buffer";
  s->pump_ = std::thread([p = s.get()] { p->Pump(); });
  return s;
}

LiveSound::~LiveSound() {
  {
    // Set under the pump's own mutex, so the change cannot slip in between its test of the flag
    // and its wait.
    std::lock_guard<std::mutex> lk(pump_mu_);
    pump_stop_ = true;
  }
  pump_cv_.notify_all();
  // The pump uses the player and the clock, so it has to end before the members go.
  pump_.join();
  if (device_ != 0 && sdl_) SDL_CloseAudioDevice(device_);
}

void LiveSound::Start(std::unique_ptr<ModulePlayer> player) { Resume(std::move(player), 0, {}, {}); }

void LiveSound::Resume(std::unique_ptr<ModulePlayer> player, int64_t at, std::vector<int16_t> ahead,
                       std::vector<RowStart> rows) {
  {
    std::lock_guard<CallbackMutex> pl(player_mu_);
    Restart(std::move(player), at, std::move(ahead), std::move(rows));
  }
  // Not under our lock: SDL holds its own around the callback, which takes ours.
  if (device_ != 0 && sdl_ && !Paused()) SDL_PauseAudioDevice(device_, 0);
}

void LiveSound::Restart(std::unique_ptr<ModulePlayer> player, int64_t at, std::vector<int16_t> ahead,
                        std::vector<RowStart> rows) {
  player_ = std::move(player);
  device_clock_ = device_ != 0;
  pending_ = device_clock_ ? std::move(ahead) : std::vector<int16_t>{};
  pending_pos_ = 0;
  handed_total_ = at;
  {
    std::lock_guard<CallbackMutex> tl(timeline_mu_);
    rows_ = std::move(rows);
  }
  {
    std::lock_guard<CallbackMutex> rl(report_mu_);
    handovers_.clear();
  }
  int64_t now = SteadyNowNs();
  {
    std::lock_guard<CallbackMutex> cl(clock_mu_);
    started_ = true;
    device_mode_ = device_ != 0;
    handed_ = at;
    last_cb_ns_ = 0;
    start_ns_ = now;
    base_ = at;
    steady_base_ = at;
    steady_t0_ns_ = now;
    last_played_ = at;
    paused_at_ = at;  // a hand-over while paused stands there
    stalled_since_ns_ = 0;
    flowing_ = false;
  }
  silence_left_ = 0;
  keep_pcm_ = false;
  {
    std::lock_guard<CallbackMutex> cl(clock_mu_);
    // A device that never stopped pulling needs no warming up.
    warming_ = device_clock_ && !(kept_flowing_ && !paused_);
    kept_flowing_ = false;
  }
  warm_cb_ns_[0] = warm_cb_ns_[1] = 0;
  failed_ = false;
  // The first rows are known before anyone asks.
  if (!device_clock_) {
    while (player_ && player_->Rendered() <= at + kLookahead) RenderOneTick();
  }
}

void LiveSound::Stop(bool keep_pulling) {
  SwitchToSteady(false);
  {
    std::lock_guard<CallbackMutex> pl(player_mu_);
    player_.reset();
    std::lock_guard<CallbackMutex> cl(clock_mu_);
    kept_flowing_ = keep_pulling && flowing_ && !paused_;
  }
  if (!kept_flowing_ && device_ != 0 && sdl_) SDL_PauseAudioDevice(device_, 1);
}

bool LiveSound::Failed(MusicError* error) {
  std::lock_guard<CallbackMutex> pl(player_mu_);
  if (failed_) *error = failure_;
  return failed_;
}

void LiveSound::Callback(void* self, uint8_t* stream, int len) {
  // SDL asks only for a high nice level; a busy machine still starves that.
  static thread_local bool raised = false;
  if (!raised) os::RaiseSoundThread(), raised = true;
  static_cast<LiveSound*>(self)->Fill(reinterpret_cast<int16_t*>(stream), len / 4);
}

void LiveSound::RenderOneTick() {
  ModulePlayer::Tick tick;
  try {
    tick = player_->RenderTick();
  } catch (const MusicError& e) {
    // Not on the audio thread's stack: the demo's next poll reports it.
    failure_ = e;
    failed_ = true;
    player_.reset();
    return;
  }
  if (tick.row_start) {
    std::lock_guard<CallbackMutex> tl(timeline_mu_);
    rows_.push_back({tick.start, tick.position, tick.row});
  }
  if (device_clock_ || keep_pcm_) pending_.insert(pending_.end(), tick.pcm, tick.pcm + 2 * tick.samples);
}

void LiveSound::Fill(int16_t* out, int frames) {
  int64_t now = SteadyNowNs();
  std::lock_guard<CallbackMutex> pl(player_mu_);
  if (!device_clock_ && player_ && stalled_since_ns_ != 0) ComeBack(now);
  if (!device_clock_ || !player_ || (warming_ && !WarmedUp(now))) {
    std::memset(out, 0, static_cast<size_t>(frames) * 4);
    return;
  }
  int done = static_cast<int>(std::min<int64_t>(silence_left_, frames));
  std::memset(out, 0, static_cast<size_t>(done) * 4);
  silence_left_ -= done;
  while (done < frames) {
    if (pending_pos_ == pending_.size()) {
      pending_.clear();
      pending_pos_ = 0;
      RenderOneTick();
      if (!player_) {
        std::memset(out + 2 * done, 0, static_cast<size_t>(frames - done) * 4);
        break;
      }
    }
    size_t n = std::min<size_t>(static_cast<size_t>(frames - done), (pending_.size() - pending_pos_) / 2);
    std::memcpy(out + 2 * done, pending_.data() + pending_pos_, n * 4);
    pending_pos_ += 2 * n;
    done += static_cast<int>(n);
  }
  if (const int gain = gain_.load(); gain != 256) {
    for (int i = 0; i < 2 * frames; ++i) out[i] = static_cast<int16_t>(out[i] * gain / 256);
  }
  int64_t first = handed_total_;
  handed_total_ += frames;
  {
    std::lock_guard<CallbackMutex> cl(clock_mu_);
    handed_ = handed_total_;
    // The device plays at a steady pace and asks for more as it makes room; the
    // scheduler can only make a callback late, never early. So the sample heard is on
    // the line through the earliest callbacks: a callback ahead of it moves it at once,
    // one behind only a little (what the device's own clock drifts by).
    const int64_t raw = handed_ - buffer_ - held_;
    const int64_t line = line_base_ + SamplesIn(now - last_cb_ns_);
    if (last_cb_ns_ == 0 || raw > line || raw < line - 2 * buffer_) {
      line_base_ = raw;
    } else {
      line_base_ = line + (raw - line) / 16;
    }
    last_cb_ns_ = now;
    if (!flowing_ && start_delay_ns_ < 0) start_delay_ns_ = now - start_ns_;
    flowing_ = true;
  }
  std::lock_guard<CallbackMutex> rl(report_mu_);
  if (handovers_.size() < kMaxHandovers) handovers_.push_back({now, first, frames});
}

bool LiveSound::WarmedUp(int64_t now) {
  // Two short gaps in a row: the device takes buffers as it plays them.
  const int64_t close = 2 * NsOf(buffer_);
  if (warm_cb_ns_[0] != 0 && warm_cb_ns_[1] - warm_cb_ns_[0] <= close && now - warm_cb_ns_[1] <= close) {
    warming_ = false;
    return true;
  }
  warm_cb_ns_[0] = warm_cb_ns_[1];
  warm_cb_ns_[1] = now;
  return false;
}

int64_t LiveSound::EstimateLocked(int64_t now) const {
  if (!started_) return 0;
  if (!device_mode_) return steady_base_ + SamplesIn(now - steady_t0_ns_);
  if (last_cb_ns_ == 0) return base_;
  // On the line from the last callback. SDL hands a buffer over while the device still
  // plays the one before, so a callback late by the scheduler is not yet a dry device:
  // the clock goes on for up to two buffers from the last callback, then waits.
  return std::min(line_base_ + SamplesIn(now - last_cb_ns_), handed_ + buffer_ - held_);
}

int64_t LiveSound::Played() {
  int64_t now = SteadyNowNs();
  std::lock_guard<CallbackMutex> cl(clock_mu_);
  if (paused_) return paused_at_;
  last_played_ = std::max(last_played_, EstimateLocked(now));
  return last_played_;
}

void LiveSound::SetPaused(bool paused) {
  if (paused && device_ != 0 && sdl_) SDL_PauseAudioDevice(device_, 1);
  bool pull = false;  // the device goes on pulling (or may come back)
  {
    std::lock_guard<CallbackMutex> cl(clock_mu_);
    if (paused == paused_) return;
    const int64_t now = SteadyNowNs();
    if (paused) {
      paused_at_ = std::max(last_played_, EstimateLocked(now));
      last_played_ = paused_at_;
    } else if (device_mode_) {
      // What the device was handed before the pause has sounded; the next callback's
      // samples come next.
      last_played_ = std::max(paused_at_, handed_);
      base_ = last_played_;
      last_cb_ns_ = 0;
      start_ns_ = now;
      flowing_ = false;  // a server may take its time to pull again, as at the start
    } else {
      steady_base_ = paused_at_;
      steady_t0_ns_ = now;
    }
    paused_ = paused;
    pull = started_ && (device_mode_ || stalled_since_ns_ != 0);
  }
  if (!paused && pull && device_ != 0 && sdl_) SDL_PauseAudioDevice(device_, 0);
}

bool LiveSound::Paused() {
  std::lock_guard<CallbackMutex> cl(clock_mu_);
  return paused_;
}

void LiveSound::ComeBack(int64_t now) {
  // The clock went on steadily while the device was away; the device takes over from
  // where it stands. What the player rendered silently ahead of it is lost, as an
  // underrun on real hardware loses it: silence, then the sound from there on.
  int64_t at;
  {
    std::lock_guard<CallbackMutex> cl(clock_mu_);
    at = std::max(last_played_, EstimateLocked(now));
  }
  while (player_ && player_->Rendered() < at) RenderOneTick();
  if (!player_) return;
  // The stalled time's samples are dropped; the device goes on with the sample at the clock.
  const int64_t skip = std::clamp<int64_t>(at - pending_first_, 0, static_cast<int64_t>(pending_.size() / 2));
  pending_.erase(pending_.begin(), pending_.begin() + 2 * skip);
  silence_left_ = std::max<int64_t>(0, pending_first_ - at);
  pending_pos_ = 0;
  keep_pcm_ = false;
  warming_ = false;
  handed_total_ = at;
  device_clock_ = true;
  std::lock_guard<CallbackMutex> cl(clock_mu_);
  flowing_ = true;
  away_ns_ += now - stalled_since_ns_;
  stalled_since_ns_ = 0;
  device_mode_ = true;
  handed_ = at;
  base_ = at;
  last_cb_ns_ = 0;
  last_played_ = at;
}

void LiveSound::SwitchToSteady(bool stalled) {
  std::lock_guard<CallbackMutex> pl(player_mu_);
  std::lock_guard<CallbackMutex> cl(clock_mu_);
  if (!device_mode_) return;
  int64_t now = SteadyNowNs();
  last_played_ = std::max(last_played_, EstimateLocked(now));
  steady_base_ = last_played_;
  steady_t0_ns_ = now;
  device_mode_ = false;
  device_clock_ = false;
  pending_.clear();
  pending_pos_ = 0;
  keep_pcm_ = stalled && player_;
  if (player_) pending_first_ = player_->Rendered();
  if (stalled) {
    stalled_since_ns_ = now;
    ++stalls_;
  }
}

void LiveSound::Pump() {
  // It renders the silent music when the device is away: as the demo thread does.
  if (sdl_) SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
  std::unique_lock<std::mutex> lk(pump_mu_);
  while (!pump_cv_.wait_for(lk, std::chrono::milliseconds(10), [this] { return pump_stop_; })) {
    int64_t now = SteadyNowNs();
    bool stalled = false;
    {
      std::lock_guard<CallbackMutex> cl(clock_mu_);
      // Before the device flows the clock holds; only a device that never starts is gone.
      if (started_ && device_mode_ && !paused_) {
        stalled = flowing_ ? last_cb_ns_ != 0 && now - last_cb_ns_ > kStallNs : now - start_ns_ > kStartLimitNs;
      }
    }
    if (stalled) SwitchToSteady(true);
    std::lock_guard<CallbackMutex> pl(player_mu_);
    if (!player_ || device_clock_) continue;
    const int64_t played = Played();
    while (player_ && player_->Rendered() <= played + kLookahead) RenderOneTick();
    if (keep_pcm_) {
      // Only what is still ahead of the clock can come back.
      const int64_t old = std::clamp<int64_t>(played - pending_first_, 0, static_cast<int64_t>(pending_.size() / 2));
      pending_.erase(pending_.begin(), pending_.begin() + 2 * old);
      pending_first_ += old;
    }
  }
}

void LiveSound::RenderThrough(int64_t t) {
  std::lock_guard<CallbackMutex> pl(player_mu_);
  // What is rendered for the device waits in pending_ for its callback.
  while (player_ && player_->Rendered() <= t) RenderOneTick();
}

LiveSound::Lookup LiveSound::At(int64_t t) {
  std::lock_guard<CallbackMutex> tl(timeline_mu_);
  Lookup l;
  auto it = std::upper_bound(rows_.begin(), rows_.end(), t,
                             [](int64_t v, const RowStart& r) { return v < r.sample; });
  if (it != rows_.end()) l.next_sample = it->sample;
  if (it == rows_.begin()) return l;
  --it;
  l.status = {it->position, it->row};
  l.index = it - rows_.begin();
  l.sample = it->sample;
  return l;
}

int64_t LiveSound::SampleTimeNs(int64_t s) {
  {
    std::lock_guard<CallbackMutex> cl(clock_mu_);
    if (!started_) return -1;
    if (!device_mode_ && s >= steady_base_) return steady_t0_ns_ + NsOf(s - steady_base_);
  }
  std::lock_guard<CallbackMutex> rl(report_mu_);
  auto it = std::upper_bound(handovers_.begin(), handovers_.end(), s,
                             [](int64_t v, const Handover& h) { return v < h.first; });
  if (it == handovers_.begin()) return -1;
  --it;
  const int64_t into = s - it->first;
  if (into >= it->frames) return -1;
  // The device played at a steady pace: its time for this buffer is the earliest of the
  // callbacks around it (each moved back by the samples between), as only lateness
  // scatters them; a gap or a stall ends the run of callbacks that count.
  const auto steady = [](const Handover& a, const Handover& b) {
    return a.first + a.frames == b.first && b.t_ns - a.t_ns < 3 * NsOf(a.frames);
  };
  constexpr ptrdiff_t kAround = 16;
  int64_t t = it->t_ns;
  for (auto j = it; j != handovers_.begin() && it - j < kAround && steady(*(j - 1), *j);) {
    --j;
    t = std::min(t, j->t_ns + NsOf(it->first - j->first));
  }
  for (auto j = it; j + 1 != handovers_.end() && j - it < kAround && steady(*j, *(j + 1));) {
    ++j;
    t = std::min(t, j->t_ns - NsOf(j->first - it->first));
  }
  return t + NsOf(into + held_);
}

std::string LiveSound::Describe() {
  std::lock_guard<CallbackMutex> cl(clock_mu_);
  std::string d = device_ != 0 ? "clock: samples played, " + device_note_
                               : "clock: steady, silent (" + device_note_ + ")";
  if (device_ != 0) {
    char note[160];
    if (start_delay_ns_ >= 0) {
      std::snprintf(note, sizeof note, "; the device started pulling steadily %.0f ms after the music was due",
                    static_cast<double>(start_delay_ns_) / 1e6);
      d += note;
    }
    // SDL 2.26 reports no more than its own buffer; what a server holds beyond it is
    // counted as one more.
    std::snprintf(note, sizeof note, "; latency counted: %s, %.1f ms", held_ != 0 ? "two buffers" : "one buffer",
                  static_cast<double>(NsOf(buffer_ + held_)) / 1e6);
    d += note;
  }
  if (stalls_ > 0) {
    int64_t away = away_ns_ + (stalled_since_ns_ != 0 ? SteadyNowNs() - stalled_since_ns_ : 0);
    char note[160];
    std::snprintf(note, sizeof note, "; the device stopped pulling samples %d time%s, the sound away %.2f s in all%s",
                  stalls_, stalls_ == 1 ? "" : "s", static_cast<double>(away) / 1e9,
                  stalled_since_ns_ != 0 ? " (away still at the end)" : ", back in step each time");
    d += note;
  }
  return d;
}

}  // namespace platform
