#include "scenes/scenes.h"

namespace scenes {

// Not drawn yet.
void WarPicture(Demo&) {}

}  // namespace scenes
