// SPDX-License-Identifier: GPL-3.0-or-later
#include "scenes/scenes.h"

#include "scenes/balls.h"
#include "scenes/block_landscape.h"
#include "scenes/chronicle.h"
#include "scenes/rolling_picture.h"
#include "scenes/vortex_landscape.h"
#include "scenes/war_picture.h"

namespace scenes {

// Makes ahead of time what the scenes would otherwise build on first use, and holds the table of
// scenes. Both warm-up functions make their calls for the effect alone and use no result.
void MakeSharedTables() {
  BallsTables();
  SharedRayTables();
  SharedRayWaves();
  SharedHeatProfile();
  SharedChronicleRings();
  SharedVortexTables();
  SharedLandscapeGrid();
}

void MakeRunVariables(Demo& d) {
  // Only creates the variables; RollingPicture still fills its own through SetUpRollingPicture.
  d.Globals<BallsVars>();
  d.Globals<RollingPictureVars>();
}

const std::vector<frame::Scene>& DemoScenes() {
  // Order matters beyond the show: Rolling picture starts from the frame Balls leaves in PageA,
  // and SwayStep carries from the first chronicle into the second.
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
