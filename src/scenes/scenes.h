// SPDX-License-Identifier: GPL-3.0-or-later
// The twelve scenes, one procedure each, and the list the demo run plays in order.
#pragma once

#include <vector>

#include "frame/demo.h"

namespace scenes {

using frame::Demo;
using frame::kScreenWidth;

void TitleCard(Demo& d);
void AuroraOpening(Demo& d);
void BurningWords(Demo& d);
void Credits(Demo& d);
void BlockLandscape(Demo& d);
void FirstChronicle(Demo& d);
void Balls(Demo& d);
void RollingPicture(Demo& d);
void WarPicture(Demo& d);
void SecondChronicle(Demo& d);
void VortexLandscape(Demo& d);
void Ending(Demo& d);

// The tables every run's scenes share (lens, rays, rings and their spans, grids): made
// once, at the first title card, so that no scene's first frame waits for them.
void MakeSharedTables();
// The run's larger scene variables (Demo::Globals), made now: a first frame that made
// them would meet fresh memory.
void MakeRunVariables(Demo& d);

// In run order; the title card first (it runs in text mode, before the music).
const std::vector<frame::Scene>& DemoScenes();

}  // namespace scenes
