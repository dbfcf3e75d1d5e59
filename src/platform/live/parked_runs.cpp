// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/live/parked_runs.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>

#include "platform/interrupt.h"

namespace platform::live {

namespace {

// A run given up unparked (the program ends): unwinds through the demo's clean-up.
struct Cancelled {};

// Where the sound of a fast-forward goes: nowhere, but the virtual machine keeps what
// it rendered ahead for the hand-over.
class NoSound : public AudioSink {
 public:
  void OnAudio(const int16_t*, size_t) override {}
};

// Our own lines of a run: kept while it is unseen, written once it is played.
class HeldLines : public std::streambuf {
 public:
  void Release(std::ostream& to) {
    to_ = &to;
    to.write(held_.data(), static_cast<std::streamsize>(held_.size()));
    to.flush();
    held_.clear();
  }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return 0;
    char ch = static_cast<char>(c);
    xsputn(&ch, 1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (to_) to_->write(s, n);
    else held_.append(s, static_cast<size_t>(n));
    return n;
  }
  int sync() override {
    if (to_) to_->flush();
    return 0;
  }

 private:
  std::ostream* to_ = nullptr;
  std::string held_;
};

}  // namespace

// One run of the demo on a thread of its own. Until it is played it runs on a virtual
// machine of its own, as fast as it can, and waits at the start of the scene it is to
// park at; played, its calls go to the live machine, which shows its display. Either
// way they go to the machine in charge through one pointer.
class ParkedRuns::Run : public Machine, public LiveStart {
 public:
  Run(ParkedRuns& pool, const Demo& demo, size_t first)
      : pool_(pool), live_(pool.live_), first_(first), at_(first), park_at_(first), diagnostics_(&held_lines_) {
    if (first_ > 0) {
      ff_ = std::make_unique<VirtualMachine>(no_console_, core_);
      ff_->SetAudioSink(&no_sound_);
      in_charge_ = ff_.get();
    }
    thread_ = std::thread([this, &demo] { Body(demo); });
  }

  ~Run() override {
    {
      std::lock_guard<std::mutex> lk(mu_);
      cancelled_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  // The scene it parks at, once there.
  size_t ParkAt() {
    std::lock_guard<std::mutex> lk(mu_);
    return park_at_;
  }
  // Goes on unseen to the start of a later scene and parks there instead.
  void Advance(size_t scene) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      park_at_ = std::max(park_at_, scene);
    }
    cv_.notify_all();
  }

  // Puts the run on the live machine once it stands at its scene.
  void Go(std::ostream& err) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      go_ = true;
      err_ = &err;
    }
    cv_.notify_all();
  }

  // Waits for the end of a run that was put on the live machine.
  RunEnd Finish() {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return done_; });
    if (!live_on_) {
      // It ended unseen, before its scene: what it would have said is said now.
      if (!console_.empty()) live_.ConsoleWrite(console_);
      held_lines_.Release(*err_);
    }
    return end_;
  }

  // --- Machine ---
  DisplayMemory& Screen() override { return core_.Screen(); }
  void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) override { core_.WriteDac(index, r, g, b); }
  void SetMode(uint8_t mode) override { in_charge_->SetMode(mode); }
  void WaitRetrace() override {
    CheckCancelled();
    in_charge_->WaitRetrace();
  }
  uint8_t ReadKeyboardPort() override { return in_charge_->ReadKeyboardPort(); }
  void StartMusic(const std::string& path) override { in_charge_->StartMusic(path); }
  MusicStatus PollMusic() override {
    CheckCancelled();
    return in_charge_->PollMusic();
  }
  void StopMusic() override { in_charge_->StopMusic(); }
  bool MusicPlaying() const override { return in_charge_->MusicPlaying(); }
  void ConsoleWrite(std::string_view text) override {
    if (live_on_) return live_.ConsoleWrite(text);
    console_ += text;
  }

  // --- LiveStart ---
  size_t FirstScene() const override { return first_; }
  std::ostream& Diagnostics() override { return diagnostics_; }
  bool HandOver() override {
    if (!ff_) return true;
    {
      std::unique_lock<std::mutex> lk(mu_);
      cv_.wait(lk, [this] { return cancelled_ || park_at_ > at_ || go_; });
      if (cancelled_) throw Cancelled{};
      if (park_at_ > at_) {
        ++at_;
        return false;
      }
    }
    VirtualMachine::MusicHandOver m = ff_->TakeMusic();
    GoLive();
    ff_.reset();
    live_.SceneStarted(at_, scenes_);
    pool_.Note(at_);
    live_.TakeOver(std::move(m));
    return true;
  }
  void SceneStarted(size_t index, size_t count) override {
    scenes_ = count;
    if (!live_on_) return;
    live_.SceneStarted(index, count);
    pool_.Note(index);
  }

 private:
  void Body(const Demo& demo) {
    RunEnd end;
    try {
      if (first_ == 0) {
        WaitToPlay();
        GoLive();
      }
      end.code = demo(*this, *this);
    } catch (const SceneJump& j) {
      end.jump = true;
      end.target = j.target;
    } catch (const MachineExit& e) {
      end.code = e.code;
      end.reason = e.reason;
    } catch (const Cancelled&) {
    } catch (...) {
      end.failure = std::current_exception();
    }
    bool played;
    {
      std::lock_guard<std::mutex> lk(mu_);
      end_ = std::move(end);
      done_ = true;
      played = go_;
    }
    cv_.notify_all();
    if (played) pool_.Ended();
  }

  void CheckCancelled() {
    if (cancelled_.load(std::memory_order_relaxed)) throw Cancelled{};
  }

  // Parked at the start of the scene until played.
  void WaitToPlay() {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return go_ || cancelled_; });
    if (cancelled_) throw Cancelled{};
  }

  void GoLive() {
    // The demo waits on the sound's clock and renders ahead for it: it must not lag behind busy work.
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    std::ostream* err;
    {
      std::lock_guard<std::mutex> lk(mu_);
      err = err_;
      live_on_ = true;
    }
    held_lines_.Release(*err);
    live_.Adopt(core_);
    in_charge_ = &live_;
  }

  ParkedRuns& pool_;
  LiveSide& live_;
  const size_t first_;
  size_t at_;  // the scene it stands at or goes to next, unseen
  size_t park_at_;
  size_t scenes_ = 0;
  MachineCore core_;                    // the run's display, drawn on by whichever machine is in charge
  std::unique_ptr<VirtualMachine> ff_;  // the fast-forward's machine, until played
  Machine* in_charge_ = nullptr;        // ff_, or the live machine once played
  std::ostringstream no_console_;       // the demo's own words go to ConsoleWrite, not there
  NoSound no_sound_;
  std::string console_;  // what it wrote while unseen
  HeldLines held_lines_;
  std::ostream diagnostics_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool go_ = false, done_ = false;
  std::atomic<bool> cancelled_{false};
  bool live_on_ = false;  // only its own thread changes it, and only once played
  std::ostream* err_ = nullptr;
  RunEnd end_;
  std::thread thread_;
};

ParkedRuns::ParkedRuns(LiveSide& live, const Demo& demo, size_t scenes, std::ostream& err)
    : live_(live), demo_(demo), scenes_(scenes), err_(err) {}

ParkedRuns::~ParkedRuns() { runs_.clear(); }

void ParkedRuns::Note(size_t index) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    now_ = index;
    moved_ = true;
  }
  cv_.notify_all();
}

void ParkedRuns::Ended() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    ended_ = true;
  }
  cv_.notify_all();
}

std::unique_ptr<ParkedRuns::Run> ParkedRuns::Take(size_t scene) {
  auto best = runs_.end();
  for (auto it = runs_.begin(); it != runs_.end(); ++it) {
    size_t at = (*it)->ParkAt();
    if (at <= scene && (best == runs_.end() || at > (*best)->ParkAt())) best = it;
  }
  if (best == runs_.end()) return std::make_unique<Run>(*this, demo_, scene);
  std::unique_ptr<Run> run = std::move(*best);
  runs_.erase(best);
  run->Advance(scene);
  return run;
}

void ParkedRuns::Park(size_t now) {
  std::vector<std::unique_ptr<Run>> kept;
  std::vector<size_t> wanted;
  if (now >= 2) wanted.push_back(now - 1);
  if (now + 1 < scenes_) wanted.push_back(now + 1);
  // Those parked there already first, then the nearest before each sent on.
  for (size_t& w : wanted) {
    for (auto it = runs_.begin(); it != runs_.end(); ++it) {
      if ((*it)->ParkAt() != w) continue;
      kept.push_back(std::move(*it));
      runs_.erase(it);
      w = 0;
      break;
    }
  }
  for (size_t w : wanted) {
    if (w > 0) kept.push_back(Take(w));
  }
  runs_ = std::move(kept);  // the rest unwind
}

RunEnd ParkedRuns::Play(size_t first) {
  std::unique_ptr<Run> run = Take(first);
  {
    std::lock_guard<std::mutex> lk(mu_);
    ended_ = false;
    moved_ = false;
  }
  run->Go(err_);
  for (;;) {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return ended_ || moved_; });
    if (ended_) break;
    moved_ = false;
    const size_t now = now_;
    lk.unlock();
    Park(now);
  }
  return run->Finish();
}

}  // namespace platform::live
