#include "scenes/scenes.h"

namespace scenes {

// Not drawn yet.
void VortexLandscape(Demo&) {}

}  // namespace scenes
