// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a function: parses the command line, picks the machine, runs the demo
// and returns the exit code. Console output goes to `out`, diagnostics to `err`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "frame/demo.h"
#include "platform/exit_codes.h"

namespace app {

int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The virtual-machine run with the given scenes (tests pass their own lists).
struct Options;
int RunVirtual(const Options& options, const std::vector<frame::Scene>& scenes, std::ostream& out,
               std::ostream& err);

// --list-scenes: each scene's number, name and start time, found by a silent run.
int ListScenes(const Options& options, const std::vector<frame::Scene>& scenes, std::ostream& out,
               std::ostream& err);

using platform::kExitEndless;
using platform::kExitNoDisplay;
using platform::kExitUsage;

}  // namespace app
