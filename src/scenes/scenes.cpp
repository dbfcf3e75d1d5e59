// SPDX-License-Identifier: GPL-3.0-or-later
#include "scenes/scenes.h"

namespace scenes {

// Pairs each scene's title with its procedure, in playing order, in one list built on the first
// call and shared by every caller.
const std::vector<frame::Scene>& DemoScenes() {
  // Order matters: Rolling picture starts from what Balls leaves in PageA, and Second chronicle
  // inherits SwayStep from the first.
  static const std::vector<frame::Scene> list = {
      {"Title card", TitleCard, true},
      {"Aurora opening", AuroraOpening},
      {"Burning words", BurningWords},
      {"Credits", Credits},
      {"Block landscape", BlockLandscape},
      {"First chronicle", FirstChronicle},
      {"Balls", Balls},
      {"Rolling picture", RollingPicture},
      {"War picture", WarPicture},
      {"Second chronicle", SecondChronicle},
      {"Vortex landscape", VortexLandscape},
      {"Ending", Ending},
  };
  return list;
}

}  // namespace scenes
