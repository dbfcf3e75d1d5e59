// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/virtual_machine.h"

#include <algorithm>

#include "platform/exit_codes.h"
#include "platform/interrupt.h"

namespace platform {

VirtualMachine::VirtualMachine(std::ostream& console) : console_(console), core_(own_core_) {}

VirtualMachine::VirtualMachine(std::ostream& console, MachineCore& display) : console_(console), core_(display) {}

VirtualMachine::~VirtualMachine() = default;

void VirtualMachine::AddKeyPress(uint8_t make_code, int64_t t, int64_t hold) {
  keys_.push_back({t, make_code});
  keys_.push_back({t + hold, static_cast<uint8_t>(make_code | kBreak)});
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.t < b.t; });
}

void VirtualMachine::SetMode(uint8_t mode) {
  if (core_.Mode() == kGraphicsMode && mode != kGraphicsMode) FlushAudio();
  core_.SetMode(mode);
}

void VirtualMachine::TakeFrame(int64_t k) {
  ++frames_taken_;
  if (held_) return;
  for (FrameSink* sink : frame_sinks_) sink->OnFrame(k, core_.Screen(), core_.Dac());
}

void VirtualMachine::AdvanceTo(int64_t t) {
  // Frames are taken at every retrace instant that t reaches or passes, while the
  // graphics mode is on.
  int64_t first = t_ / kSamplesPerRetrace + 1;
  int64_t last = t / kSamplesPerRetrace;
  t_ = t;
  if (audio_sink_ && last >= first) FlushAudio();
  if (core_.Mode() == kGraphicsMode) {
    for (int64_t k = first; k <= last; ++k) TakeFrame(k);
  }
  CheckInterrupt();
}

void VirtualMachine::WaitRetrace() {
  if (!started_) return;  // no time passes before the module starts
  AdvanceTo((t_ / kSamplesPerRetrace + 1) * kSamplesPerRetrace);
}

uint8_t VirtualMachine::ReadKeyboardPort() {
  auto it = std::upper_bound(keys_.begin(), keys_.end(), t_,
                             [](int64_t t, const KeyEvent& e) { return t < e.t; });
  return it == keys_.begin() ? 0 : std::prev(it)->code;
}

void VirtualMachine::StartMusic(const std::string& path) {
  // Nobody hears a run without a sound output: the player then only keeps time.
  auto player = std::make_unique<ModulePlayer>(audio_sink_ ? ModulePlayer::Sound::Heard
                                                           : ModulePlayer::Sound::Unheard);
  player->Load(path);
  music_length_ = player->LengthSamples();
  player_ = std::move(player);
  timeline_.Clear();
  first_wrap_ = -1;
  repeat_start_ = 0;
  cycle_rows_ = 0;
  started_ = true;
  playing_ = true;
  t_ = 0;
}

void VirtualMachine::RenderThrough(int64_t t) {
  // Every row that starts at or before t must be known, so render until the next
  // tick would begin after t.
  try {
    while (player_->Rendered() <= t) {
      ModulePlayer::Tick tick = player_->RenderTick();
      if (tick.row_start) {
        NoteRowStart(tick.pass, tick.position, tick.row);
        timeline_.Add({tick.start, tick.position, tick.row});
      }
      if (audio_sink_) pending_pcm_.insert(pending_pcm_.end(), tick.pcm, tick.pcm + 2 * tick.samples);
    }
  } catch (const MusicError&) {
    // The kit failed while playing: its sound ends here, and the run with it.
    playing_ = false;
    stop_time_ = t_;
    player_.reset();
    pending_pcm_.clear();
    throw;
  }
}

void VirtualMachine::NoteRowStart(int pass, uint16_t position, uint16_t row) {
  if (cycle_rows_ > 0 || pass == 0) return;
  const std::vector<RowStart>& rows = timeline_.Rows();
  const int64_t index = static_cast<int64_t>(rows.size());
  if (first_wrap_ < 0) {
    first_wrap_ = index;
    // The song came back to this row: from its first time on, the first pass already
    // played the repeating part once.
    for (int64_t i = 0; i < index; ++i) {
      if (rows[i].position == position && rows[i].row == row) {
        repeat_start_ = i;
        cycle_rows_ = index - i;
        return;
      }
    }
    repeat_start_ = index;  // a jump to a row the first pass never played
    return;
  }
  if (pass >= 2) cycle_rows_ = index - first_wrap_;
}

MusicStatus VirtualMachine::StatusAt(int64_t t) const {
  MusicStatus s = timeline_.At(t);
  if (give_up_) {
    const std::vector<RowStart>& rows = timeline_.Rows();
    auto heard = std::upper_bound(rows.begin(), rows.end(), t,
                                  [](int64_t v, const RowStart& r) { return v < r.sample; });
    s.rows_heard = heard - rows.begin();
    s.repeat_start = repeat_start_;
    // A scripted key still to come may end the wait or change what the demo waits for.
    s.cycle_rows = !keys_.empty() && keys_.back().t > t ? 0 : cycle_rows_;
    if (!keys_.empty()) {
      auto last = std::upper_bound(rows.begin(), rows.end(), keys_.back().t,
                                   [](int64_t v, const RowStart& r) { return v < r.sample; });
      s.quiet_from = (last - rows.begin()) - 1;
    }
  }
  return s;
}

MusicStatus VirtualMachine::PollMusic() {
  if (!started_) return {};
  AdvanceTo(t_ + kSamplesPerPoll);
  if (!playing_) {
    // The player is gone: the last status it gave stays.
    return timeline_.At(stop_time_);
  }
  RenderThrough(t_);
  return StatusAt(t_);
}

void VirtualMachine::StopMusic() {
  if (!playing_) return;
  try {
    RenderThrough(t_ > 0 ? t_ - 1 : 0);
    FlushAudio();
  } catch (const MusicError&) {
    return;  // the player failed on its last samples: it is gone, the music is off
  }
  playing_ = false;
  stop_time_ = t_;
  player_.reset();
  pending_pcm_.clear();
}

void VirtualMachine::FlushAudio() {
  if (!audio_sink_ || !started_) return;
  if (playing_) {
    RenderThrough(t_ > 0 ? t_ - 1 : 0);
    // Held, what came since the last retrace instant is kept for the release.
    int64_t upto = held_ ? t_ / kSamplesPerRetrace * kSamplesPerRetrace : t_;
    int64_t n = upto - audio_delivered_;  // samples [delivered, upto) are played
    int64_t offset = audio_delivered_ - pending_start_;
    if (n > 0 && !held_) audio_sink_->OnAudio(pending_pcm_.data() + 2 * offset, static_cast<size_t>(n));
    audio_delivered_ = std::max(audio_delivered_, upto);
    // Keep what is rendered beyond t for the next delivery.
    int64_t keep_from = 2 * (audio_delivered_ - pending_start_);
    pending_pcm_.erase(pending_pcm_.begin(), pending_pcm_.begin() + keep_from);
    pending_start_ = audio_delivered_;
    return;
  }
  // After the music stops the sound is silence, still sample-exact with the frames.
  static const int16_t kSilence[2 * 4096] = {};
  while (audio_delivered_ < t_) {
    int64_t n = std::min<int64_t>(4096, t_ - audio_delivered_);
    audio_sink_->OnAudio(kSilence, static_cast<size_t>(n));
    audio_delivered_ += n;
  }
}

VirtualMachine::MusicHandOver VirtualMachine::TakeMusic() {
  MusicHandOver m;
  m.at = t_;
  if (!playing_) return m;
  FlushAudio();  // what is pending now starts at t
  m.player = std::move(player_);
  m.ahead = std::move(pending_pcm_);
  m.rows = timeline_.Rows();
  pending_pcm_.clear();
  playing_ = false;
  stop_time_ = t_;
  return m;
}

std::vector<RowStart> VirtualMachine::PlayedRows() const {
  std::vector<RowStart> rows = timeline_.Rows();
  // While playing: the rows started by now; once stopped: those of which a sample was heard.
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [&](const RowStart& r) {
                              return playing_ ? r.sample > t_ : r.sample >= stop_time_;
                            }),
             rows.end());
  return rows;
}

void VirtualMachine::ConsoleWrite(std::string_view text) {
  if (console_ended_ && !text.empty()) {
    if (text.front() == '\n') text.remove_prefix(1);
    console_ended_ = false;
  }
  if (text.empty()) return;
  console_ << text;
  console_.flush();
  console_open_ = text.back() != '\n';
}

void VirtualMachine::EndConsoleLine() {
  if (!console_open_) return;
  console_ << '\n';
  console_.flush();
  console_open_ = false;
  console_ended_ = true;
}

}  // namespace platform
