// SPDX-License-Identifier: GPL-3.0-or-later
// The live machine: an SDL2 window, SDL2 sound and the module player. The demo runs on
// a thread of its own; the calling thread (the program's main thread) owns SDL: it
// pumps the events, keeps the key port and shows the newest frame.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "platform/live/view.h"
#include "platform/machine.h"

namespace platform {

struct LiveConfig {
  bool fullscreen = false;
  int scale = 3;  // starting window: scale x 320x240
  Scaling scaling = Scaling::kSharp;
  bool sync_report = false;  // print how far polls and sound were apart, at the end
  std::string title = "firechronicle";
};

// Runs `demo` on the live machine and returns its exit code. A MachineExit from the
// demo gives its code, with its reason on `err`; a closed window ends the run with 1,
// Ctrl+C with 130, a display that cannot be opened with 3.
int RunLive(const LiveConfig& config, std::ostream& out, std::ostream& err,
            const std::function<int(Machine&)>& demo);

}  // namespace platform
