// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/live/parked_runs.h"

#include <SDL.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>

#include <atomic>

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
// machine of its own, as fast as it can, and waits at the start of scene `first`;
// played, its calls go to the live machine, which shows its display.
class ParkedRuns::Run : public Machine, public LiveStart {
 public:
  Run(LiveSide& live, const Demo& demo, size_t first) : live_(live), first_(first), diagnostics_(&held_lines_) {
    if (first_ > 0) {
      ff_ = std::make_unique<VirtualMachine>(no_console_);
      ff_->SetAudioSink(&no_sound_);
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

  // Puts the run on the live machine and waits for its end.
  RunEnd Play(std::ostream& err) {
    std::unique_lock<std::mutex> lk(mu_);
    go_ = true;
    err_ = &err;
    cv_.notify_all();
    cv_.wait(lk, [this] { return done_; });
    if (!live_on_) {
      // It ended unseen, before its scene: what it would have said is said now.
      if (!console_.empty()) live_.ConsoleWrite(console_);
      held_lines_.Release(err);
    }
    return end_;
  }

  // --- Machine ---
  DisplayMemory& Screen() override { return screen_; }
  void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) override {
    dac_[3 * index] = r & 63;
    dac_[3 * index + 1] = g & 63;
    dac_[3 * index + 2] = b & 63;
  }
  void SetMode(uint8_t mode) override {
    if (live_on_) return live_.SetMode(mode);
    if (ff_) ff_->SetMode(mode);
    mode_ = mode;
    screen_.fill(0);
    dac_ = DefaultDac();
  }
  void WaitRetrace() override {
    if (live_on_) return live_.WaitRetrace();
    CheckCancelled();
    ff_->WaitRetrace();
  }
  uint8_t ReadKeyboardPort() override { return live_on_ ? live_.ReadKeyboardPort() : ff_->ReadKeyboardPort(); }
  void StartMusic(const std::string& path) override {
    if (live_on_) return live_.StartMusic(path);
    ff_->StartMusic(path);
  }
  MusicStatus PollMusic() override {
    if (live_on_) return live_.PollMusic();
    CheckCancelled();
    return ff_->PollMusic();
  }
  void StopMusic() override {
    if (live_on_) return live_.StopMusic();
    ff_->StopMusic();
  }
  bool MusicPlaying() const override { return live_on_ ? live_.MusicPlaying() : ff_->MusicPlaying(); }
  void ConsoleWrite(std::string_view text) override {
    if (live_on_) return live_.ConsoleWrite(text);
    console_ += text;
  }

  // --- LiveStart ---
  size_t FirstScene() const override { return first_; }
  std::ostream& Diagnostics() override { return diagnostics_; }
  void HandOver() override {
    if (!ff_) return;
    WaitToPlay();
    VirtualMachine::MusicHandOver m = ff_->TakeMusic();
    ff_.reset();
    GoLive();
    live_.SceneStarted(first_, scenes_);
    live_.TakeOver(mode_, std::move(m));
  }
  void SceneStarted(size_t index, size_t count) override {
    scenes_ = count;
    if (live_on_) live_.SceneStarted(index, count);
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
    std::lock_guard<std::mutex> lk(mu_);
    end_ = std::move(end);
    done_ = true;
    cv_.notify_all();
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
    live_.Adopt(screen_, dac_);
  }

  LiveSide& live_;
  const size_t first_;
  size_t scenes_ = 0;
  DisplayMemory screen_{};
  DacRegisters dac_{};
  uint8_t mode_ = kTextMode;
  std::unique_ptr<VirtualMachine> ff_;  // the fast-forward's machine, until played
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
    : live_(live), demo_(demo), err_(err) {
  parked_.resize(scenes);
  for (size_t i = 1; i < scenes; ++i) parked_[i] = Start(i);
}

ParkedRuns::~ParkedRuns() = default;

std::unique_ptr<ParkedRuns::Run> ParkedRuns::Start(size_t first) {
  return std::make_unique<Run>(live_, demo_, first);
}

RunEnd ParkedRuns::Play(size_t first) {
  std::unique_ptr<Run> run;
  if (first < parked_.size() && parked_[first]) {
    run = std::move(parked_[first]);
    parked_[first] = Start(first);  // the next jump there
  } else {
    run = Start(first);
  }
  return run->Play(err_);
}

}  // namespace platform::live
