// SPDX-License-Identifier: GPL-3.0-or-later
// The web machine: the demo in a browser page. The picture goes to the page's canvas,
// the sound to Web Audio, the keys come from the page's key events; the clock is the
// count of samples the page has played, as in the window. The demo runs on the page's
// one thread: its retrace waits and polls give the browser its turn (Asyncify unwinds
// the demo's stack there and rewinds it when the wait is over), so the scenes stay a
// plain sequence of calls. The page's side is page.js beside this file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sinks.h"
#include "platform/esc_latch.h"
#include "platform/machine.h"
#include "platform/machine_core.h"
#include "platform/module_player.h"
#include "platform/pace.h"

namespace platform {

class WebMachine : public Machine {
 public:
  // exact_keys: the port's plain level, no Esc held for the demo.
  explicit WebMachine(bool exact_keys);
  ~WebMachine() override;

  // Sees every frame the page is given, with its retrace number.
  void AddFrameSink(FrameSink* sink) { sinks_.push_back(sink); }
  // The page's key events, as set-1 make codes. The port holds the last one's byte
  // (make, or make | 0x80 for the release); typematic repeats change nothing. An Esc
  // press is held until the demo has acted on it, as in the window (EscLatch).
  void KeyDown(uint8_t make_code, bool repeat);
  void KeyUp(uint8_t make_code);
  // The page lost the keyboard and will not see the releases: a held key reads as
  // released.
  void FocusLost();
  // Q on the page: the run ends at the demo's next wait, as a closed window ends it.
  void Quit() { quit_ = true; }
  // The machine the page's key events go to while a run is on; null between runs.
  static WebMachine* Current();

  // The display the page shows from now on: a run's own (a run parked at its scene
  // draws on its own display until it is played); null: the machine's own again.
  void Adopt(MachineCore* display);
  // What a wait does when it lets time pass: rests for about `ms` while the page has
  // its turn (by default through FcPage.sleep; runs on fibers go back to their
  // scheduler, which sleeps for them).
  void SetTurn(std::function<void(double ms)> turn) { turn_ = std::move(turn); }
  // PageDown, PageUp (delta) and a chapter chosen during a run (scene): the jump is
  // taken at the demo's next wait. Keys before it is taken add up.
  void Jump(int delta) { jump_delta_ += delta; }
  void JumpTo(int scene) {
    jump_to_ = scene;
    jump_delta_ = 0;
  }
  // The scene a jump asked for goes to from scene `now` of `count`, or -1 for none;
  // asked, it is forgotten.
  long TakeJump(size_t now, size_t count);
  // A run that jumps ends here: its sound stops, its display is no longer shown (the
  // page keeps its last picture until the next run's first).
  void Drop();

  DisplayMemory& Screen() override { return core_->Screen(); }
  void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) override { core_->WriteDac(index, r, g, b); }
  void SetMode(uint8_t mode) override;
  void WaitRetrace() override;
  uint8_t ReadKeyboardPort() override { return exact_keys_ ? level_ : esc_.Read(level_); }
  void StartMusic(const std::string& path) override;
  MusicStatus PollMusic() override;
  void StopMusic() override;
  bool MusicPlaying() const override { return playing_; }
  void ConsoleWrite(std::string_view text) override;

  // Samples of the demo's clock now.
  int64_t Now();

  // A later start: the demo ran unseen on a virtual machine up to sample `at`; its
  // music (player, what it rendered beyond `at`, the rows) goes on here from there.
  void Resume(std::unique_ptr<ModulePlayer> player, int64_t at, std::vector<int16_t> ahead,
              std::vector<RowStart> rows);

 private:
  void Sleep(int64_t sample);
  bool quit_ = false;
  void RenderAhead();
  // The picture of retrace k, to the page and the sinks, once per retrace.
  void PublishDue(int64_t k);
  // After a later start or a jump the clock stands until the page's sound is heard
  // (the output's latency: some 40 ms). The waits up to the scene's first retrace do
  // not wait for it (they answer by the virtual time, as always), so its first
  // picture is on the page at once and stays until the sound has caught up.
  int64_t early_until_ = -1;

  // The row heard at t (of those rendered) and its place in rows_, -1 before the first.
  MusicStatus StatusAt(int64_t t, int64_t* index) const;

  const bool exact_keys_;
  uint8_t level_ = 0;
  EscLatch esc_;
  std::vector<FrameSink*> sinks_;
  MachineCore own_core_;
  MachineCore* core_ = &own_core_;
  uint8_t page_mode_ = kTextMode;  // the mode the page was last told
  std::function<void(double)> turn_;
  int jump_delta_ = 0;
  int jump_to_ = -1;

  // The virtual machine's time for the same calls, made up after a late wake-up (a
  // busy or throttled page), as in the window.
  VirtualPace pace_;

  // The clock: page milliseconds before the music, then samples heard; a steady
  // clock from where the sound was when the page's sound fails.
  double boot_ms_ = 0;
  bool started_ = false;
  bool audio_ = false;
  int64_t played_ = 0;
  int64_t heard_base_ = 0;  // the sample the page's sound started at
  int64_t steady_base_ = 0;
  double steady_t0_ms_ = 0;
  double last_heard_ms_ = 0;
  double last_turn_ms_ = 0;  // when the page last had its turn

  std::unique_ptr<ModulePlayer> player_;
  bool playing_ = false;
  int64_t stop_t_ = 0;
  std::vector<RowStart> rows_;
  std::vector<int16_t> pcm_;  // rendered in one go, handed to the page at once
  int64_t last_index_ = -1;
};

}  // namespace platform
