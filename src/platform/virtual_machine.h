// SPDX-License-Identifier: GPL-3.0-or-later
// The deterministic machine: virtual time in audio samples, no window, no device.
// Frames are taken at the retrace instants 630·k; keys come from a script.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/sinks.h"
#include "platform/interrupt.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/machine_core.h"
#include "platform/module_player.h"

namespace platform {

struct KeyEvent {
  int64_t t;     // sample at which the port takes the code
  uint8_t code;  // set-1 make code, or make | 0x80 for the break
};

class VirtualMachine : public Machine {
 public:
  explicit VirtualMachine(std::ostream& console);
  // On the display of another machine: a fast-forward draws where the live machine
  // shows, so the picture is there when it takes over.
  VirtualMachine(std::ostream& console, MachineCore& display);
  ~VirtualMachine() override;

  // A press at `t` held for `hold` samples: make at t, break at t + hold.
  void AddKeyPress(uint8_t make_code, int64_t t, int64_t hold);
  void AddFrameSink(FrameSink* sink) { frame_sinks_.push_back(sink); }
  // Before the music starts: a run that starts it with no sink mixes no sound at all.
  void SetAudioSink(AudioSink* sink) { audio_sink_ = sink; }
  // The polls report the song's repeating passes, so that a cue wait that can never
  // end gives up (on by default; a benchmark that loops a scene for ever turns it off).
  void EnableGiveUp(bool on) { give_up_ = on; }
  // Held, frames are counted but reach no sink and the sound goes nowhere: a run that
  // starts at a later scene gets there unseen. Released, the sound starts at the last
  // retrace instant, so the first frame lines up with it as in a whole run.
  void HoldOutputs(bool held) { held_ = held; }

  int64_t Time() const { return t_; }
  // The module was loaded and started: the run has music and frames.
  bool MusicStarted() const { return started_; }
  // The song's length by the player's estimate, in samples; 0 before it started.
  int64_t MusicLength() const { return music_length_; }
  int64_t FramesTaken() const { return frames_taken_; }
  uint8_t Mode() const { return core_.Mode(); }
  const DacRegisters& Dac() const { return core_.Dac(); }
  // Row starts heard before the music stopped (all rendered ones while it plays).
  std::vector<RowStart> PlayedRows() const;
  // Delivers the sound up to the present moment to the audio sink.
  void FlushAudio();

  // The playing music, handed to a machine that goes on from this very sample: the
  // player as it stands, what it rendered beyond the sample (kept only with an audio
  // sink set) and the row starts so far. Here the music is then gone.
  struct MusicHandOver {
    std::unique_ptr<ModulePlayer> player;  // null when no music played
    int64_t at = 0;                        // the sample the clock stands at
    std::vector<int16_t> ahead;            // interleaved stereo from `at` on
    std::vector<RowStart> rows;
  };
  MusicHandOver TakeMusic();

  DisplayMemory& Screen() override { return core_.Screen(); }
  void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) override { core_.WriteDac(index, r, g, b); }
  void SetMode(uint8_t mode) override;
  void WaitRetrace() override;
  uint8_t ReadKeyboardPort() override;
  void StartMusic(const std::string& path) override;
  MusicStatus PollMusic() override;
  void StopMusic() override;
  bool MusicPlaying() const override { return playing_; }
  void ConsoleWrite(std::string_view text) override;
  // Ends an open console line (the title card's dots) before other lines follow on the
  // same screen; the line break the demo then writes to end it is not written twice.
  void EndConsoleLine();

 private:
  void AdvanceTo(int64_t t);
  // Throws MusicError when the player fails; the music is then off.
  void RenderThrough(int64_t t);
  MusicStatus StatusAt(int64_t t) const;
  void TakeFrame(int64_t k);

  std::ostream& console_;
  bool console_open_ = false;   // the last line written has no line break yet
  bool console_ended_ = false;  // EndConsoleLine wrote the break the demo still owes
  MachineCore own_core_;
  MachineCore& core_;

  int64_t t_ = 0;
  bool started_ = false;  // time runs from the module start on
  bool playing_ = false;
  int64_t stop_time_ = -1;
  int64_t frames_taken_ = 0;
  bool held_ = false;
  bool give_up_ = true;
  int64_t music_length_ = 0;
  // The song's repeating part, as the timeline shows it once the song has wrapped.
  int64_t first_wrap_ = -1;    // timeline index of the first row after the first wrap
  int64_t repeat_start_ = 0;   // timeline index where the repeating part first began
  int64_t cycle_rows_ = 0;     // rows of one pass of it; 0 while not known
  void NoteRowStart(int pass, uint16_t position, uint16_t row);

  std::vector<KeyEvent> keys_;  // sorted by t

  std::unique_ptr<ModulePlayer> player_;
  RowTimeline timeline_;

  std::vector<FrameSink*> frame_sinks_;
  AudioSink* audio_sink_ = nullptr;
  std::vector<int16_t> pending_pcm_;  // rendered, not yet delivered
  int64_t pending_start_ = 0;         // sample of pending_pcm_[0]
  int64_t audio_delivered_ = 0;
};

}  // namespace platform
