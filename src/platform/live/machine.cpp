// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/live/machine.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/exit_codes.h"
#include "platform/interrupt.h"
#include "platform/pace.h"
#include "platform/live/parked_runs.h"
#include "platform/live/sound.h"
#include "platform/live/sync_report.h"
#include "platform/live/window.h"
#include "platform/machine_core.h"
#include "platform/module_player.h"
#include "platform/virtual_machine.h"
#include "platform/os.h"

namespace platform {

namespace {

std::string NoDisplayMessage(const std::string& why) {
  return "cannot open a display (" + why + "); run with --record FILE or --headless to play without one";
}

int64_t SamplesIn(int64_t ns) { return ns * kSampleRate / 1'000'000'000; }
int64_t NsOf(int64_t samples) { return samples * 1'000'000'000 / kSampleRate; }

void SleepNs(int64_t ns) { os::SleepNs(ns); }

using live::LiveSide;
using live::Shared;

// ---------------------------------------------------------------------------
// The demo thread's side.

class LiveMachine : public LiveSide {
 public:
  LiveMachine(Shared& shared, LiveSound& sound, std::ostream& out, bool sync_report, bool words_in_title,
              bool keep_window)
      : shared_(shared),
        sound_(sound),
        out_(out),
        sync_(sync_report),
        words_in_title_(words_in_title),
        keep_window_(keep_window),
        boot_ns_(SteadyNowNs()) {}

  DisplayMemory& Screen() override { return core_->Screen(); }

  void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) override { core_->WriteDac(index, r, g, b); }

  void SetMode(uint8_t mode) override {
    if (jumping_) {
      // A run unwinding for a jump: the window keeps its picture for the next one.
    } else if (mode == kGraphicsMode && !window_) {
      CheckExit();
      OpenWindow();
      if (!started_) pace_.Set(Now());
      core_->RestartRetraces(pace_.Time() / kSamplesPerRetrace);
    } else if (mode != kGraphicsMode && window_ && !keep_window_) {
      Ask(Shared::Request::kClose);
      window_ = false;
    }
    core_->SetMode(mode);
  }

  void WaitRetrace() override {
    CheckExit();
    // The retrace after the virtual time: at once when the clock is past it already.
    const int64_t at = pace_.NextRetrace(Now());
    Sleep(at);
    pace_.Reach(at);
    PublishDue(at);
  }

  uint8_t ReadKeyboardPort() override { return shared_.port.Read(); }

  void StartMusic(const std::string& path) override {
    auto player = std::make_unique<ModulePlayer>();
    player->Load(path);
    sound_.Start(std::move(player));
    started_ = true;
    playing_ = true;
    pace_ = VirtualPace{};  // module sample 0 is now; the waits before it do not count
    core_->RestartRetraces(0);
    sync_.Restart();
  }

  MusicStatus PollMusic() override {
    CheckExit();
    if (!started_) return {};
    if (MusicError e{0}; playing_ && sound_.Failed(&e)) {
      StopMusic();
      throw e;  // the player failed on the audio thread: a kit error of the run
    }
    // The poll the virtual machine would make next, 63 samples on: behind the clock,
    // the polls answer at once until they have caught up.
    const int64_t at = pace_.NextPoll(Now());
    // It answers when the clock reaches that instant, the row heard then: a waiting
    // loop of polls rests between them rather than spin a core.
    Sleep(at);
    if (playing_) sound_.RenderThrough(at);
    LiveSound::Lookup l = Look(at);
    pace_.Reach(at);
    sync_.Polled(l.index, l.sample, at, Now(), playing_);
    PublishDue(at);
    return l.status;
  }

  void StopMusic() override {
    if (!playing_) return;
    stop_t_ = pace_.Time();
    sound_.Stop(jumping_);  // for a jump the device goes on: the next scene's sound follows at once
    playing_ = false;
    shared_.port.ReleaseEsc();  // the demo has acted on any Esc it was shown
  }

  bool MusicPlaying() const override { return playing_; }

  void Adopt(MachineCore& display) override { core_ = &display; }

  void TakeOver(VirtualMachine::MusicHandOver m) override {
    // The music of a run left for a jump has stopped; the window keeps its last picture.
    StopMusic();
    jumping_ = false;
    if (core_->Mode() == kGraphicsMode && !window_) OpenWindow();
    if (jumped_ && scene_ < scene_names_.size()) {
      std::lock_guard<std::mutex> lk(shared_.mu);
      shared_.note = scene_names_[scene_];
      ++shared_.note_seq;
    }
    if (jumped_) jump_from_ns_ = jump_key_ns_;
    jumped_ = false;
    // The virtual machine's time goes on from there, and so do its frames.
    pace_.Set(m.at);
    core_->RestartRetraces(m.at / kSamplesPerRetrace, true);
    sync_.Restart();
    if (!m.player) return;
    RowStart heard{m.at, 0, 0};
    for (const RowStart& r : m.rows) {
      if (r.sample <= m.at) heard.position = r.position, heard.row = r.row;
    }
    sync_.Resumed(heard, sound_);
    sound_.Resume(std::move(m.player), m.at, std::move(m.ahead), std::move(m.rows));
    started_ = true;
    playing_ = true;
  }

  void SetSceneNames(std::vector<std::string> names) { scene_names_ = std::move(names); }

  void SceneStarted(size_t index, size_t count) override {
    scene_ = index;
    scenes_ = count;
  }

  void ConsoleWrite(std::string_view text) override {
    out_ << text;
    out_.flush();
    if (words_in_title_) console_text_ += text;
  }

  std::string SyncReport() { return sync_.Text(pace_, sound_); }

 private:
  int64_t Now() {
    // Before the module starts, retraces still come 70 times a second.
    return started_ ? sound_.Played() : SamplesIn(SteadyNowNs() - boot_ns_);
  }

  LiveSound::Lookup Look(int64_t t) { return sound_.At(playing_ ? t : stop_t_); }

  void CheckExit() {
    if (shared_.closed.load()) throw MachineExit{kExitAborted, ""};
    CheckInterrupt();
    // Jumps wait while a run unwinds or waits for its scene; the keys pressed meanwhile add up.
    if (jumping_ || scenes_ == 0) return;
    int delta = shared_.jump.exchange(0);
    if (delta == 0) return;
    jump_key_ns_ = shared_.jump_key_ns.load();
    long target = std::clamp<long>(static_cast<long>(scene_) + delta, 1, static_cast<long>(scenes_) - 1);
    if (delta > 0 && static_cast<size_t>(target) == scene_) return;  // nothing after the last scene
    jumping_ = true;
    jumped_ = true;
    throw SceneJump{static_cast<size_t>(target)};
  }

  void OpenWindow() {
    if (words_in_title_) {
      // The words as a line: the dots of the precalculation's progress left out.
      std::string words;
      bool gap = false;
      for (char c : console_text_) {
        if (c == '.') continue;
        if (std::isspace(static_cast<unsigned char>(c))) {
          gap = !words.empty();
          continue;
        }
        if (gap) words += ' ';
        gap = false;
        words += c;
      }
      std::lock_guard<std::mutex> lk(shared_.mu);
      shared_.title_words = words;
    }
    std::string error = Ask(Shared::Request::kOpen);
    if (!error.empty()) throw MachineExit{kExitNoDisplay, NoDisplayMessage(error)};
    window_ = true;
  }

  void Sleep(int64_t sample) {
    SleepUntil(
        sample,
        [this] {
          CheckExit();
          return Now();
        },
        // Short steps at most, so a stalled clock or a closed window is noticed, and a jump
        // key within a fraction of a frame.
        [](int64_t left) { SleepNs(std::min<int64_t>(NsOf(left) + 1000, 2'000'000)); });
  }

  // The frame of the retrace instant the virtual time `t` reached, as the screen stands.
  void PublishDue(int64_t t) {
    core_->PublishDue(t / kSamplesPerRetrace, [this](int64_t k, MachineCore::Changed changed) {
      {
        std::lock_guard<std::mutex> lk(shared_.mu);
        shared_.frame = k;  // unchanged: the same picture, a later frame
        if (!changed) return;
        shared_.screen = core_->Screen();
        shared_.dac = core_->Dac();
        ++shared_.seq;
      }
      shared_.Wake();
      if (jump_from_ns_ > 0) {
        // The jump's scene is on its way to the window.
        sync_.Jumped(scene_, static_cast<double>(SteadyNowNs() - jump_from_ns_) / 1e6);
        jump_from_ns_ = 0;
      }
    });
  }

  // A request that only the main thread can carry out; returns its error, "" if done.
  std::string Ask(Shared::Request request) {
    std::unique_lock<std::mutex> lk(shared_.mu);
    shared_.request = request;
    shared_.request_done = false;
    shared_.request_error.clear();
    shared_.Wake();
    shared_.cv.wait(lk, [this] { return shared_.request_done; });
    shared_.request = Shared::Request::kNone;
    return shared_.request_error;
  }

  Shared& shared_;
  LiveSound& sound_;
  std::ostream& out_;
  live::SyncReport sync_;
  const bool words_in_title_;
  std::string console_text_;  // what the demo wrote to the console, for the title
  const bool keep_window_;
  const int64_t boot_ns_;

  // The display of the run on the machine: its own until a run is put on it.
  MachineCore own_core_;
  MachineCore* core_ = &own_core_;
  bool started_ = false;
  bool playing_ = false;
  int64_t stop_t_ = 0;

  VirtualPace pace_;  // the virtual machine's time for the same waits and polls

  bool window_ = false;
  bool jumping_ = false;
  bool jumped_ = false;  // the next hand-over names its scene
  std::vector<std::string> scene_names_;
  size_t scene_ = 0, scenes_ = 0;
  int64_t jump_key_ns_ = 0;   // when the key of the jump under way came
  int64_t jump_from_ns_ = 0;  // the same, until the scene's first frame is published
};

}  // namespace

int RunLive(const LiveConfig& config, std::ostream& out, std::ostream& err,
            const std::function<int(Machine&, LiveStart&)>& demo) {
  // Ctrl+C stays ours: the demo sees it at its next wait and unwinds.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // On a scaled Windows desktop: window sizes in points and drawing in real pixels, as
  // SDL_WINDOW_ALLOW_HIGHDPI gives elsewhere (the manifest declares the awareness too).
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "1");
  os::QuietLibraryChatter();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    err << "firechronicle: " << NoDisplayMessage(SDL_GetError()) << "\n";
    return kExitNoDisplay;
  }
  // Without DISPLAY, SDL quietly falls back to drivers that show nothing.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) &&
      !std::getenv("SDL_VIDEODRIVER")) {
    SDL_Quit();
    err << "firechronicle: " << NoDisplayMessage("none found") << "\n";
    return kExitNoDisplay;
  }
  bool audio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;

  int code = 0;
  std::string reason;
  std::exception_ptr failure;
  {
    Shared shared;
    shared.wake_event = SDL_RegisterEvents(1);
    shared.port.LatchEsc(!config.exact_keys);
    LiveSound sound(audio);
    shared.sound = &sound;
    sound.SetGain(config.volume * 256 / 100);
    const char* audio_driver = audio ? SDL_GetCurrentAudioDriver() : nullptr;
    if (!sound.HasDevice() && !(audio_driver && std::strcmp(audio_driver, "dummy") == 0)) {
      // The dummy driver is silence asked for; anything else is a missing device.
      err << "firechronicle: no sound device; the demo plays silently\n";
      err.flush();
    }
    LiveMachine machine(shared, sound, out, config.sync_report, config.words_in_title, config.keep_window);
    machine.SetSceneNames(config.scene_names);
    std::thread runner([&] {
      // Each run on a thread of its own, the later starts parked at their scenes already.
      live::ParkedRuns runs(machine, demo, config.scene_names.size(), err);
      for (size_t first = config.first_scene;;) {
        live::RunEnd end = runs.Play(first);
        if (end.jump) {
          first = end.target;
          continue;
        }
        code = end.code;
        reason = end.reason;
        failure = end.failure;
        break;
      }
      {
        std::lock_guard<std::mutex> lk(shared.mu);
        shared.demo_done = true;
      }
      shared.Wake();
    });
    live::ServeWindow(shared, config, err);
    runner.join();
    if (config.sync_report) {
      out << machine.SyncReport();
      out.flush();
    }
  }
  SDL_Quit();
  if (failure) std::rethrow_exception(failure);
  if (!reason.empty()) err << "firechronicle: " << reason << "\n";
  return code;
}

}  // namespace platform
