// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/live_run.h"

#ifdef FC_HAVE_LIVE

#include "app/options.h"
#include "platform/live/machine.h"

namespace app {

int RunLivePlay(const Options& o, const std::vector<frame::Scene>& scenes, std::ostream& out,
                std::ostream& err) {
  platform::LiveConfig live;
  live.fullscreen = o.fullscreen;
  live.scale = o.scale;
  live.scaling = platform::ParseScaling(o.scaling);  // the option parser allows only the three
  live.sync_report = o.sync_report;
  frame::DemoConfig config;
  config.data_dir = o.data_dir;
  return platform::RunLive(live, out, err,
                           [&](platform::Machine& m) { return frame::RunDemo(m, config, scenes); });
}

}  // namespace app

#endif
