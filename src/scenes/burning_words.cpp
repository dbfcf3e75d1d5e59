#include "scenes/scenes.h"

namespace scenes {

// Not drawn yet.
void BurningWords(Demo&) {}

}  // namespace scenes
