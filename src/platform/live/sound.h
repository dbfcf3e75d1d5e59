// SPDX-License-Identifier: GPL-3.0-or-later
// The live music and the demo's clock. The audio callback owns the player while a
// device pulls samples; the played-sample count is the clock, so the music is the
// master. With no device, or while one stops pulling, the same player runs silently on
// a steady clock that goes on from where the sound was; when the device pulls again,
// the sound comes back in step, the samples of the stalled time lost as in an underrun.
// A device that is slow to start (PulseAudio takes a first buffer at once and the next
// up to two seconds later) is not stalled: it gets silence and the clock holds at the
// start until it pulls steadily; then the song goes to it from its first sample.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#ifdef __linux__
#include <pthread.h>
#endif
#include <thread>
#include <vector>

#include "platform/module_player.h"

namespace platform {

// Nanoseconds of the monotonic clock.
int64_t SteadyNowNs();

// A lock the device's callback takes. Its holder runs at the waiter's priority while
// the callback waits, so a demo thread preempted by busy work in the middle of a short
// hold never keeps the realtime callback from the device past its deadline.
class CallbackMutex {
 public:
  CallbackMutex();
  ~CallbackMutex();
  CallbackMutex(const CallbackMutex&) = delete;
  CallbackMutex& operator=(const CallbackMutex&) = delete;
  void lock();
  void unlock();

 private:
#ifdef __linux__
  pthread_mutex_t m_;
#else
  std::mutex m_;
#endif
};

class LiveSound {
 public:
  // Opens the device (paused) when SDL audio is initialised and is not the dummy
  // driver; otherwise the clock is steady from the start.
  explicit LiveSound(bool try_device);
  // For tests: a device of `buffer` samples a callback that pulls only through Pull.
  static std::unique_ptr<LiveSound> WithoutSdl(int buffer);
  void Pull(int16_t* out, int frames) { Fill(out, frames); }
  ~LiveSound();
  LiveSound(const LiveSound&) = delete;
  LiveSound& operator=(const LiveSound&) = delete;

  // Module sample 0 is now.
  void Start(std::unique_ptr<ModulePlayer> player);
  // Module sample `at` is now: a player that has played up to there elsewhere goes on,
  // `ahead` (interleaved) being what it rendered beyond `at`, `rows` its row starts.
  void Resume(std::unique_ptr<ModulePlayer> player, int64_t at, std::vector<int16_t> ahead,
              std::vector<RowStart> rows);
  // The player is gone; the clock goes on steadily.
  // `keep_pulling` (a jump): the device goes on taking silence, so that the next Resume
  // is heard at once rather than after the device has warmed up again.
  void Stop(bool keep_pulling = false);

  // Samples heard since the module start: the device's count less its buffer and what it
  // holds beyond, on the line through the earliest callbacks. Never goes back.
  int64_t Played();

  struct Lookup {
    MusicStatus status;       // the last row started at or before t
    int64_t index = -1;       // its place in the timeline, -1 before the first
    int64_t sample = 0;       // its first sample
    int64_t next_sample = -1;  // the next row's, -1 when not rendered yet
  };
  Lookup At(int64_t t);
  // The player has rendered past module sample t, so At(t) knows every row start up
  // to t (the device's callback or the silent pump may not have got there yet).
  void RenderThrough(int64_t t);

  // When module sample s was heard (SteadyNowNs time), on the line through the
  // earliest callbacks around it; on the steady clock, by that clock. -1 when unknown.
  int64_t SampleTimeNs(int64_t s);
  // How the clock ran, for the sync report.
  std::string Describe();

  // Paused, the device is paused and the clock stands; it goes on from the sample the
  // device plays next.
  void SetPaused(bool paused);
  bool Paused();
  // 0..256 of full volume, applied as the device is handed the samples.
  void SetGain(int gain) { gain_.store(gain); }

  bool HasDevice() const { return device_ != 0; }
  // The player failed while playing (the kit's error in *error): the music is over.
  bool Failed(MusicError* error);

 private:
  static void Callback(void* self, uint8_t* stream, int len);
  void Fill(int16_t* out, int frames);
  // player_mu_ held
  void Restart(std::unique_ptr<ModulePlayer> player, int64_t at, std::vector<int16_t> ahead,
               std::vector<RowStart> rows);
  void RenderOneTick();  // player_mu_ held
  LiveSound() = default;
  void SwitchToSteady(bool stalled);
  void ComeBack(int64_t now);  // player_mu_ held
  int64_t EstimateLocked(int64_t now) const;  // clock_mu_ held
  void Pump();

  uint32_t device_ = 0;
  bool sdl_ = true;  // device_ is SDL's (not a test's)
  int buffer_ = 0;  // samples per callback
  int held_ = 0;    // what the device still holds ahead of the buffer just handed over
  std::string device_note_;

  // The player and what it rendered ahead of the device.
  CallbackMutex player_mu_;
  std::unique_ptr<ModulePlayer> player_;
  std::vector<int16_t> pending_;  // interleaved, rendered but not yet handed over
  size_t pending_pos_ = 0;
  int64_t handed_total_ = 0;
  bool device_clock_ = false;  // the callback drives the clock
  int64_t silence_left_ = 0;   // samples of silence to hand over before the player's next
  // While the device is away the sound ahead of the clock is kept, to come back with.
  bool keep_pcm_ = false;
  int64_t pending_first_ = 0;  // module sample of pending_[0] while keep_pcm_
  // Until the device pulls steadily it gets silence; the song waits for it.
  bool warming_ = false;
  bool kept_flowing_ = false;  // the device went on pulling steadily since the last Stop
  int64_t warm_cb_ns_[2] = {0, 0};  // the last two callbacks while warming
  bool WarmedUp(int64_t now);
  bool failed_ = false;
  MusicError failure_{0};

  CallbackMutex timeline_mu_;
  std::vector<RowStart> rows_;

  mutable CallbackMutex clock_mu_;
  bool started_ = false;
  bool device_mode_ = false;
  int64_t handed_ = 0;       // samples handed to the device
  int64_t last_cb_ns_ = 0;   // time of the last callback, 0 before the first
  int64_t line_base_ = 0;    // the sample heard at last_cb_ns_, on the steady line
  int64_t start_ns_ = 0;
  int64_t base_ = 0;         // the module sample heard when the device starts
  int64_t steady_base_ = 0;  // steady clock: sample at steady_t0_ns_
  int64_t steady_t0_ns_ = 0;
  int64_t last_played_ = 0;
  bool flowing_ = false;          // the device pulls steadily since the last start
  int64_t start_delay_ns_ = -1;   // the first start's wait for the device
  int64_t stalled_since_ns_ = 0;  // the device stopped pulling then; 0 while it pulls
  int64_t away_ns_ = 0;           // all the stalls so far
  int stalls_ = 0;
  bool paused_ = false;
  int64_t paused_at_ = 0;  // the clock while paused
  std::atomic<int> gain_{256};

  struct Handover {
    int64_t t_ns;
    int64_t first;
    int frames;
  };
  CallbackMutex report_mu_;
  std::vector<Handover> handovers_;

  std::mutex pump_mu_;
  std::condition_variable pump_cv_;
  bool pump_stop_ = false;
  std::thread pump_;
};

}  // namespace platform
