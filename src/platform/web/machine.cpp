// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/web/machine.h"

#include <emscripten.h>

#include <algorithm>

#include "platform/exit_codes.h"
#include "platform/interrupt.h"
#include "platform/keys.h"
#include "platform/key_table.h"

namespace platform {

namespace {

// What the module player renders ahead of the clock: the page hears it only after a
// wait or a poll has handed it over, so it must outlast the longest stretch of work.
constexpr int64_t kLookahead = kSampleRate / 4;
// The page's sound gave no sign of life for this long: it plays silently from then on.
constexpr double kSilentAfterMs = 250;

WebMachine* g_current = nullptr;

int64_t SamplesIn(double ms) { return static_cast<int64_t>(ms * kSampleRate / 1000); }

// The page's side (page.js); all of it on the page's one thread.
EM_JS(double, js_page_ms, (), { return FcPage.pageMs(); });
EM_JS(void, js_mode, (int mode), { FcPage.mode(mode); });
EM_JS(void, js_console, (const char* text, int len), {
  FcPage.console(String.fromCharCode.apply(null, HEAPU8.subarray(text, text + len)));
});
// The page applies the colour registers itself (on the GPU where it can): the screen's
// bytes and the registers go as they are, each only when it changed.
EM_JS(void, js_present, (const uint8_t* screen, const uint8_t* dac, double k), {
  FcPage.present(screen ? HEAPU8.subarray(screen, screen + 320 * 200) : null, dac ? HEAPU8.subarray(dac, dac + 768) : null, k);
});
EM_JS(int, js_sound_start, (), { return FcPage.soundStart() ? 1 : 0; });
EM_JS(void, js_sound_feed, (const int16_t* pcm, int frames), {
  FcPage.soundFeed(HEAP16.subarray(pcm >> 1, (pcm >> 1) + 2 * frames));
});
EM_JS(double, js_sound_heard, (), { return FcPage.soundHeard(); });
EM_JS(void, js_sound_stop, (), { FcPage.soundStop(); });
// The browser's turn: the demo's stack is unwound here and rewound when the time is up.
EM_ASYNC_JS(void, js_sleep, (double ms), { await FcPage.sleep(ms); });

}  // namespace

WebMachine::WebMachine(bool exact_keys)
    : exact_keys_(exact_keys), boot_ms_(js_page_ms()), last_turn_ms_(boot_ms_) {
  turn_ = [](double ms) { js_sleep(ms); };
  g_current = this;
}

void WebMachine::Adopt(MachineCore* display) {
  core_ = display ? display : &own_core_;
  if (!display) return;
  if (core_->Mode() != page_mode_) {
    js_mode(core_->Mode());
    page_mode_ = core_->Mode();
  }
  core_->ShowAfresh();
}

long WebMachine::TakeJump(size_t now, size_t count) {
  const int delta = jump_delta_, to = jump_to_;
  jump_delta_ = 0;
  jump_to_ = -1;
  if ((delta == 0 && to < 0) || count < 2) return -1;
  const long from = to >= 0 ? to : static_cast<long>(now);
  const long target = std::clamp<long>(from + delta, 1, static_cast<long>(count) - 1);
  if (to < 0 && delta > 0 && static_cast<size_t>(target) == now) return -1;  // nothing after the last scene
  return target;
}

void WebMachine::Drop() {
  if (playing_) js_sound_stop();
  player_.reset();
  playing_ = false;
  audio_ = false;
  Adopt(nullptr);
}

WebMachine::~WebMachine() {
  if (playing_) js_sound_stop();
  if (g_current == this) g_current = nullptr;
}

WebMachine* WebMachine::Current() { return g_current; }

void WebMachine::KeyDown(uint8_t make_code, bool repeat) {
  if (repeat) return;
  esc_.Event(make_code);
  level_ = make_code;
}

void WebMachine::KeyUp(uint8_t make_code) { level_ = static_cast<uint8_t>(make_code | kBreak); }

void WebMachine::FocusLost() {
  if (level_ != 0 && (level_ & kBreak) == 0) level_ = static_cast<uint8_t>(level_ | kBreak);
}

void WebMachine::SetMode(uint8_t mode) {
  if (mode == kGraphicsMode && core_->Mode() != kGraphicsMode) {
    pace_.Set(Now());
    core_->RestartRetraces(pace_.Time() / kSamplesPerRetrace);
  }
  if (mode != core_->Mode() || mode != page_mode_) {
    js_mode(mode);  // the page starts again from a black picture
    page_mode_ = mode;
    core_->ShowAfresh();
  }
  core_->SetMode(mode);
}

int64_t WebMachine::Now() {
  double now = js_page_ms();
  if (!started_) {
    // Before the module starts, retraces still come 70 times a second.
    return SamplesIn(now - boot_ms_);
  }
  if (audio_) {
    // The page answers the samples heard, or -1: the sound failed; -2: paused while
    // the page is hidden; -3: no news from the sound yet.
    double heard = js_sound_heard();
    if (heard >= 0 || heard == -2) last_heard_ms_ = now;
    if (heard >= 0) played_ = std::max(played_, heard_base_ + static_cast<int64_t>(heard));
    if (heard == -1 || now - last_heard_ms_ > kSilentAfterMs) {
      audio_ = false;
      steady_base_ = played_;
      steady_t0_ms_ = now;
    }
    if (audio_) return played_;
  }
  played_ = std::max(played_, steady_base_ + SamplesIn(now - steady_t0_ms_));
  return played_;
}

void WebMachine::RenderAhead() {
  if (!player_) return;
  int64_t until = Now() + kLookahead;
  while (player_->Rendered() <= until) {
    ModulePlayer::Tick tick = player_->RenderTick();
    if (tick.row_start) rows_.push_back({tick.start, tick.position, tick.row});
    if (audio_) pcm_.insert(pcm_.end(), tick.pcm, tick.pcm + 2 * tick.samples);
  }
  if (!pcm_.empty()) {
    js_sound_feed(pcm_.data(), static_cast<int>(pcm_.size() / 2));
    pcm_.clear();
  }
}

void WebMachine::Sleep(int64_t sample) {
  if (sample <= early_until_) return;
  SleepUntil(
      sample,
      [this] {
        if (quit_) throw MachineExit{kExitAborted, ""};
        RenderAhead();
        return Now();
      },
      [this](int64_t left) {
        turn_(static_cast<double>(left) * 1000 / kSampleRate);
        last_turn_ms_ = js_page_ms();
      });
}

void WebMachine::WaitRetrace() {
  int64_t at = pace_.NextRetrace(Now());
  Sleep(at);
  pace_.Reach(at);
  PublishDue(at / kSamplesPerRetrace);
}

MusicStatus WebMachine::StatusAt(int64_t t, int64_t* index) const {
  auto it = std::upper_bound(rows_.begin(), rows_.end(), t,
                             [](int64_t v, const RowStart& r) { return v < r.sample; });
  if (it == rows_.begin()) {
    *index = -1;
    return {};
  }
  --it;
  *index = it - rows_.begin();
  return {it->position, it->row};
}

MusicStatus WebMachine::PollMusic() {
  if (!started_) return {};
  RenderAhead();
  // The poll the virtual machine would make next, 63 samples on, whatever the clock:
  // behind it, the polls come back at once until they have caught up.
  int64_t at = pace_.NextPoll(Now());
  int64_t index = -1;
  MusicStatus s = StatusAt(playing_ ? at : stop_t_, &index);
  if (index == last_index_) {
    // Nothing new: the page has its turn while the clock reaches the poll's moment.
    Sleep(at);
  }
  pace_.Reach(at);
  last_index_ = index;
  PublishDue(at / kSamplesPerRetrace);
  return s;
}

void WebMachine::StartMusic(const std::string& path) {
  auto player = std::make_unique<ModulePlayer>();
  player->Load(path);
  player_ = std::move(player);
  rows_.clear();
  pcm_.clear();
  audio_ = js_sound_start() != 0;
  started_ = true;
  playing_ = true;
  played_ = 0;
  heard_base_ = 0;
  steady_base_ = 0;
  steady_t0_ms_ = last_heard_ms_ = js_page_ms();
  pace_.Set(0);
  core_->RestartRetraces(0);
  last_index_ = -1;
  RenderAhead();
}

void WebMachine::Resume(std::unique_ptr<ModulePlayer> player, int64_t at, std::vector<int16_t> ahead,
                        std::vector<RowStart> rows) {
  pace_.Set(at);
  core_->RestartRetraces(at / kSamplesPerRetrace, true);
  last_index_ = -1;
  if (!player) return;
  player_ = std::move(player);
  rows_ = std::move(rows);
  audio_ = js_sound_start() != 0;
  pcm_ = audio_ ? std::move(ahead) : std::vector<int16_t>{};
  started_ = true;
  playing_ = true;
  played_ = heard_base_ = steady_base_ = at;
  steady_t0_ms_ = last_heard_ms_ = js_page_ms();
  early_until_ = (at / kSamplesPerRetrace + 1) * kSamplesPerRetrace;
  RenderAhead();
}

void WebMachine::StopMusic() {
  if (!playing_) return;
  stop_t_ = pace_.Time();
  js_sound_stop();
  player_.reset();
  playing_ = false;
  esc_.Release();  // the demo has acted on any Esc it was shown
  // The clock goes on steadily from where the sound was.
  audio_ = false;
  steady_base_ = played_;
  steady_t0_ms_ = js_page_ms();
}

void WebMachine::ConsoleWrite(std::string_view text) {
  js_console(text.data(), static_cast<int>(text.size()));
  // The page shows it only once it has its turn: give it one when the demo has not
  // waited for a while, so that progress shows while the work goes on.
  double now = js_page_ms();
  if (now - last_turn_ms_ > 50) {
    turn_(0);
    last_turn_ms_ = js_page_ms();
  }
}

void WebMachine::PublishDue(int64_t k) {
  core_->PublishDue(k, [this](int64_t k, MachineCore::Changed changed) {
    const DisplayMemory& screen = core_->Screen();
    const DacRegisters& dac = core_->Dac();
    for (FrameSink* sink : sinks_) sink->OnFrame(k, screen, dac);
    // The page is given what changed (nothing when the same picture is still on time).
    js_present(changed.screen ? screen.data() : nullptr, changed.dac ? dac.data() : nullptr,
               static_cast<double>(k));
  });
}

}  // namespace platform

// The page's key events (page.js), between runs too, when there is no machine.
extern "C" EMSCRIPTEN_KEEPALIVE void fc_key(const char* code, int down, int repeat) {
  platform::WebMachine* m = platform::WebMachine::Current();
  if (!m) return;
  uint8_t c = platform::Set1CodeOfDomCode(code ? code : "");
  if (down) m->KeyDown(c, repeat != 0);
  else m->KeyUp(c);
}

// PageDown (+1), PageUp (-1), or a chapter chosen during a run (scene >= 0).
extern "C" EMSCRIPTEN_KEEPALIVE void fc_jump(int delta, int scene) {
  platform::WebMachine* m = platform::WebMachine::Current();
  if (!m) return;
  if (scene >= 0) m->JumpTo(scene);
  else m->Jump(delta);
}

extern "C" EMSCRIPTEN_KEEPALIVE void fc_quit() {
  if (platform::WebMachine* m = platform::WebMachine::Current()) m->Quit();
}

extern "C" EMSCRIPTEN_KEEPALIVE void fc_focus_lost() {
  if (platform::WebMachine* m = platform::WebMachine::Current()) m->FocusLost();
}

// The demo's clock in samples, for the page's own frame statistics; -1 between runs.
extern "C" EMSCRIPTEN_KEEPALIVE double fc_clock() {
  platform::WebMachine* m = platform::WebMachine::Current();
  return m ? static_cast<double>(m->Now()) : -1;
}
