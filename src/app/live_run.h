// SPDX-License-Identifier: GPL-3.0-or-later
// Live play: the demo on the SDL2 machine, shaped by the window options.
#pragma once

#include <ostream>
#include <vector>

#include "frame/demo.h"

namespace app {

struct Options;
int RunLivePlay(const Options& options, const std::vector<frame::Scene>& scenes, std::ostream& out,
                std::ostream& err);

}  // namespace app
