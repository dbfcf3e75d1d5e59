#include "scenes/scenes.h"

namespace scenes {

// Not drawn yet.
void Ending(Demo&) {}

}  // namespace scenes
