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
  return platform::RunLive(live, out, err, [&](platform::Machine& m, platform::LiveStart& start) {
    // A later start, from --scene or a jump key: the run begins again from the top,
    // unseen, and is handed to the window as that scene begins.
    config.first_scene = o.scene;
    for (;;) {
      if (config.first_scene > 0) start.FastForward();
      try {
        return frame::RunDemo(m, config, scenes, [&](size_t index, const char*) {
          start.SceneStarted(index, scenes.size());
          if (config.first_scene > 0 && index == config.first_scene) start.HandOver();
        });
      } catch (const platform::SceneJump& jump) {
        config.first_scene = jump.target;
      }
    }
  });
}

}  // namespace app

#endif
