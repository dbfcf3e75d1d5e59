#include "scenes/scenes.h"

namespace scenes {

// Not drawn yet.
void BlockLandscape(Demo&) {}

}  // namespace scenes
