// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/web/parked_runs.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>
#include <sstream>
#include <string>

#include "platform/interrupt.h"
#include "platform/virtual_machine.h"

namespace app::web {

namespace {

EM_JS(double, js_now_ms, (), { return performance.now(); });
EM_ASYNC_JS(void, js_rest, (double ms), { await FcPage.sleep(ms); });
EM_JS(void, js_parked, (int scene), { FcPage.parked(scene); });
EM_JS(void, js_all_parked, (), { FcPage.allParked(); });
EM_JS(void, js_jumped, (int scene, int parked), { FcPage.jumped(scene, !!parked); });

// The parked runs' turn at most, so that the run on show keeps every refresh, and
// their share of the page's time: the turn grows by this share of the time since the
// last one (a poll's short rest gives a short turn), up to kSliceMs.
constexpr double kSliceMs = 4;
constexpr double kShare = 0.5;
// A fast-forward to a scene no run was parked at gives the page a turn this often.
constexpr double kForwardTurnMs = 50;
// Each fiber's stacks: the C stack (the scenes' locals: 68 KB at most, measured through
// every scene) and Asyncify's record of the calls when it is swapped out.
constexpr size_t kCStack = 1 << 20;
constexpr size_t kAsyncStack = 64 << 10;
// Runs parked or on their way at most, beside the one on show: one a scene (the one
// at the scene on show kept for a jump back to its start). About 3 MB of WebAssembly
// memory each (50 MB with every scene parked, against 20 MB with the neighbours), so
// no fewer.
constexpr size_t kMostRuns = 11;

// A run given up unparked: unwinds through the demo's clean-up.
struct Cancelled {};
// The run on show jumps to `target`.
struct Jump {
  size_t target;
};

// Where the sound of a fast-forward goes: nowhere, but the virtual machine keeps what
// it rendered ahead for the hand-over.
class NoSound : public platform::AudioSink {
 public:
  void OnAudio(const int16_t*, size_t) override {}
};

}  // namespace

// One run of the demo on a fiber of its own. Until it is played it runs on a virtual
// machine of its own, unseen, and stands at the start of the scene it is to park at;
// played, its calls go to the machine on show, which shows its display.
class ParkedRuns::Run final : public platform::Machine {
 public:
  Run(ParkedRuns& pool, size_t first) : pool_(pool), first_(first), park_at_(first), config_(pool.config_) {
    config_.first_scene = first;
    if (first_ > 0) {
      ff_ = std::make_unique<platform::VirtualMachine>(no_console_, core_);
      ff_->SetAudioSink(&no_sound_);
      in_charge_ = ff_.get();
    }
    c_stack_ = static_cast<char*>(std::aligned_alloc(16, kCStack));
    async_stack_.resize(kAsyncStack);
    emscripten_fiber_init(&fiber_, &Run::Entry, this, c_stack_, kCStack, async_stack_.data(), async_stack_.size());
  }

  ~Run() override {
    // Unwound through the demo's clean-up, so that what it holds is freed; not while
    // an exception leaves the scheduler (the page's exception state is one for all).
    if (entered_ && !done_ && std::uncaught_exceptions() == 0) {
      cancelled_ = true;
      Enter(std::numeric_limits<double>::infinity());
    }
    std::free(c_stack_);
  }

  size_t ParkAt() const { return park_at_; }
  // Standing at the start of its scene, waiting to be played or sent on.
  bool Parked() const { return parked_ && park_at_ == scene_; }
  bool Done() const { return done_; }
  bool Shown() const { return shown_; }
  // Asleep in a wait of the web machine, for SleepMs().
  bool Asleep() const { return asleep_; }
  double SleepMs() const { return sleep_ms_; }

  // Goes on unseen to the start of a later scene and parks there instead.
  void Advance(size_t scene) {
    park_at_ = std::max(park_at_, scene);
    config_.first_scene = park_at_;
  }
  // Played once it stands at its scene (at once, from the top).
  void Go() {
    go_ = true;
    if (first_ == 0 && !shown_) ShowHere();
  }

  // Runs the fiber until it yields: asleep on show, its slice over (unseen, at
  // `until_ms`), parked, or done.
  void Enter(double until_ms) {
    until_ms_ = until_ms;
    entered_ = true;
    emscripten_fiber_swap(&pool_.main_, &fiber_);
  }

  struct End {
    bool jump = false;
    size_t target = 0;
    int code = 0;
    std::exception_ptr failure;
  };
  const End& Ended() const { return end_; }
  // What it said unseen, for a run that ended before its scene.
  const std::string& Said() const { return console_; }

  // --- Machine ---
  platform::DisplayMemory& Screen() override { return core_.Screen(); }
  void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) override { core_.WriteDac(index, r, g, b); }
  void SetMode(uint8_t mode) override {
    if (dropped_) return;
    in_charge_->SetMode(mode);
    Slice();
  }
  void WaitRetrace() override {
    if (dropped_) return;
    in_charge_->WaitRetrace();
    Slice();
  }
  uint8_t ReadKeyboardPort() override { return dropped_ ? 0 : in_charge_->ReadKeyboardPort(); }
  void StartMusic(const std::string& path) override {
    if (dropped_) return;
    Slice();  // loading the module is a step of its own
    in_charge_->StartMusic(path);
  }
  platform::MusicStatus PollMusic() override {
    if (dropped_) return {};
    platform::MusicStatus s = in_charge_->PollMusic();
    Slice();
    return s;
  }
  void StopMusic() override {
    if (!dropped_) in_charge_->StopMusic();
  }
  bool MusicPlaying() const override { return !dropped_ && in_charge_->MusicPlaying(); }
  void ConsoleWrite(std::string_view text) override {
    if (dropped_) return;
    if (shown_) return in_charge_->ConsoleWrite(text);
    console_ += text;
    Slice();  // the title card's precalculation writes its progress
  }

 private:
  static void Entry(void* self) { static_cast<Run*>(self)->Body(); }

  void Body() {
    try {
      end_.code = frame::RunDemo(*this, config_, pool_.scenes_,
                                 [this](size_t i, const char* name) { OnScene(i, name); });
    } catch (const Jump& j) {
      end_.jump = true;
      end_.target = j.target;
    } catch (const platform::MachineExit& e) {
      end_.code = e.code;  // Q: the music is stopped and text mode is back
    } catch (const Cancelled&) {
    } catch (...) {
      end_.failure = std::current_exception();
    }
    done_ = true;
    dropped_ = true;
    // A fiber's entry never returns: the scheduler frees it.
    for (;;) Yield();
  }

  void Yield() { emscripten_fiber_swap(&fiber_, &pool_.main_); }

  // Unseen: the scheduler's again once the slice is over. Never while an exception
  // unwinds the run (the page's exception state is one for all fibers).
  void Slice() {
    if (shown_ || dropped_ || js_now_ms() < until_ms_) return;
    if (std::uncaught_exceptions() > 0 || std::current_exception()) return;
    Yield();
    CheckCancelled();
  }

  void CheckCancelled() {
    if (!cancelled_) return;
    dropped_ = true;
    throw Cancelled{};
  }

  // Scene `index` begins.
  void OnScene(size_t index, const char* name) {
    scene_ = index;
    if (!shown_) {
      if (index < park_at_) return;  // unseen on
      for (;;) {
        if (park_at_ > index) {  // sent on
          parked_ = false;
          return;
        }
        if (go_) break;
        if (!parked_) js_parked(static_cast<int>(index));
        parked_ = true;
        Yield();
        CheckCancelled();
      }
      parked_ = false;
      HandOver();
    }
    pool_.now_ = index;
    pool_.moved_ = true;
    pool_.on_scene_(index, name);
  }

  // Goes on from here on show, its display on the page.
  void ShowHere() {
    shown_ = true;
    in_charge_ = &pool_.shown_;
    pool_.web_.Adopt(&core_);
    pool_.web_.SetTurn([this](double ms) { Rest(ms); });
  }

  // Played at its scene: on show from the very sample the virtual clock reached.
  void HandOver() {
    platform::VirtualMachine::MusicHandOver m = ff_->TakeMusic();
    ShowHere();
    pool_.web_.Resume(std::move(m.player), m.at, std::move(m.ahead), std::move(m.rows));
    ff_.reset();
  }

  // A wait on show lets time pass: the scheduler sleeps for it (and gives the parked
  // runs their turn meanwhile). A jump asked for meanwhile ends the run here.
  void Rest(double ms) {
    sleep_ms_ = ms;
    asleep_ = true;
    Yield();
    asleep_ = false;
    CheckCancelled();
    const long target = pool_.web_.TakeJump(scene_, pool_.scenes_.size());
    if (target < 0) return;
    dropped_ = true;  // its clean-up reaches nothing on show
    throw Jump{static_cast<size_t>(target)};
  }

  ParkedRuns& pool_;
  const size_t first_;
  size_t park_at_;
  frame::DemoConfig config_;  // first_scene: the scene it is to be seen from
  platform::MachineCore core_;  // its display, drawn on by whichever machine is in charge
  std::unique_ptr<platform::VirtualMachine> ff_;  // the fast-forward's machine, until played
  platform::Machine* in_charge_ = nullptr;        // ff_, or the machine on show once played
  std::ostringstream no_console_;                 // the demo's own words go to ConsoleWrite
  NoSound no_sound_;
  std::string console_;  // what it wrote unseen

  emscripten_fiber_t fiber_;
  char* c_stack_ = nullptr;
  std::vector<char> async_stack_;
  double until_ms_ = 0;
  double sleep_ms_ = 0;
  size_t scene_ = 0;
  bool entered_ = false, shown_ = false, go_ = false, parked_ = false, asleep_ = false;
  bool cancelled_ = false, dropped_ = false, done_ = false;
  End end_;
};

ParkedRuns::ParkedRuns(platform::WebMachine& web, platform::Machine& shown, const frame::DemoConfig& config,
                       const std::vector<frame::Scene>& scenes, SceneShown on_scene)
    : web_(web), shown_(shown), config_(config), scenes_(scenes), on_scene_(std::move(on_scene)),
      main_async_stack_(kAsyncStack) {
  emscripten_fiber_init_from_current_context(&main_, main_async_stack_.data(), main_async_stack_.size());
}

ParkedRuns::~ParkedRuns() {
  web_.Adopt(nullptr);
  runs_.clear();
}

std::unique_ptr<ParkedRuns::Run> ParkedRuns::Take(size_t scene, size_t spare) {
  auto best = runs_.end();
  for (auto it = runs_.begin(); it != runs_.end(); ++it) {
    size_t at = (*it)->ParkAt();
    if (spare > 0 && at == spare) continue;
    if (at <= scene && (best == runs_.end() || at > (*best)->ParkAt())) best = it;
  }
  if (best == runs_.end()) {
    if (scene > 0) ++stats_.runs;
    return std::make_unique<Run>(*this, scene);
  }
  std::unique_ptr<Run> run = std::move(*best);
  runs_.erase(best);
  run->Advance(scene);
  return run;
}

bool ParkedRuns::Neighbour(size_t scene) const { return scene == now_ + 1 || (now_ >= 2 && scene == now_ - 1); }

void ParkedRuns::Park(size_t now) {
  all_parked_told_ = false;
  const size_t after = now + 1 < scenes_.size() ? now + 1 : 0, before = now >= 2 ? now - 1 : 0;
  auto has = [&](size_t w) {
    return std::any_of(runs_.begin(), runs_.end(), [&](const auto& r) { return r->ParkAt() == w; });
  };
  // PageDown's first; a missing neighbour sends on the nearest run before it (a run
  // parked elsewhere is parked again from the top later), never the other's.
  if (after > 0 && !has(after)) runs_.push_back(Take(after, before));
  if (before > 0 && !has(before)) runs_.push_back(Take(before, after));
  stats_.most_runs = std::max(stats_.most_runs, static_cast<int>(runs_.size()));
}

ParkedRuns::Run* ParkedRuns::NextToWork() {
  Run* next = nullptr;
  size_t rank = std::numeric_limits<size_t>::max();
  // The neighbours first, then the nearest scenes ahead, then the nearest behind.
  auto rank_of = [&](size_t s) {
    if (Neighbour(s)) return size_t{0};
    return s > now_ ? s - now_ : scenes_.size() + (now_ - s);
  };
  for (auto& run : runs_) {
    if (run->Parked() || run->Done()) continue;
    if (rank_of(run->ParkAt()) < rank) {
      rank = rank_of(run->ParkAt());
      next = run.get();
    }
  }
  if (next || runs_.size() >= kMostRuns) return next;
  // One scene at a time: the nearest with no run at all gets one from the top.
  size_t want = 0;
  for (size_t s = 1; s < scenes_.size(); ++s) {
    if (s == now_ || rank_of(s) >= rank) continue;
    if (std::any_of(runs_.begin(), runs_.end(), [&](const auto& r) { return r->ParkAt() == s; })) continue;
    rank = rank_of(s);
    want = s;
  }
  if (want == 0) return nullptr;
  ++stats_.runs;
  runs_.push_back(std::make_unique<Run>(*this, want));
  stats_.most_runs = std::max(stats_.most_runs, static_cast<int>(runs_.size()));
  return runs_.back().get();
}

bool ParkedRuns::AllParked() const {
  for (size_t s = 1; s < scenes_.size(); ++s) {
    if (s == now_) continue;
    if (std::none_of(runs_.begin(), runs_.end(), [&](const auto& r) { return r->Parked() && r->ParkAt() == s; }))
      return false;
  }
  return true;
}

void ParkedRuns::WorkParked(double until_ms) {
  while (Run* run = NextToWork()) {
    const double from = js_now_ms();
    if (from >= until_ms) break;
    run->Enter(until_ms);
    const double took = js_now_ms() - from;
    ++stats_.slices;
    stats_.ms += took;
    stats_.longest_ms = std::max(stats_.longest_ms, took);
  }
  if (!all_parked_told_ && AllParked()) {
    all_parked_told_ = true;
    js_all_parked();
  }
}

int ParkedRuns::Play(size_t first) {
  std::unique_ptr<Run> shown = Take(first);
  shown->Go();
  for (;;) {
    const double entered = js_now_ms();
    shown->Enter(shown->Shown() ? std::numeric_limits<double>::infinity() : entered + kForwardTurnMs);
    if (shown->Done()) {
      Run::End end = shown->Ended();
      web_.SetTurn([](double ms) { js_rest(ms); });
      if (!shown->Shown() && !shown->Said().empty()) web_.ConsoleWrite(shown->Said());
      if (!end.jump) {
        web_.Adopt(nullptr);
        if (end.failure) std::rethrow_exception(end.failure);
        return end.code;
      }
      web_.Drop();
      shown.reset();
      auto at = std::find_if(runs_.begin(), runs_.end(),
                             [&](const auto& r) { return r->Parked() && r->ParkAt() == end.target; });
      const bool parked = at != runs_.end();
      ++(parked ? stats_.parked_jumps : stats_.forwarded_jumps);
      js_jumped(static_cast<int>(end.target), parked ? 1 : 0);
      shown = Take(end.target);
      shown->Go();
      continue;
    }
    if (!shown->Shown()) {
      js_rest(0);  // on its way to its scene: the page has its turn
      continue;
    }
    // Asleep on show: the parked runs' turn first, then the page's. None after a long
    // stretch of work on show (a scene's set-up), nor as a scene begins (a jump's first
    // frame): the page draws first, and the runs go on to the new neighbours at the
    // turn after.
    const double now = js_now_ms(), wake = now + shown->SleepMs();
    if (credit_at_ms_ >= 0) credit_ms_ = std::min(kSliceMs, credit_ms_ + kShare * (now - credit_at_ms_));
    if (now - entered > kSliceMs) credit_ms_ = 0;
    if (moved_) {
      moved_ = false;
      park_due_ = true;
      credit_ms_ = 0;
    } else if (park_due_) {
      park_due_ = false;
      Park(now_);
    }
    if (credit_ms_ > 0.5) WorkParked(now + credit_ms_);
    credit_at_ms_ = js_now_ms();
    credit_ms_ = std::max(0.0, credit_ms_ - (credit_at_ms_ - now));
    js_rest(std::max(0.0, wake - js_now_ms()));
  }
}

}  // namespace app::web
