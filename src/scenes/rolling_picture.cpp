#include "scenes/scenes.h"

namespace scenes {

// Not drawn yet.
void RollingPicture(Demo&) {}

}  // namespace scenes
