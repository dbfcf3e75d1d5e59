// SPDX-License-Identifier: GPL-3.0-or-later
// The live machine: an SDL2 window, SDL2 sound and the module player. The demo runs on
// a thread of its own; the calling thread (the program's main thread) owns SDL: it
// pumps the events, keeps the key port and shows the newest frame.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/live/view.h"
#include "platform/machine.h"

namespace platform {

struct LiveConfig {
  bool fullscreen = false;
  int scale = 3;  // starting window: scale x 320x240
  Scaling scaling = Scaling::kSharp;
  bool sync_report = false;  // print how far polls and sound were apart, at the end
  bool exact_keys = false;   // the port as the level of the last key event, Esc not held
  std::vector<std::string> scene_names;  // shown after a jump
  size_t first_scene = 0;  // where the run starts (--scene)
  bool keep_window = false;  // text mode keeps the window (a loop goes on in it)
  int volume = 100;  // per cent; 9 and 0 step it by 10, M mutes
  // Saves the frame on screen (S, F12), frame number `k`; returns the line for stderr.
  std::function<std::string(int64_t k, const DisplayMemory&, const DacRegisters&)> save_screenshot;
  std::string title = "firechronicle";
  // The title card's words (the console's text, without its progress dots) put before
  // the title, for a run that has no console to show them.
  bool words_in_title = false;
  std::vector<uint8_t> icon_rgba;  // icon_size x icon_size RGBA; empty: none
  int icon_size = 0;
};

// Live play from a later scene. A run from scene FirstScene() > 0 begins on a virtual
// machine of its own, as fast as it can, with nothing shown or heard; HandOver, as that
// scene begins, goes on live from that very state: the picture, the colour registers
// and the music, whose player carries on from the sample the virtual clock reached.
class LiveStart {
 public:
  virtual ~LiveStart() = default;
  virtual size_t FirstScene() const = 0;
  // False: the run is to go on unseen to the next scene and hand over there.
  virtual bool HandOver() = 0;
  // Scene `index` of `count` begins (the jump keys go from there).
  virtual void SceneStarted(size_t index, size_t count) = 0;
  // Where the run's own lines after a failure go (standard error, once it is played).
  virtual std::ostream& Diagnostics() = 0;
};

// Thrown at a wait of the demo thread after PageDown or PageUp: the run is to start
// again at scene `target`. The window and its picture stay while the run unwinds.
// `demo` throws it too to go on from a scene with its window (a loop over again).
struct SceneJump {
  size_t target;
};

// Runs `demo` on the live machine, from the first scene, and returns its exit code.
// Each start is a run of its own: `demo` makes one and returns its code (or throws
// SceneJump). A MachineExit from the demo gives its code, with its reason on `err`; a
// closed window ends the run with 1, Ctrl+C with 130, a display that cannot be opened
// with 69 (kExitNoDisplay).
int RunLive(const LiveConfig& config, std::ostream& out, std::ostream& err,
            const std::function<int(Machine&, LiveStart&)>& demo);

}  // namespace platform
