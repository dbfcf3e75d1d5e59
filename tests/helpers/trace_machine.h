// SPDX-License-Identifier: GPL-3.0-or-later
// Scene tests on a traced machine: the virtual machine behind one that notes every
// colour register write (D), retrace wait (W), key read (K) and music poll (P), so phase
// order, waits, fades and Esc tests can be read off the trace; and a demo on it with
// fixture pictures in place of the shipped ones.
#pragma once

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/cue.h"
#include "frame/demo.h"
#include "helpers/s3m_fixture.h"
#include "platform/sinks.h"
#include "platform/virtual_machine.h"

namespace testing_support {

using frame::Page;
using frame::PlayInfo;
using platform::DacRegisters;

class TraceMachine : public platform::Machine, public platform::FrameSink {
 public:
  explicit TraceMachine(std::ostream& console) : vm(console) { vm.AddFrameSink(this); }

  platform::VirtualMachine vm;
  std::string trace;
  std::vector<PlayInfo> polls;
  // The frames taken by retrace waits, in order: one per wait.
  std::vector<DacRegisters> dacs;
  std::vector<platform::DisplayMemory> screens;  // kept when keep_screens
  bool keep_screens = false;

  platform::DisplayMemory& Screen() override { return vm.Screen(); }
  void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) override {
    trace += 'D';
    vm.WriteDac(index, r, g, b);
  }
  void SetMode(uint8_t mode) override { vm.SetMode(mode); }
  void WaitRetrace() override {
    trace += 'W';
    in_retrace_ = true;
    vm.WaitRetrace();
    in_retrace_ = false;
  }
  uint8_t ReadKeyboardPort() override {
    trace += 'K';
    return vm.ReadKeyboardPort();
  }
  void StartMusic(const std::string& path) override { vm.StartMusic(path); }
  platform::MusicStatus PollMusic() override {
    trace += 'P';
    platform::MusicStatus s = vm.PollMusic();
    polls.push_back({s.position, s.row});
    return s;
  }
  void StopMusic() override { vm.StopMusic(); }
  bool MusicPlaying() const override { return vm.MusicPlaying(); }
  void ConsoleWrite(std::string_view text) override { vm.ConsoleWrite(text); }

  void OnFrame(int64_t, const platform::DisplayMemory& screen, const DacRegisters& dac) override {
    if (!in_retrace_) return;
    dacs.push_back(dac);
    if (keep_screens) screens.push_back(screen);
  }

 private:
  bool in_retrace_ = false;
};

// A run of one kind of event: D, W, C (a key read and the poll right after it), or a
// lone K or P. Waits keep the polls they made.
struct Token {
  char kind;
  int count;
  size_t first_poll;
  std::string Text() const { return kind + std::to_string(count); }
};

std::vector<Token> Tokens(const TraceMachine& m);

// The expected trace, phase by phase; "C*" is a cue wait of any length.
struct Phases {
  std::vector<std::string> tokens;
  Phases& Fade(int w, int steps = 64) {
    // "W" appended, not prefixed: GCC 12 at -O3 sees a false overlap in "W" + string.
    const std::string wait = std::string("W").append(std::to_string(w));
    for (int s = 0; s < steps; ++s) tokens.insert(tokens.end(), {"D256", wait});
    return *this;
  }
  Phases& Wait() { return Add("C*"); }
  Phases& Add(const std::string& token) {
    tokens.push_back(token);
    return *this;
  }
};

// Compares the trace with the phases; returns the wait tokens in order.
std::vector<Token> ExpectPhases(const TraceMachine& m, const Phases& expected);
// A wait ends on the first poll that meets its cue.
void ExpectWaitEndsOn(const TraceMachine& m, const Token& wait, const frame::Cue& cue);

// The font sheet: every cell filled with a colour of its own, 1 + 8·sheet row + cell.
uint8_t GlyphColour(char c);
Page FontSheet();
std::array<uint8_t, 768> KirjaPalette();
std::array<uint8_t, 768> BorealisPalette();
Page BorealisPicture();

// The register bank with every component given by f(entry, plane).
template <class F>
DacRegisters DacOf(F f) {
  DacRegisters d{};
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) d[3 * i + c] = static_cast<uint8_t>(f(i, c));
  }
  return d;
}

// An S3M module whose pattern `pattern` breaks to the next order after row `row`.
std::vector<uint8_t> WithBreak(std::vector<uint8_t> f, int pattern, int row);

// A demo on the traced machine with the fixture pictures and the given module.
struct SceneRig {
  std::string dir;
  std::ostringstream console;
  TraceMachine m{console};
  frame::MemoryPool pool{16 << 20};
  frame::DemoBuffers buffers;
  std::unique_ptr<frame::Demo> demo;

  SceneRig(const std::string& name, const std::vector<uint8_t>& module);

  SceneRig(const std::string& name, const S3mSpec& spec = {})
      : SceneRig(name, MakeS3m(spec)) {}
  frame::Demo& d() { return *demo; }
};

inline int At(const Page& p, int x, int y) { return p[320 * y + x]; }
bool AllZero(const Page& p);

}  // namespace testing_support
