// SPDX-License-Identifier: GPL-3.0-or-later
// The live program on a real sound server, as on a desktop: a PulseAudio server of the
// test's own (with_pulse.sh) plays it into a null sink whose monitor is recorded. The
// recording must hold the song from its first note with none of it lost, exactly the
// virtual machine's sound from the sample the program says the music started at.
// PulseAudio takes a first buffer at once and the next up to two seconds later; a clock
// that took that for a stall dropped the opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "frame/demo.h"
#include "helpers/scripted_run.h"
#include "platform/virtual_machine.h"
#include "scenes/scenes.h"

namespace {

using testing_support::FreshDir;
using testing_support::Have;
using testing_support::ReadText;

// All of a whole run's sound on the virtual machine, interleaved stereo.
const std::vector<int16_t>& WholeSound() {
  static const std::vector<int16_t> sound = [] {
    struct Keep : platform::AudioSink {
      std::vector<int16_t> pcm;
      void OnAudio(const int16_t* f, size_t n) override { pcm.insert(pcm.end(), f, f + 2 * n); }
    } keep;
    std::ostringstream console;
    platform::VirtualMachine vm(console);
    vm.SetAudioSink(&keep);
    frame::DemoConfig config;
    config.data_dir = FC_DATA_DIR;
    frame::RunDemo(vm, config, scenes::DemoScenes(), [](size_t, const char*) {});
    return keep.pcm;
  }();
  return sound;
}

// The samples of a 16-bit stereo WAV file as parec writes it (to the file's end: a
// recorder stopped by a signal may leave the data chunk's size unset).
std::vector<int16_t> ReadWav(const std::string& path) {
  const std::string b = ReadText(path);
  for (size_t i = 12; i + 8 <= b.size();) {
    uint32_t n = 0;
    std::memcpy(&n, b.data() + i + 4, 4);
    if (b.compare(i, 4, "data") == 0) {
      std::vector<int16_t> pcm((b.size() - i - 8) / 4 * 2);
      std::memcpy(pcm.data(), b.data() + i + 8, pcm.size() * 2);
      return pcm;
    }
    i += 8 + n;
  }
  return {};
}

// The first stereo frame at or after `from` that is not silence; -1 when none.
int64_t FirstSound(const std::vector<int16_t>& pcm, int64_t from) {
  for (size_t i = 2 * static_cast<size_t>(from); i < pcm.size(); ++i) {
    if (pcm[i] != 0) return static_cast<int64_t>(i / 2);
  }
  return -1;
}

struct Case {
  const char* name;
  const char* args;
};

}  // namespace

TEST(LivePulse, TheSongIsHeardFromItsFirstNoteWithoutAGap) {
  for (const char* tool : {"Xvfb", "xdotool", "xdpyinfo", "pulseaudio", "pactl", "parec"}) {
    ASSERT_TRUE(Have(tool)) << tool << " is needed for the test (install xvfb, xdotool, x11-utils, pulseaudio, pulseaudio-utils)";
  }
  const std::vector<int16_t>& whole = WholeSound();
  constexpr int64_t kHeld = 3 * 44100;  // what must be heard in order
  // The run goes on until the recording holds 4 s of sound, however slow the start.
  for (const Case& c : {Case{"start", ""}, Case{"balls", " --scene balls"}}) {
    SCOPED_TRACE(c.name);
    const std::string out = FreshDir(std::string("fc_live_pulse_") + c.name);
    ASSERT_NE(out, "");
    const std::string cmd = std::string(FC_WITH_PULSE " ") + out + " " FC_WITH_XVFB " 1280x1024x24 " FC_STEPS_SCRIPT " " +
                            out + " 0:heard=4 " FC_BINARY " --data " FC_DATA_DIR " --sync-report" + c.args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadText(out + "/error") << ReadText(out + "/stderr");
    const std::string report = ReadText(out + "/stdout");
    EXPECT_EQ(report.find("stopped pulling"), std::string::npos) << report;
    ASSERT_NE(report.find("pulseaudio audio"), std::string::npos) << report << ReadText(out + "/stderr");

    // Where the song starts, as the program says: sample 0, or where a later scene's music resumed.
    int64_t from = 0;
    const std::string said = "sync: music resumed at sample ";
    if (const size_t at = report.find(said); at != std::string::npos) from = std::stoll(report.substr(at + said.size()));
    const int64_t first_note = FirstSound(whole, from);
    ASSERT_GE(first_note, 0);

    const std::vector<int16_t> heard = ReadWav(out + "/heard.wav");
    const int64_t first_heard = FirstSound(heard, 0);
    ASSERT_GE(first_heard, 0) << "nothing was heard";
    // The first sound heard is the song's first note, and the song goes on from there in
    // order. A server starved of time by a loaded machine plays silence where the stream
    // ran dry, and the first frames after it may be lost to that silence: a run of silence
    // in what was heard, not in the song, is the server's, and so is a slip of at most
    // kSlip frames right after one; both are only counted. A clock that dropped the
    // opening loses far more, with no silence before.
    constexpr int64_t kSlip = 256, kMatch = 64;
    const auto heard_at = [&](int64_t i, int64_t j) {
      return 2 * i + 1 < static_cast<int64_t>(heard.size()) && 2 * j + 1 < static_cast<int64_t>(whole.size()) &&
             heard[2 * i] == whole[2 * j] && heard[2 * i + 1] == whole[2 * j + 1];
    };
    int64_t same = 0, h = first_heard, added = 0, pending = 0, lost = 0;
    while (2 * h + 1 < static_cast<int64_t>(heard.size()) && 2 * (first_note + same) + 1 < static_cast<int64_t>(whole.size())) {
      if (heard_at(h, first_note + same)) {
        ++same, ++h;
        added += pending;  // the silence at the end, after the run, is not counted
        pending = 0;
      } else if (heard[2 * h] == 0 && heard[2 * h + 1] == 0) {
        ++pending, ++h;
      } else {
        int64_t slip = pending > 0 ? 1 : kSlip + 1;
        for (; slip <= kSlip; ++slip) {
          int64_t n = 0;
          while (n < kMatch && heard_at(h + n, first_note + same + slip + n)) ++n;
          if (n == kMatch) break;
        }
        if (slip > kSlip) break;
        same += slip, lost += slip;
      }
    }
    std::printf("%s: %lld samples of the song heard in order, %lld of silence between them, %lld lost after it\n",
                c.name, static_cast<long long>(same), static_cast<long long>(added), static_cast<long long>(lost));
    EXPECT_GE(same, kHeld) << "the first sound heard is not the song from its first note (sample " << first_note
                           << "), or it broke off " << same << " samples on\n" << report;
  }
}
